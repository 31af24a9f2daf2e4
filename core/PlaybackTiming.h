#pragma once

/** Tempo and rate of the current block, written once at the start of every
    block by the processor and read by the engines, their arpeggiators and step
    sequencers during the same block (all on the audio thread). */
struct PlaybackTiming
{
    double bpm = 0.0;              // 0 until the first block
    double sampleRate = 0.0;       // 0 until the first block
    int ticksPerQuarterNote = 960; // never changed
};
