/*
 * Checks a processor that overwrites note-on velocities according to a note's place in the bar, a
 * pattern number, a peak and a range. The fixture plays one note on each sixteenth of a bar, cut
 * into blocks, and returns the velocities in order, so a pattern can be compared as a plain list
 * of sixteen numbers. Further tests look at positions before zero, at events that must stay as
 * they are, and at random input, where a note-on has to remain a note-on and nothing may be
 * allocated.
 */
#include "engine/VelocityPatternProcessor.h"

#include "tests/engine/TimingTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

using namespace timing_test;

namespace
{
// Gives the processor the tempo and sample rate of the transport that makes the positions. Both
// have to agree, since process() takes the position of a block's start and the timing side by
// side.
struct VelocityFixture
{
    VelocityFixture()
    {
        timing.bpm = transport.bpm;
        timing.sampleRate = transport.sampleRate;
    }

    /** Velocities of note-ons struck on each sixteenth of one bar, at
        sixteenth offsets within blocks of blockSize. */
    std::vector<int> velocitiesOverABar (int algorithm, int peak, int range, double startPpq = 0.0, int blockSize = 512)
    {
        // Shifts the whole bar: with 2.0 the first note falls on the ninth sixteenth of the
        // pattern.
        transport.startPpq = startPpq;
        // At the default 120 bpm and 48000 Hz this is exactly 6000, so the cast loses nothing and
        // the notes lie right on the grid.
        const auto sixteenth = (juce::int64) (transport.samplesPerBeat() / 4);
        Events input;
        for (int s = 0; s < 16; ++s)
            input.push_back (on (s * sixteenth, 60));

        const auto output = runBlocks (input, 16 * sixteenth, { blockSize }, [&] (juce::MidiBuffer& midi, juce::int64 start, int)
        {
            velocity.process (midi, algorithm, peak, range, transport.at (start), timing);
        });

        std::vector<int> result;
        // The input holds note-ons alone, so the result has sixteen entries; one turned into
        // velocity 0 would appear as 0.
        for (const auto& e : output)
            result.push_back (e.message.getVelocity());
        return result;
    }

    PlaybackTiming timing;
    Transport transport;
    VelocityPatternProcessor velocity;
};
} // namespace

