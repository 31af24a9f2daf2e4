/*
 * Feeds timed key events block by block into a hold stage that keeps the last key sounding after
 * its release, and checks at which sample the kept note ends. While the transport runs, that is a
 * bar line or the next key; while it is stopped, the same key or another one. A transport stop, a
 * release request or hold going off also end the note. process rewrites the block's buffer in
 * place, and the tests judge the note events gathered over the whole run. The transport and the
 * PlaybackTiming are given the same tempo and sample rate, so the expected bar lines can be
 * computed from the transport.
 */
#include "engine/HoldProcessor.h"

#include "engine/StageBuffer.h"
#include "tests/engine/TimingTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace timing_test;

namespace
{
struct HoldFixture
{
    explicit HoldFixture (double bpm = 120.0, double sampleRate = 48000.0)
    {
        transport.bpm = timing.bpm = bpm;
        transport.sampleRate = timing.sampleRate = sampleRate;
    }

    // Hold is decided once per block, from the sample the block starts on, so a switch takes
    // effect at a block boundary: a test that switches at 5000 needs a block starting there.
    Events run (const Events& input, juce::int64 total, const std::vector<int>& blockSizes,
                const std::function<bool (juce::int64)>& holdAt = [] (juce::int64) { return true; })
    {
        return runBlocks (input, total, blockSizes, [&] (juce::MidiBuffer& midi, juce::int64 start, int n)
        {
            hold.process (transport.at (start), holdAt (start), midi, n);
        });
    }

    juce::int64 samplesPerBar() const { return (juce::int64) std::nearbyint (4 * transport.samplesPerBeat()); }

    PlaybackTiming timing;
    Transport transport;
    HoldProcessor hold { nullptr, &timing, 4.0 };
};
} // namespace

