/*
 * Drives an Arpeggiator block by block with a stand-alone client and a chosen tempo, and checks on
 * which samples its note-ons and note-offs land. A test adds held notes, then calls process, which
 * asks the client for the notes to play and has it write the note-ons. The client also records
 * what sounds, and the arpeggiator makes the note-offs from those records, at the gate's end, on
 * release or when it is stopped. The fixture shares one PlaybackTiming with the arpeggiator, so a
 * test can change the tempo between blocks. Later tests use random input, count allocations and
 * compare whole buffers byte by byte.
 */
#include "engine/Arpeggiator.h"

#include "tests/engine/TimingTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace timing_test;

namespace
{
/** Plays a major triad above the held note unless told otherwise, and keeps
    what it was asked. */
struct TestClient : Arpeggiator::ArpClient
{
    std::function<void (juce::Array<ArpNote>&, int heldNote)> makeList = [] (auto& list, int held)
    {
        list.add ({ 0, held });
        list.add ({ 1, held + 4 });
        list.add ({ 2, held + 7 });
    };

    std::vector<bool> directions;
    std::vector<int> velocities;
    // Switched off by the allocation test, because growing the two logs above would itself
    // allocate.
    bool keepLog = true;

    void getArpNotes (juce::Array<ArpNote>& result, Arpeggiator&, int, int heldNote, bool direction, int) override
    {
        if (keepLog)
            directions.push_back (direction);
        makeList (result, heldNote);
    }

    void playArpNote (Arpeggiator&, int, int, int, int, int note, int velocity, int samplePosition,
                      juce::Array<SoundingNote>& sounding, MidiAppender& out) override
    {
        if (keepLog)
            velocities.push_back (velocity);
        // The client writes note-ons and no note-offs; the record below is what lets the
        // arpeggiator end the note later.
        out.addLater (juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity), samplePosition);
        const SoundingNote record { note, 1, 8 };
        // A note struck again while it is still recorded gets no second record, so the list holds
        // it once.
        if (! sounding.contains (record))
            sounding.add (record);
    }
};

// The same lists one entry at a time, and a list longer than the step
// needs as one entry longer than that.
struct EntryClient : TestClient
{
    EntryClient() { keeps = true; }

    // Builds the whole list, then reports its length only as far as asked: seven entries with
    // beyond at 3 give 4, two entries give 2. The list stays in the member for arpNoteAt.
    int arpNoteCount (Arpeggiator&, int heldNote, bool, int, int beyond) override
    {
        list.clearQuick();
        makeList (list, heldNote);
        return list.size() > beyond ? beyond + 1 : list.size();
    }

    // Reads the list left by the latest arpNoteCount call and ignores the held note it is given,
    // so the count for a held note has to be asked before its entries.
    ArpNote arpNoteAt (Arpeggiator&, int, bool, int, int index) override { return list[index]; }

    juce::Array<ArpNote> list;
};

struct ArpFixture
{
    explicit ArpFixture (double bpm = 120.0, double sampleRate = 48000.0)
    {
        timing.bpm = bpm;
        timing.sampleRate = sampleRate;
    }

    void release (int note, int samplePosition, juce::MidiBuffer& into)
    {
        MidiAppender appender (into);
        arp.releaseNote (note, samplePosition, appender);
    }

    void releaseAll (int samplePosition, juce::MidiBuffer& into)
    {
        MidiAppender appender (into);
        arp.releaseAll (samplePosition, appender);
    }

    // Runs one block into a cleared buffer and returns a copy, so the result outlives the next
    // call. At the default 120 bpm and 48000 Hz a beat is 24000 samples: a stepLength of 0.25 is
    // 6000 samples, and a gate of 0.5 ends the note 3000 samples after it starts.
    juce::MidiBuffer block (int numSamples, float stepLength, float gate = 0.5f, int running = 1, int velocityStep = 0)
    {
        out.clear();
        arp.process (numSamples, running, velocityStep, stepLength, gate, out);
        return out;
    }

    // The timing and the client are declared before arp, which is given their addresses, so both
    // outlive it.
    PlaybackTiming timing;
    TestClient client;
    Arpeggiator arp { &client, &timing };
    juce::MidiBuffer out;
};

