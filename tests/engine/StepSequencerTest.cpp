/*
 * Checks a step sequencer's MIDI output sample by sample against times worked out from tempo,
 * swing and gate. Typically a test picks which of a bar's sixteen steps are on and sends a
 * scripted list of keys through run(), which cuts the timeline into blocks and hands them to
 * process() with the position at the block's start. The note-on and note-off samples that come
 * back are compared with beats converted by at(). Changes to the transport, the arpeggio marks or
 * the on/off switch are made in a callback ahead of process(), so the block already sees them. A
 * randomised run and an allocation count cover what fixed times can't.
 */
#include "engine/StepSequencer.h"

#include "tests/engine/TimingTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <tuple>

using namespace timing_test;

namespace
{
/** Steps as a pattern's bit mask. */
juce::uint16 stepMask (const std::vector<int>& stepsOn)
{
    // Step n is bit n, so { 0, 4 } gives 1 + 16 = 17. Steps must lie in 0 to 15, since the cast to
    // 16 bits drops bit 16 and above.
    juce::uint16 mask = 0;
    for (auto step : stepsOn)
        mask = (juce::uint16) (mask | (1u << step));
    return mask;
}

// Arguments for process() beyond the position and the buffer. run() reads them anew for each
// block, so a test may change them between blocks.
struct Settings
{
    bool sustain = false;
    // Both are percentages: gate is the share of a step's swung length that a note sounds, swing
    // delays the odd steps, by half a sixteenth at 100.
    int gate = 50, swing = 0;
    float arpStep = 0.0f, arpGate = 0.0f;
    int window = 0;
};

// Ties one sequencer to a scripted transport and a PlaybackTiming of the same tempo and sample
// rate, and feeds it block by block.
struct SeqFixture
{
    // Tempo and sample rate go to both timing and transport, because the sequencer gets the one by
    // pointer and positions come from the other; if they differed, the expected samples would no
    // longer fit. The steps go into pattern 0.
    explicit SeqFixture (const std::vector<int>& stepsOn, double bpm = 120.0, double sampleRate = 48000.0)
    {
        transport.bpm = timing.bpm = bpm;
        transport.sampleRate = timing.sampleRate = sampleRate;
        sequencer.setPatternSteps (0, stepMask (stepsOn));
        sequencer.setEnabled (true);
    }

    // The input must be in time order: runBlocks walks it with a single index and stops at the
    // first event beyond the block, so an earlier event placed after it would land in a later
    // block at a negative position.
    Events run (const Events& input, juce::int64 total, const std::vector<int>& blockSizes,
                std::function<void (juce::int64 blockStart)> beforeBlock = {})
    {
        return runBlocks (input, total, blockSizes, [&] (juce::MidiBuffer& midi, juce::int64 start, int n)
        {
            // Has to come before transport.at (start), so that a tempo position or playing flag
            // changed here holds for this very block.
            if (beforeBlock)
                beforeBlock (start);
            sequencer.process (transport.at (start), midi, settings.sustain, settings.gate, settings.swing,
                               settings.arpStep, settings.arpGate, n, settings.window);
        });
    }

    // Rounds to the nearest sample instead of cutting off, which matters where a beat is no whole
    // number of samples, as at 97 bpm and 44100 Hz (about 27278.35).
    juce::int64 at (double beats) const { return (juce::int64) std::nearbyint (beats * transport.samplesPerBeat()); }

