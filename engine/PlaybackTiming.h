#pragma once

/** Tempo and rate of the current block, written once at the start of every
    block by the processor and read by the engines, their arpeggiators and step
    sequencers during the same block (all on the audio thread). */
struct PlaybackTiming
{
    double bpm = 0.0;              // 0 until the first block
    double sampleRate = 0.0;       // 0 until the first block
    int ticksPerQuarterNote = 960; // never changed

    // What the timing code divides by: the tempo kept within 1..999 (120
    // before any block) and the rate defaulting to 44100, so that no engine
    // path divides by zero or steps by nothing.
    double getSafeBpm() const noexcept
    {
        return bpm >= 1.0 ? (bpm <= 999.0 ? bpm : 999.0) : (bpm > 0.0 ? 1.0 : 120.0);
    }

    double getSafeSampleRate() const noexcept { return sampleRate > 0.0 ? sampleRate : 44100.0; }
};