TEST (HoldProcessor, HeldNoteEndsOnTheNextBarLineSample)
{
    struct Case
    {
        double bpm, sampleRate;
        std::vector<int> blockSizes;
    };
    const Case cases[] = {
        { 120.0, 48000.0, { 512 } },
        { 120.0, 48000.0, { 1000 } }, // bar lines fall on block boundaries
        { 120.0, 48000.0, { 999 } },  // ... and one sample after them
        { 90.0, 44100.0, { 64, 4096, 300 } },
        { 174.0, 96000.0, { 2048 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.bpm << " bpm, " << c.sampleRate << " Hz, block " << c.blockSizes.front());
        HoldFixture f (c.bpm, c.sampleRate);
        const auto barLine = [&] (int k) { return (juce::int64) std::nearbyint (k * 4 * f.transport.samplesPerBeat()); };
        // Both keys go up well before the bar line that ends their note, so an off at 5000 or at
        // barLine (1) + 900 would mean the release got through.
        const auto output = f.run ({ on (1000, 48), off (5000, 48), on (barLine (1) + 700, 50), off (barLine (1) + 900, 50) },
                                   barLine (3) + 10, c.blockSizes);

        EXPECT_EQ (noteOns (output), (std::vector<juce::int64> { 1000, barLine (1) + 700 })) << describe (output);
        EXPECT_EQ (noteOffs (output, 48), std::vector<juce::int64> { barLine (1) });
        EXPECT_EQ (noteOffs (output, 50), std::vector<juce::int64> { barLine (2) });
    }
}

TEST (HoldProcessor, KeyInTheLastEighthBeforeTheBarLineSoundsThroughTheNextBar)
{
    HoldFixture f;
    const auto bar = f.samplesPerBar();
    // At 24000 samples per beat an eighth is 3000. The second key comes 10 samples inside it, at
    // 93010, and must sound past the line at 96000 and end at 192000.
    const auto eighthOfABeat = 3000;
    const auto output = f.run ({ on (100, 48), off (200, 48), on (bar - eighthOfABeat + 10, 52), off (bar - 100, 52) },
                               4 * bar, { 700 });

    EXPECT_EQ (noteOffs (output, 48), std::vector<juce::int64> { bar - eighthOfABeat + 10 }) << "replaced";
    EXPECT_EQ (noteOffs (output, 52), std::vector<juce::int64> { 2 * bar });
}

TEST (HoldProcessor, WithTheTransportStoppedTheSameKeyEndsTheHold)
{
    HoldFixture f;
    f.transport.playing = false;
    // Beat 4 is 0.01 beat away, 240 samples, so a position that kept moving while stopped would
    // cross it in the first block.
    f.transport.startPpq = 3.99; // near a bar line: no bar line passes while stopped

    const auto output = f.run ({ on (10, 60), off (20, 60), on (3000, 60), off (3100, 60),
                                 on (6000, 62), off (6100, 62), on (9000, 64), off (9100, 64) },
                               20000, { 512 });

    // The press at 3000 is absent here because it only ends the hold and does not sound again.
    EXPECT_EQ (noteOns (output), (std::vector<juce::int64> { 10, 6000, 9000 })) << describe (output);
    EXPECT_EQ (noteOffs (output, 60), std::vector<juce::int64> { 3000 });
    EXPECT_EQ (noteOffs (output, 62), std::vector<juce::int64> { 9000 });
    EXPECT_TRUE (noteOffs (output, 64).empty()) << "still held";
}

// A key counts as the same only when it plays the note it played when it was
// kept; the chord (here a shift of every key) can change between blocks. The
// keeper is asked at most once a block, however many keys the block carries.
TEST (HoldProcessor, WithTheTransportStoppedTheSameKeyEndsTheHoldOnlyWhileItMapsAsBefore)
{
    struct ShiftingMapper : HoldProcessor::KeyMapper
    {
        int shift = 0;
        int calls = 0;
        int mapHeldKey (int note) noexcept override
        {
            ++calls;
            return note + shift;
        }
    };

    struct Case
    {
        const char* name;
        Events input;
        juce::int64 shiftFrom; // the mapping changes at this block start
        std::vector<juce::int64> expectedOns, expectedOffs;
    };
    // 1 << 30 lies beyond the 2048 samples played, so the mapping stays put in those cases. In the
    // third, shift is 7 from sample 512: key 60 was kept as note 60 and now maps to 67, so the
    // press at 1100 ends the old note and sounds as a new one, and 1100 appears in both lists.
    const Case cases[] = {
        { "again in the same block", { on (10, 60), off (20, 60), on (100, 60), off (110, 60) }, 1 << 30, { 10 }, { 100 } },
        { "again in a later block", { on (10, 60), off (20, 60), on (1100, 60), off (1110, 60) }, 1 << 30, { 10 }, { 1100 } },
        { "again after the chord changed", { on (10, 60), off (20, 60), on (1100, 60), off (1110, 60) }, 512, { 10, 1100 }, { 1100 } },
        { "after other keys of the block", { on (10, 62), on (20, 64), on (30, 60), off (40, 60), off (50, 62), off (60, 64),
                                             on (600, 60), off (610, 60) }, 1 << 30, { 10, 20, 30 }, { 600 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HoldFixture f;
        f.transport.playing = false;
        f.transport.startPpq = 3.99;
        ShiftingMapper mapper;
        HoldProcessor hold { &mapper, &f.timing, 4.0 };
        auto mostCallsInABlock = 0;

        const auto output = runBlocks (c.input, 2048, { 512 }, [&] (juce::MidiBuffer& midi, juce::int64 start, int n)
        {
            mapper.shift = start >= c.shiftFrom ? 7 : 0;
            mapper.calls = 0;
            hold.process (f.transport.at (start), true, midi, n);
            mostCallsInABlock = std::max (mostCallsInABlock, mapper.calls);
        });

        EXPECT_EQ (noteOns (output), c.expectedOns) << describe (output);
        EXPECT_EQ (noteOffs (output, 60), c.expectedOffs) << describe (output);
        EXPECT_LE (mostCallsInABlock, 1);
    }
}

TEST (HoldProcessor, SwitchingHoldOffEndsTheKeptNoteWhateverTheBlockCarries)
{
    struct Case
    {
        const char* name;
        Events blockEvents; // in the block that switches hold off, 5000..5999
        juce::int64 expectedOff;
    };
    // Without the kept key in the block the note lasts to the block's last sample, 5999; if that
    // key comes again at 5300, the note must end there, before the key sounds anew.
    const Case cases[] = {
        { "no events", {}, 5999 },
        { "another key", { on (5300, 64), off (5400, 64) }, 5999 },
        { "the kept key again", { on (5300, 60), off (5400, 60) }, 5300 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HoldFixture f;
        f.transport.playing = false;
        Events input { on (100, 60), off (200, 60) };
        input.insert (input.end(), c.blockEvents.begin(), c.blockEvents.end());

        const auto output = f.run (input, 7000, { 1000 }, [] (juce::int64 start) { return start < 5000; });

        const auto offs = noteOffs (output, 60);
        ASSERT_FALSE (offs.empty()) << describe (output);
        EXPECT_EQ (offs.front(), c.expectedOff) << describe (output);

        // The block's own events pass unchanged.
        for (const auto& e : c.blockEvents)
        {
            // Compares sample, size and the three bytes of a note message; a count of 1 rules out
            // both a lost and a doubled event.
            const auto same = std::count_if (output.begin(), output.end(), [&] (const Event& o)
            {
                return o.sample == e.sample && o.message.getRawDataSize() == e.message.getRawDataSize()
                       && std::memcmp (o.message.getRawData(), e.message.getRawData(), 3) == 0;
            });
            EXPECT_EQ (same, 1) << e.message.getDescription();
        }

        NoteTracker tracker;
        tracker.feed (output);
        EXPECT_TRUE (tracker.allEnded()) << tracker.describeSounding();
    }
}

TEST (HoldProcessor, TransportStopAndProgramLoadEndTheNoteAtTheNextBlock)
{
    {
        HoldFixture f;
        // The run of 3000 samples ends well before the first bar line at 96000, so no bar line can
        // end the note; the stop does, on the first sample of the block starting at 2000.
        auto output = runBlocks ({ on (10, 60), off (20, 60) }, 3000, { 1000 }, [&] (juce::MidiBuffer& midi, juce::int64 start, int n)
        {
            f.transport.playing = start < 2000;
            f.hold.process (f.transport.at (start), true, midi, n);
        });
        EXPECT_EQ (noteOffs (output), std::vector<juce::int64> { 2000 }) << "transport stop";
    }
    {
        HoldFixture f;
        auto output = runBlocks ({ on (10, 60), off (20, 60) }, 3000, { 1000 }, [&] (juce::MidiBuffer& midi, juce::int64 start, int n)
        {
            if (start == 1000)
                f.hold.requestRelease(); // the message thread, between two blocks
            f.hold.process (f.transport.at (start), true, midi, n);
        });
        EXPECT_EQ (noteOffs (output), std::vector<juce::int64> { 1000 }) << "program load";
    }
}

TEST (HoldProcessor, NotesSoundingBeforeHoldCameOnEndWithTheirKeys)
{
    HoldFixture f;
    f.transport.playing = false;
    // Two keys go down with hold off; hold comes on; the earlier key goes up first.
    const auto output = f.run ({ on (10, 60), on (20, 62), off (1500, 60), off (1600, 62) }, 4000, { 1000 },
                               [] (juce::int64 start) { return start >= 1000; });

    EXPECT_EQ (noteOffs (output, 60), std::vector<juce::int64> { 1500 });
    EXPECT_TRUE (noteOffs (output, 62).empty()) << "the last key is the held one";
}

TEST (HoldProcessor, EveryNoteOnIsFollowedByItsNoteOff)
{
    // Fixed seeds make a failure repeatable, and the trace names the seed. Tempo is 40 to 239 bpm,
    // blocks are 32 to 2031 samples, and hold toggles in about one block of eight.
    for (int seed = 1; seed <= 30; ++seed)
    {
        SCOPED_TRACE (seed);
        juce::Random random (seed);
        HoldFixture f (40.0 + random.nextInt (200), 44100.0);

        Events output;
        RandomKeys keys (60, 6);
        auto holdOn = false;
        WanderingTransport host (f.transport);
        juce::MidiBuffer midi;

        for (int b = 0; b < 400; ++b)
        {
            const auto n = 32 + random.nextInt (2000);
            midi.clear();
            keys.play (random, midi, n, 3);

            if (random.nextInt (8) == 0)
                holdOn = ! holdOn;
            if (random.nextInt (30) == 0)
                f.hold.requestRelease();
            host.wander (random, 16.0);

            // The order matters: the keys are in the buffer before process rewrites it, and the
            // result is appended at host.sample before advance moves that on.
            f.hold.process (host.now(), holdOn, midi, n);
            append (output, midi, host.sample);
            host.advance (n);
        }

        midi.clear();
        keys.releaseAll (midi);
        f.hold.process (host.now(), false, midi, 512);
        append (output, midi, host.sample);

        NoteTracker tracker;
        tracker.feed (output);
        EXPECT_TRUE (tracker.allEnded()) << tracker.describeSounding();
    }
}

TEST (HoldProcessor, WarmedUpBlocksDoNotAllocate)
{
    HoldFixture f;
    juce::MidiBuffer midi;
    midi.ensureSize (2048);
    // The first block may allocate while the stage warms up; the counter starts after it.
    f.hold.process (f.transport.at (0), true, midi, 512);

    testing_support::ScopedAllocationGuard counter;
    for (int b = 0; b < 400; ++b)
    {
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 60 + b % 5, (juce::uint8) 100), b % 512);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60 + b % 5), 511);
        // Hold is on for 40 blocks and off for 10, eight times over, and the 204800 samples pass
        // the bar lines at 96000 and 192000, so holding, switching and bar ends are all counted.
        f.hold.process (f.transport.at (b * 512), b % 50 < 40, midi, 512);
    }
    EXPECT_EQ (counter.getCount(), 0u);
}