    // Declared before sequencer, which is built with its address; members are destroyed in reverse
    // order, so the timing also outlives it.
    PlaybackTiming timing;
    Transport transport;
    Settings settings;
    StepSequencer sequencer { &timing };
};

/** Where a held note is struck and ended on the given steps of one bar. */
void expectedTimes (const SeqFixture& f, const std::vector<int>& stepsOn, int bars,
                    std::vector<juce::int64>& ons, std::vector<juce::int64>& offs)
{
    // The gate is held to 5 to 100 percent, so that a note keeps some length and never outlasts
    // its step.
    const auto s = f.settings.swing / 100.0, g = juce::jlimit (0.05, 1.0, f.settings.gate / 100.0);

    for (int bar = 0; bar < bars; ++bar)
    {
        for (auto n : stepsOn)
        {
            const auto odd = n % 2 == 1;
            // Swing moves the border between an even step and the odd one after it; the pair still
            // fills an eighth. With swing 100 at 24000 samples a beat, step 1 starts at 0.375
            // beats, sample 9000, instead of 6000.
            const auto start = 4.0 * bar + 0.25 * n + (odd ? 0.125 * s : 0.0);
            // What the even step gains the odd one loses. With swing 100 and gate 50, step 0
            // sounds for 0.375 * 0.5 = 0.1875 beats or 4500 samples, step 1 for 1500.
            const auto length = (odd ? 0.25 - 0.125 * s : 0.25 + 0.125 * s) * g;
            ons.push_back (f.at (start));
            // The note-off falls on the last sample of the gate, not the one after. At gate 100
            // step 0 ends at 5999 and step 1 can strike the same note at 6000 without the two
            // events sharing a sample.
            offs.push_back (f.at (start + length) - 1);
        }
    }
}
} // namespace

TEST (StepSequencer, HeldNoteIsStruckOnActiveStepsSampleExactly)
{
    struct Case
    {
        double bpm, sampleRate;
        int gate, swing;
        std::vector<int> steps, blockSizes;
    };
    // Block sizes are chosen against the step times: with blocks of 3000 and gate 50, step 0 ends
    // at 2999, the last sample of its block, and with blocks of 6000 the steps begin on sample 0
    // of a block. The sizes that don't divide a step put strikes at shifting offsets.
    const Case cases[] = {
        { 120.0, 48000.0, 50, 0, { 0 }, { 512 } },
        { 120.0, 48000.0, 50, 0, { 0, 4, 8, 12 }, { 3000 } },  // note-offs on the last sample of a block
        { 120.0, 48000.0, 100, 0, { 0, 1, 2, 3, 5, 9, 15 }, { 6000 } }, // steps on block boundaries
        { 120.0, 48000.0, 50, 100, { 0, 1, 2, 3 }, { 480, 64, 1024 } },
        { 97.0, 44100.0, 80, 40, { 0, 3, 6, 7, 10, 13, 14, 15 }, { 441 } },
        { 174.0, 96000.0, 25, 66, { 1, 2, 5, 11, 12 }, { 4096, 17 } },
        { 60.0, 22050.0, 5, 0, { 0, 8 }, { 2048 } }, // shortest gate
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.bpm << " bpm, " << c.sampleRate << " Hz, gate " << c.gate << ", swing "
                                         << c.swing << ", first block " << c.blockSizes.front());
        SeqFixture f (c.steps, c.bpm, c.sampleRate);
        f.settings.gate = c.gate;
        f.settings.swing = c.swing;

        const auto bars = 2;
        // Velocity 77 differs from the default 100 of on(), so a strike that lost the key's own
        // velocity would show. Two bars prove that the pattern repeats; with step 15 at gate 100
        // the last note-off, 191999, just fits in the 192000 samples.
        const auto output = f.run ({ on (0, 48, 77) }, f.at (4.0 * bars), c.blockSizes);

        std::vector<juce::int64> ons, offs;
        expectedTimes (f, c.steps, bars, ons, offs);
        EXPECT_EQ (noteOns (output), ons) << describe (output);
        EXPECT_EQ (noteOffs (output), offs);

        for (const auto& e : output)
        {
            if (e.message.isNoteOn())
            {
                EXPECT_EQ (e.message.getVelocity(), 77);
            }
        }
    }
}

