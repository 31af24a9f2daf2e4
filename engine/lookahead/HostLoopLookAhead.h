#pragma once

#include "engine/lookahead/LoopBasedSSMALookAhead.h"

/** The look-ahead for hosts that report their loop: positions are taken in
    the host's loop, measured from its start.

    Triggers played in a pass are kept aside (pendingTriggers) and join the
    loop's triggers only once the cleaner, which trails the play position by
    the window, has passed them; the cleaner removes the previous pass's
    trigger at the same place at that moment. A trigger is thus prepared on
    every later pass until a new pass replaces it. */
class HostLoopLookAhead : public LoopBasedSSMALookAhead
{
public:
    explicit HostLoopLookAhead (PrepareChord prepareChord);
    ~HostLoopLookAhead() override;

    void prepare (double newSampleRate, int blockSize) override;
    using LoopBasedSSMALookAhead::process;
    void process (juce::MidiBuffer& midi, const Position& position, int numSamples) override;

private:
    void clean (juce::int64 from, juce::int64 to) noexcept;

    PrepareChord prepareChord;
    juce::int64 loopStart = -1;
    juce::int64 loopEnd = -1;
    juce::int64 positionInLoop = 0;
    int lastBlockLength = 0;

    JUCE_DECLARE_NON_COPYABLE (HostLoopLookAhead)
};
