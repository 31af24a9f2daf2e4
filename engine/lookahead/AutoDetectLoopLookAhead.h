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
    struct CopiedTrigger
    {
        int note = 0;
        int velocity = 0;
        juce::int64 position = 0;
    };

    /** On this instance's copy of the first `size` recorded triggers, the
        newest being the one just recorded: no shared flag is held. */
    bool detectLoop (int size, juce::int64 hostPosition, int sampleOffset) noexcept;

    // The shared triggers as the block left them, and the sample offsets of
    // the block's own (the newest ones; more than the ring holds are dropped).
    std::array<CopiedTrigger, TriggerRing::capacity> copied {};
    int numCopied = 0;
    std::array<int, TriggerRing::capacity> recordedOffsets {};
    int numRecorded = 0;

    PrepareChord prepareChord;
    juce::int64 runningCount = 0;
    juce::int64 positionInLoop = 0;
    juce::int64 markerTakenOver = -1;
    bool loopDetected = false;

    JUCE_DECLARE_NON_COPYABLE (AutoDetectLoopLookAhead)
};