TEST (VelocityPatternProcessor, PatternsShapeTheBarFromThePeak)
{
    struct Case
    {
        const char* name;
        int algorithm, peak, range;
        std::vector<int> expected;
    };
    // A step's velocity is the peak less a number of ranges: "Up" begins at 103 - 15 * 3 = 58. At
    // range 30 step 12 gives 103 - 90 = 13 and step 11 would be -17, held to 1. With peak 200 the
    // drops are taken from 200 and the result is limited afterwards; limiting the peak first would
    // put a step one range down at 117, not 127.
    const Case cases[] = {
        { "Up", 6, 103, 3, { 58, 61, 64, 67, 70, 73, 76, 79, 82, 85, 88, 91, 94, 97, 100, 103 } },
        { "Down", 10, 103, 3, { 103, 100, 97, 94, 91, 88, 85, 82, 79, 76, 73, 70, 67, 64, 61, 58 } },
        { "Afrobeat", 1, 100, 10, { 100, 70, 80, 90, 70, 80, 90, 70, 80, 70, 90, 70, 90, 70, 80, 70 } },
        // A velocity of 0 would be a note-off: the deep steps stay at 1.
        { "Up, range 30", 6, 103, 30, { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 13, 43, 73, 103 } },
        { "Down/Up, peak over 127", 13, 200, 10, { 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VelocityFixture f;
        EXPECT_EQ (f.velocitiesOverABar (c.algorithm, c.peak, c.range), c.expected);
        // The same processor plays the bar again in blocks of 5000, shorter than a sixteenth, so
        // the notes sit at other offsets and some blocks are empty. The result may depend neither
        // on that nor on the earlier run.
        EXPECT_EQ (f.velocitiesOverABar (c.algorithm, c.peak, c.range, 0.0, 5000), c.expected) << "other blocks";
    }
}

TEST (VelocityPatternProcessor, GridCountsFromTheHostsTimeZeroAlsoBeforeIt)
{
    // Before zero the sixteenths count from -16 to -1 and must wrap to 0 to 15; the plain C++
    // remainder of -15 by 16 would stay -15.
    VelocityFixture f;
    // One bar before zero (pre-roll) the pattern is the same bar again.
    EXPECT_EQ (f.velocitiesOverABar (6, 103, 3, -4.0), f.velocitiesOverABar (6, 103, 3, 0.0));
    // Half a bar later the pattern is half way through.
    const auto shifted = f.velocitiesOverABar (6, 103, 3, 2.0);
    // Beat 2 is step 8, seven ranges below the peak: 103 - 7 * 3 = 82.
    EXPECT_EQ (shifted.front(), 82);
}

TEST (VelocityPatternProcessor, OnlyNoteOnVelocitiesChange)
{
    VelocityFixture f;
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (3, 7, 99), 0);
    midi.addEvent (juce::MidiMessage::noteOn (2, 64, (juce::uint8) 120), 10);
    midi.addEvent (juce::MidiMessage::noteOff (2, 64, (juce::uint8) 40), 10);
    midi.addEvent (juce::MidiMessage::aftertouchChange (2, 64, 50), 11);

    // A copy, because process() changes the buffer in place.
    auto before = midi;
    f.velocity.process (midi, 6, 103, 3, f.transport.at (0), f.timing);

    // Fatal, because the loop moves b along with midi and would run past the end of before if the
    // counts differed.
    ASSERT_EQ (midi.getNumEvents(), before.getNumEvents());
    auto b = before.begin();
    for (const auto metadata : midi)
    {
        const auto originalEvent = *b++;
        const auto original = originalEvent.getMessage();
        const auto message = metadata.getMessage();
        EXPECT_EQ (metadata.samplePosition, originalEvent.samplePosition);
        if (original.isNoteOn())
        {
            // Sample 10 is still within step 0 of "Up", so the velocity becomes 58 whatever it
            // was; 120 leaves no trace.
            EXPECT_EQ (message.getVelocity(), 58);
            EXPECT_EQ (message.getChannel(), 2);
            EXPECT_EQ (message.getNoteNumber(), 64);
        }
        else
        {
            // Compares raw bytes, so that even the note-off's release velocity of 40 has to
            // survive.
            EXPECT_EQ (juce::MemoryBlock (message.getRawData(), (size_t) message.getRawDataSize()),
                       juce::MemoryBlock (original.getRawData(), (size_t) original.getRawDataSize()))
                << message.getDescription();
        }
    }

    // Pattern 0 changes nothing. With both ends given for the two ranges, std::equal also fails
    // when the lengths differ.
    auto untouched = before;
    f.velocity.process (untouched, 0, 103, 3, f.transport.at (0), f.timing);
    EXPECT_TRUE (std::equal (untouched.data.begin(), untouched.data.end(), before.data.begin(), before.data.end()));
}

TEST (VelocityPatternProcessor, DefaultRangesCoverThePatterns)
{
    // Patterns 1 and 13 are the ends of the range that has a default of 30; 0 and the numbers
    // beyond either end give 0.
    EXPECT_EQ (getDefaultVelocityRange (0), 0);
    EXPECT_EQ (getDefaultVelocityRange (1), 30);
    EXPECT_EQ (getDefaultVelocityRange (13), 30);
    EXPECT_EQ (getDefaultVelocityRange (14), 0);
    EXPECT_EQ (getDefaultVelocityRange (-1), 0);
}

TEST (VelocityPatternProcessor, NoteOnsNeverTurnIntoNoteOffs)
{
    juce::Random random (7);
    VelocityFixture f;
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    for (int b = 0; b < 300; ++b)
    {
        midi.clear();
        // Input velocities start at 1, as a note-on with velocity 0 counts as a note-off from the
        // outset.
        for (int e = 0; e < 8; ++e)
            midi.addEvent (juce::MidiMessage::noteOn (1, random.nextInt (128), (juce::uint8) (1 + random.nextInt (127))),
                           random.nextInt (512));

        // Created after the events are added, so their storage isn't counted, and read straight
        // after process().
        testing_support::ScopedAllocationGuard counter;
        // Pattern numbers run from 0 to 14, one past the last with a default range, and the
        // positions from about 11 beats before zero to almost 33 after it.
        f.velocity.process (midi, random.nextInt (15), random.nextInt (128), random.nextInt (31),
                            f.transport.at (random.nextInt (1 << 20) - (1 << 18)), f.timing);
        ASSERT_EQ (counter.getCount(), 0u);

        EXPECT_EQ (midi.getNumEvents(), 8);
        for (const auto metadata : midi)
            EXPECT_TRUE (metadata.getMessage().isNoteOn()) << metadata.getMessage().getDescription();
    }
}
