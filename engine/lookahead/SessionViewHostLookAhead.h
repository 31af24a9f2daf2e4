#pragma once

#include "engine/lookahead/AutoDetectLoopLookAhead.h"
#include "engine/lookahead/HostLoopLookAhead.h"

/** The look-ahead for hosts with clip launching, whose clips loop without
    the transport reporting it: follows the host's loop when one is reported,
    and detects the loop itself otherwise. Which hosts get it is decided
    where the host is known (LookAheadFactory in core). */
class SessionViewHostLookAhead : public LoopBasedSSMALookAhead
{
public:
    explicit SessionViewHostLookAhead (PrepareChord prepareChord);
    ~SessionViewHostLookAhead() override;

    void prepare (double newSampleRate, int blockSize) override;
    using LoopBasedSSMALookAhead::process;
    void process (juce::MidiBuffer& midi, const Position& position, int numSamples) override;

private:
    AutoDetectLoopLookAhead autoDetect;
    HostLoopLookAhead hostLoop;

    JUCE_DECLARE_NON_COPYABLE (SessionViewHostLookAhead)
};