TEST (StepSequencer, SustainRingsOverRestsUntilTheNextStepEnds)
{
    // The run is one bar long, so step 0 of the next bar adds no third strike.
    SeqFixture f ({ 0, 15 });
    f.settings.sustain = true;
    const auto output = f.run ({ on (0, 48) }, f.at (4.0), { 512 });

    // Struck at step 0, rings to step 15, which ends it and strikes it again
    // (every note-on keeps its own note-off), ended at 15's gate end.
    EXPECT_EQ (noteOns (output), (std::vector<juce::int64> { 0, f.at (3.75) }));
    // Step 15 starts at 90000, where the old note ends and the new one begins on the same sample;
    // its own gate ends at 92999. The outer parentheses keep the macro from splitting its
    // arguments at the comma inside the braces.
    EXPECT_EQ (noteOffs (output), (std::vector<juce::int64> { f.at (3.75), f.at (3.75 + 0.125) - 1 }));
}

TEST (StepSequencer, SustainedNoteEndsWhenItsKeyIsReleased)
{
    // No two consecutive steps on and step 15 off: nothing would ever end it.
    SeqFixture f ({ 0, 4, 8 });
    f.settings.sustain = true;
    // Sample 122400, which is 2400 after the strike at beat 5. The run goes on to beat 8, past
    // step 8 of the second bar, so a strike after the release would show up as a sixth note-on.
    const auto release = f.at (5.1);
    const auto output = f.run ({ on (0, 48), off (release, 48) }, f.at (8.0), { 700 });

    // Steps 0, 4, 8, then 0 and 4 of the next bar; each strike ends the one before.
    EXPECT_EQ (noteOns (output), (std::vector<juce::int64> { 0, f.at (1.0), f.at (2.0), f.at (4.0), f.at (5.0) }));
    EXPECT_EQ (noteOffs (output), (std::vector<juce::int64> { f.at (1.0), f.at (2.0), f.at (4.0), f.at (5.0), release }))
        << describe (output);
}

TEST (StepSequencer, LateKeysAreStruckAtTheStepTheyJustMissed)
{
    struct Case
    {
        double pressedAfter; // quarter notes after step 4's start
        double struckAt;
    };
    // At 24000 samples a beat the keys go down at 25500 and at 30000. The first is struck at
    // 24000, before it was pressed, and the second waits until 48000.
    const Case cases[] = {
        { 0.0625, 1.0 }, // a sixty-fourth late: still step 4
        { 0.25, 2.0 },   // a sixteenth late: the next active step, 8
    };

    for (const auto& c : cases)
    {
        SeqFixture f ({ 4, 8 });
        // The block of 48000 samples holds both step 4 and the late key, so the strike can still
        // be placed ahead of the press. Step 8 then falls on the first sample of the second block.
        const auto output = f.run ({ on (f.at (1.0 + c.pressedAfter), 50) }, f.at (2.1), { 48000 });
        // front() on an empty list is undefined, so the test has to stop here if nothing was
        // struck.
        ASSERT_FALSE (noteOns (output).empty());
        EXPECT_EQ (noteOns (output).front(), f.at (c.struckAt)) << c.pressedAfter;
    }
}

TEST (StepSequencer, StartingCutsHeldNotesAndStoppingCutsSoundingOnes)
{
    SeqFixture f ({ 0, 2 });
    f.settings.gate = 100;
    // The key goes down (on channel 3) while the transport stops, so it passes.
    const auto output = f.run ({ on (10, 50, 100, 3) }, f.at (1.0), { 1000 }, [&] (juce::int64 start)
    {
        // The flag changes only at block starts, so 2000 and 15000 must be multiples of the block
        // size to be the exact samples expected below. The position moves on even while stopped,
        // which leaves step 2 at 12000.
        f.transport.playing = start >= 2000 && start < 15000;
    });

    const auto first = output.front();
    EXPECT_TRUE (first.message.isNoteOn());
    EXPECT_EQ (first.sample, 10);

    // Cut on its own channel when the sequencer starts, then struck on channel 1.
    auto cut = std::find_if (output.begin(), output.end(), [] (const Event& e) { return e.message.isNoteOff(); });
    // Fatal, since the iterator is dereferenced next.
    ASSERT_NE (cut, output.end());
    EXPECT_EQ (cut->sample, 2000);
    EXPECT_EQ (cut->message.getChannel(), 3);

    // Step 2 (at 12000, lasting a sixteenth) still sounds when the transport
    // stops at 15000: its note-off comes at once.
    EXPECT_EQ (noteOffs (output).back(), 15000) << describe (output);
    // The tracker keeps channels apart, so the note on channel 3 needs its own note-off and isn't
    // covered by one on channel 1.
    NoteTracker tracker;
    tracker.feed (output);
    EXPECT_TRUE (tracker.allEnded());
}

