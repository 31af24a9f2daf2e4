#pragma once

#include "engine/PlaybackTiming.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <functional>

/** Keeps the last played key sounding after it is released, until another
    key, the next bar line, a transport stop or a program load ends it. Only
    one note is held at a time; a key played again while the transport stops
    ends the hold instead of retriggering. While hold is off the buffer passes
    untouched and only the last key that went down is remembered.

    One per engine, run on its audio thread; requestRelease may be called
    from any thread (the processor calls it when a program loads). Works in
    place through its own work buffer. */
class HoldProcessor
{
public:
    HoldProcessor (std::function<int (int)> mapNote, PlaybackTiming* timing, double barLengthInQuarters);

    /** The held note ends at the first sample of the next block. */
    void requestRelease() noexcept { releaseRequest.store (true); }

    void process (const juce::AudioPlayHead::CurrentPositionInfo& position, bool holdActive,
                  juce::MidiBuffer& midi, int numSamples);

private:
    static constexpr int none = 255;

    void updateBarSizes();
    bool evaluateReleaseConditions (const juce::AudioPlayHead::CurrentPositionInfo& position, int numSamples);
    void release (int samplePosition);
    void endHeldNote (int samplePosition);
    void forget() noexcept;
    void follow (const juce::MidiMessage& message) noexcept;

    bool active = false;
    int heldNote = none;
    int heldMappedNote = none;
    int heldChannel = 0;
    std::function<int (int)> mapNote;
    juce::MidiBuffer work;
    PlaybackTiming* timing;
    double barLength;

    double lastBpm = -1.0;
    double lastSampleRate = -1.0;
    std::atomic<bool> releaseRequest { false };
    int samplesPerBar = -1;
    int window = 0;
    int positionInBar = 0;
    int releaseSample = -1;
    bool wasPlaying = false;
    bool armed = true;
    bool releasePending = false;
    bool barEndRelease = false;

    // Which notes this stage has let out and not ended yet, per note a mask
    // of channels (bit c - 1 for channel c).
    std::array<juce::uint16, 128> sounding {};

    JUCE_DECLARE_NON_COPYABLE (HoldProcessor)
};
