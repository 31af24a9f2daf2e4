#pragma once

#include "engine/PlaybackTiming.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** Replaces note-on velocities by one of thirteen sixteen-step patterns laid
    over the bar: each level takes that many velocity-range steps off the peak.
    One per engine, run on its audio thread only while the host plays; works in
    place through its own work buffer. */
class VelocityPatternProcessor
{
public:
    VelocityPatternProcessor();

    /** algorithm 0 is "Off"; 1..13 select a pattern. Note-ons keep a velocity
        of at least 1, since 0 would read as a note-off. */
    void process (juce::MidiBuffer& midi, int algorithm, int peak, int range,
                  const juce::AudioPlayHead::CurrentPositionInfo& position, const PlaybackTiming& timing);

    static constexpr int numPatterns = 13;
    static constexpr int numSteps = 16;

    /** Level of a step (0..15) of an algorithm (1..13); 0 outside the table. */
    static int getLevel (int algorithm, int step) noexcept;

private:
    juce::MidiBuffer work;

    JUCE_DECLARE_NON_COPYABLE (VelocityPatternProcessor)
};

/** The velocity range the editor proposes for each pattern, index
    algorithm - 1. */
inline constexpr std::array<int, VelocityPatternProcessor::numPatterns> DefaultVelocityRanges {
    30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30
};

/** DefaultVelocityRanges[algorithm - 1], or 0 outside 1..13. */
int getDefaultVelocityRange (int algorithm) noexcept;