TEST (StepSequencer, AllStepsOffPlaysNothing)
{
    SeqFixture f ({});
    f.transport.playing = false;
    // The key passes at 10 because the transport stands still, is cut when it starts at 1000, and
    // in the two bars that follow no step strikes it again.
    const auto output = f.run ({ on (10, 50) }, f.at (8.0), { 1000 }, [&] (juce::int64 start) { f.transport.playing = start >= 1000; });
    EXPECT_EQ (noteOns (output), std::vector<juce::int64> { 10 });
    EXPECT_EQ (noteOffs (output), std::vector<juce::int64> { 1000 });
}

TEST (StepSequencer, SwitchingOnEndsEveryStrikePassedOnBefore)
{
    // Off, one note struck twice (two sources) and ended once: it still
    // sounds once, and switching on must end it, since the sequencer drops
    // note-offs of what it did not strike itself.
    SeqFixture f ({});
    // The fixture's constructor switches the sequencer on, so it has to be turned off before the
    // first block.
    f.sequencer.setEnabled (false);
    const auto output = f.run ({ on (10, 50), on (20, 50), off (30, 50) }, 3000, { 1000 }, [&] (juce::int64 start)
    {
        f.sequencer.setEnabled (start >= 2000);
    });
    EXPECT_EQ (noteOns (output), (std::vector<juce::int64> { 10, 20 }));
    // The samples are compared instead of using NoteTracker, which takes the note as ended at 30
    // and would not miss the note-off at 2000.
    EXPECT_EQ (noteOffs (output), (std::vector<juce::int64> { 30, 2000 })) << describe (output);
}

TEST (StepSequencer, TransportJumpEndsANoteWaitingForItsStepEnd)
{
    SeqFixture f ({ 0 });
    f.settings.gate = 100;
    // Step 0 lasts until 6000; at 3000 the host jumps to beat 2.5 of the bar.
    const auto output = f.run ({ on (0, 48) }, 9000, { 3000 }, [&] (juce::int64 start)
    {
        // Solves for the start that puts sample 3000 at beat 2.5: 3000 samples are 0.125 beats, so
        // startPpq becomes 2.375 and later blocks run on from there. The remaining samples end at
        // beat 2.75, before step 0 comes round again.
        f.transport.startPpq = start >= 3000 ? 2.5 - 3000 / f.transport.samplesPerBeat() : 0.0;
    });
    EXPECT_EQ (noteOffs (output), std::vector<juce::int64> { 3000 }) << describe (output);
}