std::vector<int> positions (const juce::MidiBuffer& buffer, bool noteOn)
{
    std::vector<int> result;
    for (const auto metadata : buffer)
    {
        const auto m = metadata.getMessage();
        if (noteOn ? m.isNoteOn() : m.isNoteOff())
            result.push_back (metadata.samplePosition);
    }
    return result;
}
} // namespace

TEST (Arpeggiator, StepsAndGatesAreSampleExactAcrossBlocks)
{
    struct Case
    {
        double bpm, sampleRate;
        float stepLength, gate;
        int addAt;
        std::vector<int> blockSizes;
    };
    const Case cases[] = {
        { 120.0, 48000.0, 0.25f, 0.5f, 100, { 512 } },
        { 120.0, 48000.0, 0.25f, 0.5f, 100, { 4096, 64, 1000 } },
        { 97.0, 44100.0, 0.25f, 0.75f, 37, { 441 } },
        { 140.0, 44100.0, 1.0f / 3.0f, 0.3f, 0, { 128, 300 } },
        { 999.0, 96000.0, 0.0625f, 1.0f, 5, { 2048 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.bpm << " bpm, " << c.sampleRate << " Hz, step " << c.stepLength
                                         << ", first block " << c.blockSizes.front());
        ArpFixture f (c.bpm, c.sampleRate);
        f.client.makeList = [] (auto& list, int held) { list.add ({ 0, held }); };

        const auto total = (juce::int64) (c.sampleRate * 4.0);
        const auto output = runBlocks ({}, total, c.blockSizes, [&] (juce::MidiBuffer& midi, juce::int64 start, int n)
        {
            // The note is added once, before the first process call. Its position counts from the
            // start of that block, which here is also the start of the output, so addAt can be
            // used as an absolute sample below.
            if (start == 0)
                f.arp.addNote (60, 100, c.addAt, 1, true);
            f.arp.process (n, 1, 0, c.stepLength, c.gate, midi);
        });

        // The table's lengths are floats, as the block stage passes them.
        const auto stepSamples = (double) (960.0f * c.stepLength) / 960.0 * 60.0 / c.bpm * c.sampleRate;
        const auto ons = noteOns (output), offs = noteOffs (output);
        // Without enough steps the loops below would pass with nothing compared.
        ASSERT_GT (ons.size(), 3u);

        // Each position is rounded from the exact sum, so rounding errors must not pile up. At 97
        // bpm and 44100 Hz a step is about 6819.59 samples: from sample 37 the third note-on is at
        // 13676, while adding a rounded 6820 twice would give 13677.
        for (size_t k = 0; k < ons.size(); ++k)
            EXPECT_EQ (ons[k], (juce::int64) std::nearbyint (c.addAt + k * stepSamples)) << "step " << k;

        // A note-off lies the gate's share of a step after its note-on: in the first case 100 +
        // 0.5 * 6000 = 3100. With a gate of 1 it falls on the sample of the next note-on.
        for (size_t k = 0; k < offs.size(); ++k)
            EXPECT_EQ (offs[k], (juce::int64) std::nearbyint (c.addAt + (k + (double) c.gate) * stepSamples))
                << "note-off " << k;

        // The output may stop while the last note is still sounding, so one note-off may be
        // missing, but no more.
        EXPECT_GE (offs.size() + 1, ons.size());
    }
}

// Blocks with no step due are passed over; a tempo change while none is due
// still moves the next step to its tick's new sample.
TEST (Arpeggiator, ATempoChangeBetweenStepsMovesTheNextStep)
{
    ArpFixture f;
    f.client.makeList = [] (auto& list, int held) { list.add ({ 0, held }); };
    // The change comes at sample 11776, on a block boundary. The 12224 samples left to the step at
    // 24000 then pass at double speed, so it is expected at 11776 + 6112 = 17888.
    constexpr juce::int64 switchAt = 23 * 512, stepAt120 = 24000; // a quarter note
    const auto output = runBlocks ({}, 30000, { 512 }, [&] (juce::MidiBuffer& midi, juce::int64 start, int n)
    {
        if (start == 0)
            f.arp.addNote (60, 100, 0, 1, true);
        // Set before process, so the block that begins at switchAt already runs at the new tempo.
        f.timing.bpm = start >= switchAt ? 240.0 : 120.0;
        f.arp.process (n, 1, 0, 1.0f, 0.5f, midi);
    });

    const auto ons = noteOns (output);
    ASSERT_GE (ons.size(), 2u) << describe (output);
    EXPECT_EQ (ons[0], 0);
    EXPECT_EQ (ons[1], switchAt + (stepAt120 - switchAt) / 2) << describe (output);
}

TEST (Arpeggiator, IdleBlocksSendNothingAndKeepTheClock)
{
    ArpFixture f;
    EXPECT_TRUE (f.block (512, 0.25f).isEmpty()); // nothing held

    f.arp.addNote (60, 100, 100, 1, true);
    // Nothing has sounded yet, so there is no note-off to send either; with a gated note waiting,
    // a stopped block does send one.
    EXPECT_TRUE (f.block (512, 0.25f, 0.5f, 0).isEmpty()); // not running

    // The clock did not move: the first step is still at sample 100.
    EXPECT_EQ (positions (f.block (512, 0.25f), true), std::vector<int> { 100 });
}

TEST (Arpeggiator, StepVelocityStaysWithinOneAnd127)
{
    struct Case
    {
        juce::uint8 velocity;
        int step;
        std::vector<int> expected;
    };
    // The step is added once per arpeggio step: 60 with a step of 30 gives 60, 90, 120, and 5 with
    // -10 stops at 1. The floor is 1 because a MIDI note-on with velocity 0 means a note-off.
    const Case cases[] = {
        { 127, 10, { 127, 127, 127 } },
        { 5, -10, { 5, 1, 1 } },
        { 60, 30, { 60, 90, 120 } },
    };

    for (const auto& c : cases)
    {
        ArpFixture f;
        f.client.makeList = [] (auto& list, int held) { list.add ({ 0, held }); };
        f.arp.addNote (60, c.velocity, 0, 1, true);
        // The end of a block is exclusive: 12000 samples hold the steps at 0 and 6000, and the one
        // at 12000 opens the next block.
        f.block (12000, 0.25f, 0.5f, 1, c.step); // steps at 0 and 6000
        f.block (6000, 0.25f, 0.5f, 1, c.step);  // step at 12000
        EXPECT_EQ (f.client.velocities, c.expected) << "start " << (int) c.velocity << ", step " << c.step;
    }
}

TEST (Arpeggiator, OnePassStrumPlaysEachNoteOnceUntilReleased)
{
    ArpFixture f;
    f.client.makeList = [] (auto& list, int held)
    {
        for (int i = 0; i < 4; ++i)
            list.add ({ i, held + 3 * i });
    };
    // The last argument is false, so the list is played through once and its notes get no gated
    // end; they sound until the held note is released.
    f.arp.addNote (48, 90, 10, 0, false);

    juce::MidiBuffer all;
    // Twenty blocks of 2400 samples make 48000, room for sixteen steps of 3000, so a second pass
    // through the list would show. The offset turns positions within a block into positions in the
    // whole output.
    for (int b = 0; b < 20; ++b)
        all.addEvents (f.block (2400, 0.125f), 0, -1, b * 2400);

    // An eighth of a beat is 3000 samples: four notes, then silence.
    EXPECT_EQ (positions (all, true), (std::vector<int> { 10, 3010, 6010, 9010 }));
    EXPECT_TRUE (positions (all, false).empty());

    juce::MidiBuffer released;
    f.release (48, 7, released);
    // The parentheses make this four elements of value 7, one note-off per sounding note at the
    // sample of the release; braces would mean the two values 4 and 7.
    EXPECT_EQ (positions (released, false), (std::vector<int> (4, 7)));
    EXPECT_EQ (f.arp.getNumHeldNotes(), 0);
}

TEST (Arpeggiator, SharedNoteEndsWithTheLastHeldNoteThatSoundsIt)
{
    // Held notes close together, far apart, at both ends of the range, and
    // at the same bit of either half of the held set (the last one held
    // shares nothing only when the other half is empty too).
    for (const auto [a, b] : { std::pair { 50, 52 }, std::pair { 10, 100 }, std::pair { 127, 0 }, std::pair { 6, 70 },
                               std::pair { 70, 6 } })
    {
        ArpFixture f;
        // The list ignores the held note, so both held notes sound 64 whatever the pair is.
        f.client.makeList = [] (auto& list, int) { list.add ({ 0, 64 }); };
        f.arp.addNote (a, 100, 0, 0, false);
        f.arp.addNote (b, 100, 0, 0, false);
        f.block (512, 0.25f);

        juce::MidiBuffer first, second;
        // The other held note still sounds 64, so this release must send nothing; the single
        // note-off belongs to the second one.
        f.release (a, 3, first);
        EXPECT_TRUE (first.isEmpty()) << a << " " << b;
        f.release (b, 4, second);
        EXPECT_EQ (positions (second, false), std::vector<int> { 4 }) << a << " " << b;
    }
}

TEST (Arpeggiator, ReleaseAllEndsEveryHeldNoteWhereverItLies)
{
    ArpFixture f;
    f.client.makeList = [] (auto& list, int held) { list.add ({ 0, held }); };
    // Both ends of the MIDI range and the neighbours 63 and 64 are included, so a release that
    // missed one half of the held set would leave a note out.
    const std::vector<int> notes { 0, 40, 63, 64, 90, 127 };
    for (const auto note : notes)
        f.arp.addNote (note, 100, 0, 0, false);
    EXPECT_EQ (positions (f.block (512, 0.25f), true).size(), notes.size());

    juce::MidiBuffer released;
    f.releaseAll (9, released);
    std::vector<int> ended;
    for (const auto metadata : released)
        ended.push_back (metadata.getMessage().getNoteNumber());
    // The order in which the notes end is left open, so they are sorted to match the ascending
    // list above.
    std::sort (ended.begin(), ended.end());
    EXPECT_EQ (ended, notes);
    EXPECT_EQ (f.arp.getNumHeldNotes(), 0);
}

TEST (Arpeggiator, AddingANoteRestartsTheClockAtTheCurrentBlock)
{
    ArpFixture f;
    f.client.makeList = [] (auto& list, int held) { list.add ({ 0, held }); };

    juce::MidiBuffer all;
    f.arp.addNote (60, 100, 0, 1, true);
    for (int b = 0; b < 3; ++b)
        all.addEvents (f.block (1000, 0.25f), 0, -1, b * 1000);

    // At sample 3000 a second note restarts the clock; the first note's next
    // step (tick 240) now comes 6000 samples after the restart.
    f.arp.addNote (72, 100, 0, 1, true);
    // The output ends at sample 12000, before the following steps at 15000, which leaves two
    // note-ons for each held note.
    for (int b = 3; b < 12; ++b)
        all.addEvents (f.block (1000, 0.25f), 0, -1, b * 1000);

    std::vector<int> first, second;
    for (const auto metadata : all)
        if (metadata.getMessage().isNoteOn())
            (metadata.getMessage().getNoteNumber() == 60 ? first : second).push_back (metadata.samplePosition);

    EXPECT_EQ (first, (std::vector<int> { 0, 9000 }));
    EXPECT_EQ (second, (std::vector<int> { 3000, 9000 }));
}

TEST (Arpeggiator, DirectionModesSetTheFlagHandedToTheClient)
{
    struct Case
    {
        int mode;
        std::vector<bool> expected; // three successive notes
    };
    // In mode 3 the flag alternates from one added note to the next, starting with true, and the
    // turn has to survive the release in between.
    const Case cases[] = {
        { 0, { false, false, false } },
        { 1, { true, true, true } },
        { 2, { false, false, false } },
        { 3, { true, false, true } },
    };

    for (const auto& c : cases)
    {
        ArpFixture f;
        for (int n = 0; n < 3; ++n)
        {
            f.arp.addNote (60 + n, 100, 0, c.mode, false);
            // Sixteen samples hold just the step at sample 0, so the client logs one direction for
            // each added note.
            f.block (16, 0.25f);
            f.release (60 + n, 0, f.out);
        }
        EXPECT_EQ (f.client.directions, c.expected) << "mode " << c.mode;
    }
}

TEST (Arpeggiator, EmptyListSilencesTheBlockButEndsGatedNotes)
{
    ArpFixture f;
    auto silent = false;
    f.client.makeList = [&] (auto& list, int held)
    {
        if (! silent)
            list.add ({ 0, held });
    };

    // The gate ends these notes at 0.9 * 6000 = 5400 and the next steps are due at 6000. Both lie
    // in the second block, which covers samples 1000 to 6999, so the silent step and the note-offs
    // meet there.
    f.arp.addNote (40, 100, 0, 1, true);
    f.arp.addNote (45, 100, 0, 1, true);
    EXPECT_EQ (positions (f.block (1000, 0.25f, 0.9f), true), (std::vector<int> { 0, 0 }));

    // The next steps fall in a later block; meanwhile the client goes silent.
    silent = true;
    const auto block = f.block (6000, 0.25f, 0.9f);
    EXPECT_TRUE (positions (block, true).empty());
    EXPECT_EQ (positions (block, false).size(), 2u) << "both gated notes still end";
}

TEST (Arpeggiator, StoppingTheArpeggioEndsGatedNotesAtOnce)
{
    ArpFixture f;
    f.client.makeList = [] (auto& list, int held) { list.add ({ 0, held }); };
    f.arp.addNote (60, 100, 0, 1, true);
    f.block (512, 0.25f, 0.5f);

    // By its gate the note would end at sample 3000; a block with running at 0 ends it on its
    // first sample instead.
    const auto stopped = f.block (512, 0.25f, 0.5f, 0);
    EXPECT_EQ (positions (stopped, false), std::vector<int> { 0 });
}

TEST (Arpeggiator, StepLengthsOfNothingNeverHang)
{
    // At 1.0e-9 of a beat a step is 0.000024 samples, so walking through 512 samples would take
    // over twenty million steps. NaN needs its own case because comparisons such as length <= 0
    // are false for it.
    for (const auto length : { 0.0f, -0.25f, 1.0e-9f, std::numeric_limits<float>::quiet_NaN() })
    {
        SCOPED_TRACE (length);
        ArpFixture f;
        f.client.makeList = [] (auto& list, int held) { list.add ({ 0, held }); };
        f.arp.addNote (60, 100, 0, 1, true);
        f.block (512, 0.25f, 0.5f); // one gated note waiting for its note-off

        // With such a length no step is played, and the waiting note-off comes at sample 0 rather
        // than at its gate's end, as when the arpeggio is stopped.
        const auto block = f.block (512, length, 0.5f);
        EXPECT_TRUE (positions (block, true).empty());
        EXPECT_EQ (positions (block, false), std::vector<int> { 0 });
    }
}

TEST (Arpeggiator, ReplacedRecordStillEndsItsNotes)
{
    ArpFixture f;
    f.client.makeList = [] (auto& list, int held) { list.add ({ 0, held + 12 }); };
    f.arp.addNote (60, 100, 0, 0, false);
    f.block (512, 0.25f); // note 72 sounds

    // The same held note is added again while its 72 still sounds. The note-off has to come first
    // in the buffer at sample 200, because in the other order it would cut the new 72 short.
    f.arp.addNote (60, 100, 200, 0, false); // replaces the record
    const auto block = f.block (512, 0.25f);

    ASSERT_EQ (block.getNumEvents(), 2);
    const auto first = block.begin();
    EXPECT_TRUE ((*first).getMessage().isNoteOff()) << "the old note ends before the new one starts";
    EXPECT_EQ ((*first).samplePosition, 200);
}

TEST (Arpeggiator, ShrinkingListContinuesModuloTheNewLength)
{
    ArpFixture f;
    auto size = 4;
    f.client.makeList = [&] (auto& list, int held)
    {
        for (int i = 0; i < size; ++i)
            list.add ({ i, held + i });
    };
    f.arp.addNote (60, 100, 0, 1, true);
    // The extra sample brings the step at 12000 into this block.
    f.block (12001, 0.25f); // entries 0, 1 and 2 played; entry 3 is next
    size = 2;

    std::vector<int> notes;
    for (const auto metadata : f.block (12000, 0.25f))
        if (metadata.getMessage().isNoteOn())
            notes.push_back (metadata.getMessage().getNoteNumber());

    // The next entry would be 3, and 3 modulo the new length 2 is 1, which gives 61; the step
    // after it wraps to entry 0, which gives 60. They fall at samples 18000 and 24000, both inside
    // the second block.
    EXPECT_EQ (notes, (std::vector<int> { 61, 60 }));
}

// Repeating and strummed, two held notes and one, a list that shrinks and
// grows between blocks: a client that gives one entry at a time, and
// lengths only as far as the step needs them, plays what its lists would.
TEST (Arpeggiator, AClientGivingOneEntryAtATimePlaysAsItsListsWould)
{
    for (const auto repeat : { true, false })
        for (const auto twoHeld : { true, false })
        {
            SCOPED_TRACE (std::string (repeat ? "repeat" : "strum") + (twoHeld ? ", two held" : ", one held"));
            // The client comes in twice, once as what the arpeggiator calls and once as the object
            // whose makeList is set; both calls below pass the same object. The list refers to the
            // local size, so it may be asked for only while play runs.
            const auto play = [&] (Arpeggiator::ArpClient& client, TestClient& lists)
            {
                PlaybackTiming timing;
                timing.bpm = 120.0;
                timing.sampleRate = 48000.0;
                Arpeggiator arp { &client, &timing };
                auto size = 5;
                lists.makeList = [&size] (auto& list, int held)
                {
                    for (int i = 0; i < size; ++i)
                        list.add ({ i, held + 2 * i });
                };

                arp.addNote (60, 100, 0, 1, repeat);
                if (twoHeld)
                    arp.addNote (61, 100, 300, 2, repeat);
                juce::MidiBuffer all;
                for (int block = 0; block < 60; ++block)
                {
                    // A step is 3000 samples and twenty blocks are 10240, so at least three steps
                    // fall under each length, and each change of length happens while the notes
                    // are held.
                    size = block < 20 ? 5 : block < 40 ? 2 : 7;
                    juce::MidiBuffer out;
                    arp.process (512, 1, 0, 0.125f, 0.5f, out);
                    all.addEvents (out, 0, -1, block * 512);
                }
                return all;
            };

            TestClient lists;
            EntryClient entries;
            const auto expected = play (lists, lists);
            const auto actual = play (entries, entries);
            ASSERT_GT (expected.getNumEvents(), 6);
            // The sizes are compared first because std::equal takes its length from the first
            // range alone. Comparing raw bytes covers positions, order, notes and velocities
            // together.
            ASSERT_EQ (actual.data.size(), expected.data.size());
            EXPECT_TRUE (std::equal (actual.data.begin(), actual.data.end(), expected.data.begin()));
        }
}

TEST (Arpeggiator, EveryNoteOnIsFollowedByItsNoteOff)
{
    for (int seed = 1; seed <= 40; ++seed)
    {
        SCOPED_TRACE (seed);
        // The seed is fixed for each round, so the trace is enough to repeat a failure.
        juce::Random random (seed);
        ArpFixture f (20.0 + random.nextInt (900), random.nextBool() ? 44100.0 : 96000.0);
        // The list draws from the same generator as the loop below, so a change in how often the
        // arpeggiator asks for it alters all the later random input of that seed.
        f.client.makeList = [&] (auto& list, int held)
        {
            const auto n = random.nextInt (5); // sometimes empty
            for (int i = 0; i < n; ++i)
                list.add ({ i, juce::jlimit (0, 127, held + random.nextInt (25) - 12) });
        };

        Events output;
        juce::int64 start = 0;
        const float lengths[] = { 2.0f, 0.5f, 0.25f, 1.0f / 12.0f, 0.0625f, 0.0f, -1.0f };

        for (int b = 0; b < 300; ++b)
        {
            // At least one sample, because nextInt(n) needs a positive bound; positions drawn from
            // it lie inside the block.
            const auto n = 1 + random.nextInt (2048);
            // Cleared here rather than through block(), which would wipe the note-offs that the
            // releases write before process runs.
            f.out.clear();

            for (int e = random.nextInt (3); --e >= 0;)
            {
                // Twelve possible notes make it common to add one that is already held, and a
                // release may name one that is not.
                const auto note = 36 + random.nextInt (12);
                if (random.nextBool())
                    f.arp.addNote (note, (juce::uint8) (1 + random.nextInt (127)), random.nextInt (n),
                                   random.nextInt (5), random.nextBool());
                else if (random.nextInt (8) == 0)
                    f.releaseAll (random.nextInt (n), f.out);
                else
                    f.release (note, random.nextInt (n), f.out);
            }

            if (random.nextInt (10) == 0)
                f.timing.bpm = 20.0 + random.nextInt (900);

            // Gates reach almost 1.2, so some note-offs come after the next step has begun; one
            // block in six on average runs with the arpeggio stopped.
            f.arp.process (n, random.nextInt (6) != 0 ? 1 : 0, random.nextInt (21) - 10,
                           lengths[random.nextInt (7)], random.nextFloat() * 1.2f, f.out);
            append (output, f.out, start);
            start += n;
        }

        f.out.clear();
        // No process call follows, so releaseAll itself has to end both the strummed notes and the
        // gated ones still waiting.
        f.releaseAll (0, f.out);
        append (output, f.out, start);

        NoteTracker tracker;
        tracker.feed (output);
        EXPECT_TRUE (tracker.allEnded()) << tracker.describeSounding();
    }
}

TEST (Arpeggiator, WarmedUpBlocksDoNotAllocate)
{
    ArpFixture f;
    f.client.keepLog = false;
    f.out.ensureSize (8192);
    // This note and block let the arpeggiator's own storage grow before counting starts.
    f.arp.addNote (60, 100, 0, 3, true);
    f.block (512, 0.25f);

    testing_support::ScopedAllocationGuard counter;
    for (int b = 0; b < 200; ++b)
    {
        f.out.clear();
        // Every twentieth block releases everything and adds one note twice, so release and
        // replacement are counted too, with repeat on and off in turn.
        if (b % 20 == 0)
        {
            f.releaseAll (3, f.out);
            f.arp.addNote (60 + b % 7, 100, 10, 4, b % 40 == 0);
            f.arp.addNote (60 + b % 7, 100, 20, 1, true); // replaces
        }
        // Called directly, since block() returns a copy of the buffer and that copy would
        // allocate.
        f.arp.process (512, 1, 3, 0.0625f, 0.5f, f.out);
    }
    EXPECT_EQ (counter.getCount(), 0u);
}

// Steps of several held notes come out of time order; into a block that
// already holds events they must land exactly where addEvent would put them,
// behind the events at the same sample.
TEST (Arpeggiator, StepsMergeIntoAWrittenBlockAsAddEventWould)
{
    ArpFixture alone, merged;
    // Both arpeggiators get the same notes, so the steps written into the empty buffer are those
    // the other merges.
    for (auto* f : { &alone, &merged })
    {
        f->arp.addNote (48, 100, 0, 1, true);
        f->arp.addNote (60, 90, 250, 2, true);
        f->arp.addNote (72, 80, 125, 1, false);
    }

    juce::MidiBuffer existing;
    // The added notes start at 0, 250 and 125 and step by 3000 samples, all multiples of 125, so
    // in the first block the note-ons fall on samples that already hold an event. There the order
    // of equal positions is tested.
    for (int t = 0; t < 4096; t += 125)
        existing.addEvent (juce::MidiMessage::controllerEvent (1, 7, t % 128), t);

    for (int b = 0; b < 3; ++b)
    {
        const auto steps = alone.block (4096, 0.125f, 0.4f);
        auto expected = existing;
        // addEvents puts an event behind those already at its sample, which makes this buffer the
        // reference for the merge.
        expected.addEvents (steps, 0, -1, 0);

        auto actual = existing;
        merged.arp.process (4096, 1, 0, 0.125f, 0.4f, actual);

        ASSERT_GT (steps.getNumEvents(), 3) << "block " << b;
        EXPECT_EQ (std::vector<juce::uint8> (actual.data.begin(), actual.data.end()),
                   std::vector<juce::uint8> (expected.data.begin(), expected.data.end()))
            << "block " << b;
    }
}