// A caller that walks the block itself follows it event by event while hold
// stays off; what it kept must be what process would have kept, for the
// blocks after hold comes on (the held key, the notes sounding, its mapping).
TEST (HoldProcessor, FollowingEventByEventKeepsWhatProcessKeeps)
{
    struct Case
    {
        const char* name;
        bool playing;
        Events input;
        juce::int64 holdFrom, offAgainFrom; // hold goes off for one block at offAgainFrom
    };
    const Case cases[] = {
        { "stopped, the kept key again once hold is on", false,
          { on (10, 60), off (20, 60), on (600, 62), on (700, 60), off (800, 60), on (1100, 60), off (1200, 60) }, 1024, 1 << 30 },
        { "playing, keys sounding as hold comes on", true,
          { on (10, 60), on (20, 62), off (1500, 60), off (1600, 62), on (2100, 64), off (2200, 64) }, 1024, 1 << 30 },
        { "hold off again, then on", false,
          { on (10, 60), off (20, 60), on (1100, 62), off (1200, 62), on (2100, 62), off (2200, 62), on (3100, 62) }, 1024, 2048 },
    };

    struct Mapper : HoldProcessor::KeyMapper
    {
        int shift = 0;
        int mapHeldKey (int note) noexcept override { return note + shift; }
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto play = [&] (bool eventByEvent)
        {
            HoldFixture f;
            f.transport.playing = c.playing;
            f.transport.startPpq = 3.99;
            Mapper mapper;
            HoldProcessor hold { &mapper, &f.timing, 4.0 };
            return runBlocks (c.input, 4096, { 512 }, [&] (juce::MidiBuffer& midi, juce::int64 start, int n)
            {
                mapper.shift = start >= 1536 ? 7 : 0;
                // Hold is off for the single block starting at offAgainFrom: with 2048, it is off
                // from 2048 to 2559 and on again from 2560.
                const auto holdActive = start >= c.holdFrom && ! (start >= c.offAgainFrom && start < c.offAgainFrom + 512);
                const auto position = f.transport.at (start);
                // beginFollowing comes first, then the events in order, then endFollowing. Where
                // it returns false the block goes through process instead, so both ways can
                // alternate on one stage. Following leaves the buffer as it is.
                if (eventByEvent && hold.beginFollowing (position, holdActive, n))
                {
                    for (const auto metadata : midi)
                        if (metadata.numBytes <= StageBuffer::inlineBytes)
                            hold.followEvent (metadata.data, metadata.numBytes);
                    hold.endFollowing();
                }
                else
                {
                    hold.process (position, holdActive, midi, n);
                }
            });
        };

        const auto processed = play (false);
        const auto followed = play (true);
        EXPECT_EQ (describe (followed), describe (processed));
        // Two empty outputs would also compare equal, so the run must have produced events.
        EXPECT_FALSE (processed.empty());
    }
}