TEST (StepSequencer, PlaysTheStepsOfTheChosenPatternOnly)
{
    SeqFixture f ({ 0 });
    EXPECT_TRUE (f.sequencer.isStepOn (0));

    f.sequencer.setStepOn (0, 4, true);
    f.sequencer.setStepOn (1, 8, true);
    f.sequencer.setStepOn (0, 0, false);
    EXPECT_TRUE (f.sequencer.isStepOn (4));
    EXPECT_FALSE (f.sequencer.isStepOn (0));
    // isStepOn() reads the current pattern, still 0, so the step just written to pattern 1 must
    // not show until setPattern (1).
    EXPECT_FALSE (f.sequencer.isStepOn (8));

    f.sequencer.setPattern (1);
    EXPECT_FALSE (f.sequencer.isStepOn (4));
    EXPECT_TRUE (f.sequencer.isStepOn (8));

    // Out of range: the pattern index is held to the four, writes elsewhere are dropped.
    f.sequencer.setPatternSteps (4, 0xffff);
    f.sequencer.setStepOn (-1, 3, true);
    f.sequencer.setPattern (7);
    EXPECT_EQ (f.sequencer.getCurrentPattern(), 3);
    // Had the write to pattern 4 been held to 3, as setPattern (7) is, all sixteen steps would be
    // on here.
    EXPECT_FALSE (f.sequencer.isStepOn (3));
}

TEST (StepSequencer, WindowedGridStrikesEachStepOnce)
{
    SeqFixture f ({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 });
    // The window is longer than five blocks of 256, so a step can lie within it for several blocks
    // in a row and could be struck more than once. Only the number of strikes is checked, not
    // their samples.
    f.settings.window = 1440; // 30 ms at 48 kHz
    const auto output = f.run ({ on (0, 60) }, f.at (4.0), { 256 });
    EXPECT_EQ (noteOns (output).size(), 16u) << describe (output);
}

