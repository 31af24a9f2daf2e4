#pragma once

#include "engine/lookahead/LoopBasedSSMALookAhead.h"

/** The look-ahead for a host that reports no loop while it plays one (a
    clip in a session view): it finds the loop itself. Triggers are recorded
    on one running sample count shared by all instances; once the newest five
    triggers repeat an earlier run of five (same notes and velocities, same
    spacing within 3 samples), the block positions are mapped onto that
    earlier repetition and the triggers recorded there are prepared ahead. */
class AutoDetectLoopLookAhead : public LoopBasedSSMALookAhead
{
public:
    explicit AutoDetectLoopLookAhead (PrepareChord prepareChord);
    ~AutoDetectLoopLookAhead() override;

    void prepare (double newSampleRate, int blockSize) override;
    using LoopBasedSSMALookAhead::process;
    void process (juce::MidiBuffer& midi, const Position& position, int numSamples) override;

    bool isLoopDetected() const noexcept { return loopDetected; }

    static constexpr int runLength = 5;
    static constexpr int gapTolerance = 3;

private:
    /** Under the shared lock, after a trigger was recorded. */
    bool detectLoop (juce::int64 hostPosition, int sampleOffset) noexcept;

    PrepareChord prepareChord;
    juce::int64 runningCount = 0;
    juce::int64 positionInLoop = 0;
    juce::int64 markerTakenOver = -1;
    bool loopDetected = false;

    JUCE_DECLARE_NON_COPYABLE (AutoDetectLoopLookAhead)
};
