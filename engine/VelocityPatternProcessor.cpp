/*
 * Sets note-on velocities by the sixteenth-note step their sample falls on. process turns a
 * sample's time into a step from 0 to 15, getLevel looks up that step's level in the table, and
 * the peak less level times range becomes the velocity. A block is normally edited in place; one
 * holding a cut note-on is rebuilt through work instead. No step is remembered between calls, so a
 * jump of the host's position needs no reset.
 */
#include "engine/VelocityPatternProcessor.h"

#include "engine/StageBuffer.h"

#include <cmath>

namespace
{
using Pattern = std::array<int, VelocityPatternProcessor::numSteps>;

// Index = algorithm - 1: "Afrobeat", "Breakbeat (hip hop / trap)", "Dancehall",
// "House (EDM)", "Reggaeton (Moombahton)", "Up", "Up 1/2", "Up 1/4", "Up/Down",
// "Down", "Down 1/2", "Down 1/4", "Down/Up".
constexpr std::array<Pattern, VelocityPatternProcessor::numPatterns> velocityPatterns { {
    { 0, 3, 2, 1, 3, 2, 1, 3, 2, 3, 1, 3, 1, 3, 2, 3 },
    { 0, 3, 2, 3, 1, 3, 2, 3, 0, 3, 2, 3, 1, 3, 2, 3 },
    { 0, 3, 2, 0, 3, 2, 1, 3, 0, 3, 2, 0, 3, 2, 1, 3 },
    { 1, 3, 2, 3, 0, 3, 2, 3, 1, 3, 2, 3, 0, 3, 2, 3 },
    { 0, 3, 2, 1, 0, 3, 1, 3, 0, 3, 2, 1, 0, 3, 1, 3 },
    { 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0 },
    { 7, 6, 5, 4, 3, 2, 1, 0, 7, 6, 5, 4, 3, 2, 1, 0 },
    { 3, 2, 1, 0, 3, 2, 1, 0, 3, 2, 1, 0, 3, 2, 1, 0 },
    { 7, 6, 5, 4, 3, 2, 1, 0, 0, 1, 2, 3, 4, 5, 6, 7 },
    { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 },
    { 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7 },
    { 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3 },
    { 0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0 },
} };
} // namespace

int getDefaultVelocityRange (int algorithm) noexcept
{
    // The JUCE helper accepts 0 as well, so the second test keeps algorithm 0 from indexing at -1.
    return juce::isPositiveAndNotGreaterThan (algorithm, VelocityPatternProcessor::numPatterns)
                   && algorithm > 0
               ? DefaultVelocityRanges[(size_t) (algorithm - 1)]
               : 0;
}

int VelocityPatternProcessor::getLevel (int algorithm, int step) noexcept
{
    // Level 0 means the full peak, so process with an algorithm above 13 still sets note-ons, all
    // to the clamped peak.
    if (algorithm < 1 || algorithm > numPatterns || ! juce::isPositiveAndBelow (step, numSteps))
        return 0;

    return velocityPatterns[(size_t) (algorithm - 1)][(size_t) step];
}

VelocityPatternProcessor::VelocityPatternProcessor()
{
    // Reserved ahead, and kept by the clear in process, to spare the audio thread an allocation.
    work.ensureSize (StageBuffer::reservedBytes);
}

void VelocityPatternProcessor::process (juce::MidiBuffer& midi, int algorithm, int peak, int range,
                                        const juce::AudioPlayHead::CurrentPositionInfo& position,
                                        const PlaybackTiming& timing)
{
    if (algorithm == 0)
        return;

    const auto sampleRate = timing.getSafeSampleRate();
    const auto velocityAt = [&] (int t)
    {
        const auto seconds = position.timeInSeconds + t / sampleRate;
        // Rounding to the nearest sixteenth lets a slightly early note count for the step it aims
        // at: at 120 bpm, 0.99 s gives 7.92 and so step 8.
        const auto sixteenths = std::nearbyint (seconds * position.bpm / 60.0 * 4.0);
        // Before the host's time zero (pre-roll) the grid still cycles
        // through 0..15 rather than indexing below the pattern.
        auto step = std::isfinite (sixteenths) ? (int) std::fmod (sixteenths, (double) numSteps) : 0;
        if (step < 0)
            step += numSteps;

        // Algorithm 1 has level 2 at step 8, so peak 110 and range 30 give 50. Algorithm 6 has
        // level 15 at step 0, which would give -340 and is held at 1.
        return (juce::uint8) juce::jlimit (1, 127, peak - range * getLevel (algorithm, step));
    };

    // A note-on keeps its size and place: only its bytes change, in place.
    // A cut one (fewer than three bytes) would grow, so such a block is
    // rewritten whole.
    auto inPlace = true;
    for (const auto metadata : midi)
        if (metadata.numBytes < 3 && (metadata.data[0] & 0xf0) == 0x90)
            inPlace = false;

    if (inPlace)
    {
        for (const auto metadata : midi)
        {
            auto* d = const_cast<juce::uint8*> (metadata.data);
            // A note-on status with velocity 0 is a note-off and must stay one.
            if (metadata.numBytes <= StageBuffer::inlineBytes && (d[0] & 0xf0) == 0x90 && d[2] != 0)
            {
                d[1] &= 0x7f;
                d[2] = velocityAt (metadata.samplePosition);
            }
        }
        return;
    }

    work.clear();
    StageBuffer::rewrite (midi, work, StageBuffer::LongEvents::pass,
                          [&] (const juce::MidiMessage& event, int t, MidiAppender& out)
    {
        if (event.isNoteOn())
            out.add (juce::MidiMessage::noteOn (event.getChannel(), event.getNoteNumber(), velocityAt (t)), t);
        else
            out.add (event, t);
    });
}