TEST (StepSequencer, FindStepStartChoosesTheNextActiveStep)
{
    SeqFixture f ({ 2, 12 });
    // The position belongs to sample 0 of the block, and the samples given and returned are
    // counted from there: step 2 is at 12000, step 12 at 72000.
    const auto position = f.transport.at (0);

    struct Case
    {
        int sample, numSamples, expected;
    };
    // A result equal to numSamples means that no active step starts within the block. From 16000,
    // step 2 is 4000 samples past and no longer caught, so the answer is 48000 for the shorter
    // block and 72000 for the longer.
    const Case cases[] = {
        { 13000, 48000, 12000 },  // step 2 began a twenty-fourth ago: snap back to it
        { 0, 48000, 12000 },      // the next active step, later in the same block
        { 16000, 48000, 48000 },  // step 12 lies beyond this block
        { 16000, 96000, 72000 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (f.sequencer.findStepStart (c.sample, position, c.numSamples, 0, false, 50, 0), c.expected)
            << "sample " << c.sample;
}

TEST (StepSequencer, ArpeggioModePassesNotesOnActiveStepsOnly)
{
    SeqFixture f ({ 0, 2 });
    f.settings.arpStep = 0.25f;
    f.settings.arpGate = 0.5f;
    // An arpeggio of sixteenths, each half a step long.
    Events input;
    for (int s = 0; s < 4; ++s)
    {
        // Note-on and note-off are added in pairs, at 0 and 3000, 6000 and 9000 and so on, which
        // keeps the list in the time order run() needs.
        input.push_back (on (s * 6000, 60 + s));
        input.push_back (off (s * 6000 + 3000, 60 + s));
    }

    const auto output = f.run (input, 24000, { 1000 }, [&] (juce::int64 start)
    {
        // The marks are set afresh for each block: cleared, then one at sample 0 saying that the
        // arpeggio is running.
        f.sequencer.clearArpMarks();
        f.sequencer.setArpMark (0, true);
        juce::ignoreUnused (start);
    });

    EXPECT_EQ (noteOns (output), (std::vector<juce::int64> { 0, 12000 }));
    // These are the arpeggio's own note-offs, without the one sample taken off in expectedTimes().
    // The notes at 6000 and 18000 meet steps that are off and vanish with their note-offs.
    EXPECT_EQ (noteOffs (output), (std::vector<juce::int64> { 3000, 15000 }));
}

TEST (StepSequencer, SustainedArpeggioNotesEndWhenTheArpeggioStops)
{
    SeqFixture f ({ 0, 4 });
    f.settings.sustain = true;
    f.settings.arpStep = 0.25f;
    f.settings.arpGate = 0.5f;
    const auto output = f.run ({ on (0, 60), off (3000, 60) }, 48000, { 1000 }, [&] (juce::int64 start)
    {
        // The melody engine carries a running arpeggio over as a mark at 0.
        f.sequencer.clearArpMarks();
        // The block at 20000 starts in arpeggio mode and leaves it 500 samples in, so the end is
        // expected at 20500. That is before step 4 at 24000, which rules out a new strike as its
        // cause.
        f.sequencer.setArpMark (0, start <= 20000);
        if (start == 20000)
            f.sequencer.setArpMark (500, false);
    });

    // Step 1 is off, so the note-off is held back; leaving arpeggio mode ends it.
    EXPECT_EQ (noteOffs (output), std::vector<juce::int64> { 20500 }) << describe (output);
}

TEST (StepSequencer, EveryNoteOnIsFollowedByItsNoteOff)
{
    for (int seed = 1; seed <= 30; ++seed)
    {
        SCOPED_TRACE (seed);
        // Seeding from the loop index makes a failing run repeatable, and the trace names the
        // seed.
        juce::Random random (seed);
        SeqFixture f ({}, 40.0 + random.nextInt (400), random.nextBool() ? 44100.0 : 48000.0);

        Events output;
        RandomKeys keys (48, 8);
        WanderingTransport host (f.transport);
        juce::MidiBuffer midi;
        auto arpeggio = false;

        for (int b = 0; b < 400; ++b)
        {
            const auto n = 16 + random.nextInt (3000);
            midi.clear();
            keys.play (random, midi, n, 3);

            // nextInt (3) gives 0 to 2, so up to two steps are switched per block, in any of the
            // four patterns.
            for (int k = random.nextInt (3); --k >= 0;)
                f.sequencer.setStepOn (random.nextInt (4), random.nextInt (16), random.nextBool());
            if (random.nextInt (20) == 0)
                f.sequencer.setPattern (random.nextInt (4));
            if (random.nextInt (25) == 0)
                f.sequencer.setEnabled (random.nextInt (4) != 0);
            host.wander (random, 12.0);
            if (random.nextInt (10) == 0)
            {
                f.settings.sustain = random.nextBool();
                // Gate and swing run from 0 to 119, on purpose past 100 and, for the gate, below
                // the 5 percent minimum.
                f.settings.gate = random.nextInt (120);
                f.settings.swing = random.nextInt (120);
                f.settings.window = random.nextBool() ? 0 : random.nextInt (1500);
            }

            f.sequencer.clearArpMarks();
            // Tells the mode the block starts in, so it must come before the flag may flip; the
            // second mark then gives the sample of the change.
            if (arpeggio)
                f.sequencer.setArpMark (0, true);
            if (random.nextInt (10) == 0)
            {
                arpeggio = ! arpeggio;
                f.sequencer.setArpMark (random.nextInt (n), arpeggio);
            }

            f.sequencer.process (host.now(), midi, f.settings.sustain, f.settings.gate, f.settings.swing, 0.25f, 0.5f,
                                 n, f.settings.window);
            // Must come before advance(), because host.sample is still the start of this block.
            append (output, midi, host.sample);
            host.advance (n);
        }

        // Every key goes up, then the transport stops.
        midi.clear();
        keys.releaseAll (midi);
        f.sequencer.clearArpMarks();
        // Sustain is off and the arpeggio marks are gone, so neither gives a note a reason to ring
        // on.
        f.sequencer.process (host.now(), midi, false, 50, 0, 0.25f, 0.5f, 512, 0);
        append (output, midi, host.sample);
        host.advance (512);
        // host refers to this same transport, so its next now() reports a stop, and what still
        // sounds has to end in this last block.
        f.transport.playing = false;
        midi.clear();
        f.sequencer.process (host.now(), midi, false, 50, 0, 0.25f, 0.5f, 512, 0);
        append (output, midi, host.sample);

        NoteTracker tracker;
        tracker.feed (output);
        EXPECT_TRUE (tracker.allEnded()) << tracker.describeSounding();
    }
}

TEST (StepSequencer, WarmedUpBlocksDoNotAllocate)
{
    SeqFixture f ({ 0, 1, 3, 6, 7, 9, 12, 14 });
    f.settings.swing = 30;
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    // The warm-up: storage the sequencer sets up on first use is reserved here, before the guard
    // starts counting.
    f.sequencer.process (f.transport.at (0), midi, false, 50, 30, 0.25f, 0.5f, 512, 0);

    testing_support::ScopedAllocationGuard counter;
    // The modes change at different rates, sustain every third block, the window every second and
    // the arpeggio for blocks 81 to 99 of each hundred, so that they meet in many combinations.
    for (int b = 1; b < 400; ++b)
    {
        midi.clear();
        if (b % 7 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 48 + b % 5, (juce::uint8) 100), 100);
        // Ends the key pressed three blocks before: block 7 plays 50, block 10 releases 48 + 7 % 5
        // = 50. Block 3 releases 48, which was never pressed, as the loop starts at 1.
        if (b % 7 == 3)
            midi.addEvent (juce::MidiMessage::noteOff (1, 48 + (b - 3) % 5), 200);
        f.sequencer.clearArpMarks();
        f.sequencer.setArpMark (0, b % 100 > 80);
        f.sequencer.process (f.transport.at (b * 512), midi, b % 3 == 0, 50, 30, 0.25f, 0.5f, 512, b % 2 * 300);
        f.sequencer.findStepStart (100, f.transport.at (b * 512), 512, 300, false, 50, 30);
    }
    EXPECT_EQ (counter.getCount(), 0u);
}

// The pattern parameter as a host may set it, and the chosen pattern's
// settings (a missing parameter reads as 0).
TEST (StepSequencer, ChoosesThePatternAndReadsItsSettings)
{
    std::array<std::atomic<float>, 4> sustain { 0.0f, 1.0f, 0.0f, 1.0f }, gate { 10.0f, 20.4f, 30.6f, 40.0f },
        swing { 1.0f, 2.0f, 3.0f, 4.0f };
    StepSequencer::PatternParameters sustainOf {}, gateOf {}, swingOf {};
    for (size_t i = 0; i < 4; ++i)
    {
        sustainOf[i] = &sustain[i];
        gateOf[i] = &gate[i];
        // A null pointer stands for the missing parameter, so pattern 2 must report swing 0, not
        // 3.
        swingOf[i] = i == 2 ? nullptr : &swing[i];
    }

    // The index is rounded and held to 0 to 3: 0.6 gives 1, -3 gives 0 and 9 gives 3. Percentages
    // are rounded too, 20.4 to 20 and 30.6 to 31.
    for (const auto& [value, index, isSustained, gatePercent, swingPercent] :
         { std::tuple { -3.0f, 0, false, 10, 1 }, { 0.6f, 1, true, 20, 2 }, { 2.0f, 2, false, 31, 0 }, { 9.0f, 3, true, 40, 4 } })
    {
        std::atomic<float> pattern { value };
        const auto choice = StepSequencer::choosePattern (&pattern, sustainOf, gateOf, swingOf);
        EXPECT_EQ (choice.index, index) << value;
        EXPECT_EQ (StepSequencer::patternIndexOf (&pattern), index) << value;
        EXPECT_EQ (choice.sustain, isSustained) << value;
        EXPECT_EQ (choice.gatePercent, gatePercent) << value;
        EXPECT_EQ (choice.swingPercent, swingPercent) << value;
    }
    // With no pattern parameter at all the choice falls back to pattern 0.
    EXPECT_EQ (StepSequencer::choosePattern (nullptr, sustainOf, gateOf, swingOf).index, 0);
}
