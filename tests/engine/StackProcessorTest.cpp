/*
 * Runs small MIDI blocks through a StackProcessor and an AftertouchForwarder and compares what
 * comes out with hand-written lists or with a second forwarder driven another way.
 * StackProcessor::process rewrites the buffer it is given and tells the forwarder which copies
 * each key made; pressure recorded for a key is then turned into aftertouch on those notes by the
 * forwarder's own process call. That call also ends the forwarder's block: pressure is used up,
 * while the notes each key holds carry over. Sample times count from the start of the current
 * block. The randomized tests use fixed seeds, so a failing run and block can be reproduced.
 */
#include "engine/StackProcessor.h"

#include "tests/engine/TimingTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

using namespace timing_test;

namespace
{
// One processor with the forwarder it reports to. Both keep state between calls, so a test that
// sends several blocks through the same fixture also tests what is remembered from one block to
// the next.
struct StackFixture
{
    // Processes the buffer in place and then reads it back, so afterwards midi holds the output
    // and must be cleared before it serves as the next block's input. With noteOnsOnly false the
    // note number of every event is taken, which makes sense only for blocks made of note
    // messages.
    std::vector<int> notesOf (juce::MidiBuffer& midi, int mode, const juce::Array<int>& chord, bool noteOnsOnly = true)
    {
        stack.process (midi, mode, aftertouch, chord);
        std::vector<int> notes;
        for (const auto metadata : midi)
            if (! noteOnsOnly || metadata.getMessage().isNoteOn())
                notes.push_back (metadata.getMessage().getNoteNumber());
        return notes;
    }

    // The note-on is never followed by a note-off, so the key and its copies stay held in this
    // fixture afterwards.
    std::vector<int> stackedNoteOn (int note, int mode, const juce::Array<int>& chord)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 5);
        return notesOf (midi, mode, chord);
    }

    AftertouchForwarder aftertouch;
    StackProcessor stack;
};

// The position in the array matters, not only the pitch: in dMinor the tones D, F, A and C that
// the chord modes below are expected to add stand at indices 0, 2, 4 and 6, with other tones
// between them.
const juce::Array<int> cMajor { 60, 62, 64, 65, 67, 69, 71, 74, 77, 81 };
const juce::Array<int> dMinor { 50, 52, 53, 55, 57, 59, 60, 64, 67, 71 };
} // namespace

TEST (StackProcessor, AddsOctavesAndChordTones)
{
    // The expected list starts with the played note and then gives the copies in output order,
    // which is not always by pitch: mode 6 puts the root above (74) before the root below (50).
    // The chord is held by pointer, so the arrays must outlive the cases.
    struct Case
    {
        int note, mode;
        const juce::Array<int>* chord;
        std::vector<int> expected;
    };
    const juce::Array<int> none;
    // The chord modes follow the key's octave, not the chord's. For key 64 over dMinor the root at
    // or below the key is 62, so the root below is 62 - 12 = 50 and the root above 62 + 12 = 74;
    // the third is 65 + 12 = 77 and the seventh 72 + 12 = 84. Key 61 lies under that D, so its
    // reference root is 50 and the root above is 62. A copy outside 0..127 is left out while the
    // played note stays, and mode 11 adds nothing.
    const Case cases[] = {
        { 60, 0, &none, { 60 } },
        { 60, 1, &none, { 60, 72 } },
        { 60, 2, &none, { 60, 84 } },
        { 60, 3, &none, { 60, 72, 84 } },
        { 110, 3, &none, { 110, 122 } }, // 134 would leave the range
        { 62, 9, &cMajor, { 62, 76 } },  // the third, E, above
        { 64, 4, &dMinor, { 64, 50 } },  // root below
        { 64, 5, &dMinor, { 64, 74 } },  // root above
        { 64, 6, &dMinor, { 64, 74, 50 } },
        { 64, 7, &dMinor, { 64, 50, 57 } }, // root and fifth below
        { 64, 8, &dMinor, { 64, 74, 81 } }, // root and fifth above
        { 64, 9, &dMinor, { 64, 77 } },     // third above
        { 64, 10, &dMinor, { 64, 77, 84 } }, // third and seventh above
        { 61, 5, &dMinor, { 61, 62 } },      // a key below the root counts an octave up
        { 64, 10, &none, { 64, 72, 72 } },   // missing tones count as C
        { 5, 4, &dMinor, { 5 } },            // the root below would be negative
        { 60, 11, &dMinor, { 60 } },
    };

    for (const auto& c : cases)
    {
        // A new fixture for each case keeps the held notes of one case out of the next; several
        // cases strike key 64 again without a note-off between them.
        StackFixture f;
        auto notes = f.stackedNoteOn (c.note, c.mode, *c.chord);
        EXPECT_EQ (notes, c.expected) << "note " << c.note << ", mode " << c.mode;
    }
}

// The copies to end must come from what the note-on produced, not from the settings at the time of
// the note-off.
TEST (StackProcessor, NoteOffEndsTheCopiesItsNoteOnMade)
{
    StackFixture f;
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0);
    EXPECT_EQ (f.notesOf (midi, 8, dMinor), (std::vector<int> { 64, 74, 81 }));

    // Mode and chord change before the key goes up.
    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOff (1, 64), 7);
    // Working the copies out again from mode 1 would give 64 and 76, leaving 74 and 81 sounding.
    EXPECT_EQ (f.notesOf (midi, 1, cMajor, false), (std::vector<int> { 64, 74, 81 }));

    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOff (1, 64), 9); // nothing remembered any more
    EXPECT_EQ (f.notesOf (midi, 1, cMajor, false), (std::vector<int> { 64 }));

    // Stacking switched off while copies sound: they still end.
    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    EXPECT_EQ (f.notesOf (midi, 3, cMajor), (std::vector<int> { 60, 72, 84 }));
    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 3);
    // In mode 0 the new key 62 gets no copies, yet the release of 60 in the same block still has
    // to end the 72 and 84 made under mode 3.
    EXPECT_EQ (f.notesOf (midi, 0, cMajor, false), (std::vector<int> { 62, 60, 72, 84 }));
    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOff (1, 62), 3);
    EXPECT_EQ (f.notesOf (midi, 0, cMajor, false), (std::vector<int> { 62 }));
}

TEST (StackProcessor, PassesOtherEventsAndDropsMalformedOnes)
{
    // Mode 3 stacks and mode 0 does not; running both shows that the filtering of events does not
    // depend on stacking being on.
    for (const auto mode : { 3, 0 })
    {
        SCOPED_TRACE (mode);
        StackFixture f;
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 0);
        // A note-on whose second byte has its top bit set, which no MIDI data byte may have. It is
        // the one event of the three that must be missing from the output.
        const juce::uint8 broken[] = { 0x90, 0x80, 0x40 };
        midi.addEvent (broken, 3, 1);
        const juce::uint8 sysex[] = { 0xf0, 0x7d, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xf7 };
        midi.addEvent (sysex, (int) sizeof (sysex), 2);
        f.stack.process (midi, mode, f.aftertouch, {});
        // This has to stop the test on failure, because the next lines dereference the first and
        // second events.
        ASSERT_EQ (midi.getNumEvents(), 2);
        EXPECT_TRUE ((*midi.begin()).getMessage().isController());
        EXPECT_TRUE ((*std::next (midi.begin())).getMessage().isSysEx());
    }
}

// The plain-stream test agrees with a channel message's own length (JUCE's)
// for every status byte and stored length.
TEST (StackProcessor, APlainEventIsAChannelMessageOfItsOwnLength)
{
    // The loops cover every status byte with lengths 1 to 3 and a valid and an invalid second
    // byte. Status 0xC0, for example, has a length of 2, so it counts as plain with 2 bytes and
    // second byte 0x40, but not with 3 bytes, nor with 0x80 as its second byte.
    for (int status = 0; status < 256; ++status)
        for (int numBytes = 1; numBytes <= 3; ++numBytes)
            for (const auto second : { 0x40, 0x80 })
            {
                // The array has three bytes whatever length is passed, so the bytes beyond
                // numBytes are still readable and must not change the answer for a shorter event.
                const juce::uint8 data[] { (juce::uint8) status, (juce::uint8) second, 0x40 };
                const auto expected = status >= 0x80 && status < 0xf0 && second < 0x80
                                      && juce::MidiMessage::getMessageLengthFromFirstByte ((juce::uint8) status) == numBytes;
                EXPECT_EQ (StackProcessor::isPlainChannelEvent (data, numBytes), expected)
                    << "status " << status << ", " << numBytes << " bytes, second " << second;
            }
}

TEST (StackProcessor, ALongBlockKeepsEveryRecordInPlace)
{
    // Three records per note-on, far more than one run of the writer holds,
    // with a long event between them.
    StackFixture f;
    juce::MidiBuffer midi;
    std::vector<std::pair<int, int>> expected; // (time, note); -1 for the sysex
    for (int i = 0; i < 120; ++i)
    {
        // Notes run from 20 to 79, so the copy two octaves up reaches 103 at most and none is lost
        // at the top of the range. From i = 60 on the keys repeat without having been released,
        // and each strike must still give exactly its three note-ons.
        const auto note = 20 + i % 60;
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 90), i);
        for (const auto n : { note, note + 12, note + 24 })
            expected.emplace_back (i, n);
        if (i == 70)
        {
            // Added after the note-on of the same sample, so it has to come out behind that note's
            // copies and ahead of the events at sample 71.
            const juce::uint8 sysex[] = { 0xf0, 0x7d, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xf7 };
            midi.addEvent (sysex, (int) sizeof (sysex), i);
            expected.emplace_back (i, -1);
        }
    }

    f.stack.process (midi, 3, f.aftertouch, {});
    std::vector<std::pair<int, int>> actual;
    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();
        actual.emplace_back (metadata.samplePosition, message.isSysEx() ? -1 : message.getNoteNumber());
        // The copies must carry the velocity of the note they were made from.
        if (! message.isSysEx())
            EXPECT_EQ (message.getVelocity(), 90);
    }
    EXPECT_EQ (actual, expected);
}

// Mode and chord change at random in each block while keys are held, so note-offs regularly arrive
// under other settings than their note-ons. All output goes into one list, and the tracker then
// looks for notes left sounding.
TEST (StackProcessor, EveryNoteOnIsFollowedByItsNoteOff)
{
    juce::Random random (11);
    StackFixture f;
    Events output;
    RandomKeys keys (0, 128);
    juce::Array<int> chord;

    for (int b = 0; b < 500; ++b)
    {
        juce::MidiBuffer midi;
        keys.play (random, midi, 100, 4);

        chord.clearQuick();
        // Draws a chord of 0 to 10 tones, so incomplete and empty chords are covered too.
        for (int i = random.nextInt (11); --i >= 0;)
            chord.add (random.nextInt (128));

        f.stack.process (midi, random.nextInt (12), f.aftertouch, chord);
        // Each block is 100 samples long; adding b * 100 turns block times into one running time
        // line, and the final release block follows at 50000.
        append (output, midi, b * 100);
    }

    juce::MidiBuffer last;
    keys.releaseAll (last);
    // Mode 0 makes no copies, so those still sounding here can end only through what the processor
    // remembered.
    f.stack.process (last, 0, f.aftertouch, chord);
    append (output, last, 500 * 100);

    NoteTracker tracker;
    tracker.feed (output);
    EXPECT_TRUE (tracker.allEnded()) << tracker.describeSounding();
}

TEST (StackProcessor, WarmedUpBlocksDoNotAllocate)
{
    StackFixture f;
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    // The buffer is sized and one block is processed before the guard exists, so storage set up on
    // first use is not counted.
    f.stack.process (midi, 0, f.aftertouch, dMinor);

    testing_support::ScopedAllocationGuard counter;
    for (int b = 0; b < 200; ++b)
    {
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 40 + b % 30, (juce::uint8) 100), 0);
        // Releases the key struck 15 blocks earlier: block 15 strikes 55 and releases 40 from
        // block 0. Several keys are therefore held at once and are released under another mode
        // than they were struck in; the first 15 note-offs meet keys that were not down.
        midi.addEvent (juce::MidiMessage::noteOff (1, 40 + (b + 15) % 30), 3);
        f.stack.process (midi, b % 11, f.aftertouch, dMinor);
        // Ends the forwarder's block as well, so its bookkeeping for the copies is part of the
        // measured work.
        f.aftertouch.process (1, midi);
    }
    EXPECT_EQ (counter.getCount(), 0u);
}

//==============================================================================
namespace
{
juce::MidiMessage pressure (int note, int value) { return juce::MidiMessage::aftertouchChange (1, note, value); }

// Ends the forwarder's block and returns what it wrote, so a second call without new pressure
// gives an empty list. The pairs leave out the pressure value; a test that cares about it has to
// read the buffer itself.
std::vector<std::pair<int, int>> forwarded (AftertouchForwarder& forwarder, int channel = 1)
{
    juce::MidiBuffer out;
    forwarder.process (channel, out);
    std::vector<std::pair<int, int>> result; // (sample, note)
    for (const auto metadata : out)
    {
        const auto m = metadata.getMessage();
        EXPECT_TRUE (m.isAftertouch());
        EXPECT_EQ (m.getChannel(), channel);
        result.push_back ({ metadata.samplePosition, m.getNoteNumber() });
    }
    return result;
}

using Forwarded = std::vector<std::pair<int, int>>;

// The randomized comparisons below give both forwarders the same pressure:
// on a random key of 40..45 at a random time,
void recordRandomPressure (juce::Random& random, AftertouchForwarder& a, AftertouchForwarder& b)
{
    // The three numbers are drawn once, before either call, so both forwarders get the same ones
    // and the random sequence advances equally for each run.
    const auto key = 40 + random.nextInt (6), at = random.nextInt (512), value = random.nextInt (128);
    a.recordPressure (key, value, at);
    b.recordPressure (key, value, at);
}

// or on all of them, late in the block.
void recordPressureOnEveryKey (int value, AftertouchForwarder& a, AftertouchForwarder& b)
{
    // Recorded after the block's changes but stamped with sample 3, so the forwarder has to answer
    // with what each key held at that sample, not with what it holds at the end of the block.
    for (int key = 40; key < 46; ++key)
    {
        a.recordPressure (key, value, 3);
        b.recordPressure (key, value, 3);
    }
}
} // namespace

// The pressure arrives on channel 1 but must leave on channel 3, the one passed to process.
TEST (AftertouchForwarder, PressureReachesEveryNoteTheKeyGenerated)
{
    AftertouchForwarder f;
    f.clearGenerated (48, 10);
    for (auto note : { 60, 64, 67 })
        f.recordGenerated (48, 10, { note, 1, 8 });
    f.recordPressure (pressure (48, 70), 20);
    f.recordPressure (pressure (50, 70), 20); // a key that generated nothing

    EXPECT_EQ (forwarded (f, 3), (Forwarded { { 20, 60 }, { 20, 64 }, { 20, 67 } }));
}

TEST (AftertouchForwarder, OnlyThisBlocksPressureReachesNotesAcrossTheRange)
{
    AftertouchForwarder f;
    f.recordPressure (pressure (50, 70), 20); // no history yet: dropped with the block
    // Recorded out of order on purpose: the output lists a key's notes from low to high. The notes
    // include both ends of the MIDI range and the neighbours 63 and 64.
    for (auto note : { 127, 0, 64, 63 })
        f.recordGenerated (100, 5, { note, 1, 8 });
    f.recordPressure (pressure (100, 70), 30);
    EXPECT_EQ (forwarded (f), (Forwarded { { 30, 0 }, { 30, 63 }, { 30, 64 }, { 30, 127 } }));

    f.recordGenerated (50, 0, { 70, 1, 8 });
    f.recordPressure (pressure (50, 71), 5);
    f.recordPressure (pressure (100, 72), 2);
    // The pressure recorded second has the earlier time and comes out first. Key 50's pressure
    // from the first block would have shown up here as { 20, 70 } had it been kept.
    EXPECT_EQ (forwarded (f), (Forwarded { { 2, 0 }, { 2, 63 }, { 2, 64 }, { 2, 127 }, { 5, 70 } }));
    EXPECT_TRUE (forwarded (f).empty()); // a block without pressure forwards nothing
}

TEST (AftertouchForwarder, FollowsAStrumAndCarriesOverBlocks)
{
    AftertouchForwarder f;
    f.clearGenerated (48, 0);
    f.recordGenerated (48, 100, { 60, 1, 8 });
    f.recordPressure (pressure (48, 50), 150);
    f.recordGenerated (48, 200, { 64, 1, 8 });
    f.recordPressure (pressure (48, 55), 250);
    f.recordPressure (pressure (48, 40), 50); // before anything was generated

    // Each pressure reaches only the notes generated up to its own time: none at 50, note 60 at
    // 150, both notes at 250.
    EXPECT_EQ (forwarded (f), (Forwarded { { 150, 60 }, { 250, 60 }, { 250, 64 } }));

    // The next block starts from where this one ended.
    f.recordPressure (pressure (48, 60), 0);
    // Note 64 was generated at sample 200 of the previous block, yet it counts as held from sample
    // 0 of this one.
    EXPECT_EQ (forwarded (f), (Forwarded { { 0, 60 }, { 0, 64 } }));
}

// A generated note belongs to one key at a time, and the change of owner has its own time. Key 48
// still reaches 64 at sample 50, but at 150 it reaches only 60, and 64 answers to key 50.
TEST (AftertouchForwarder, ANoteTakenOverByAnotherKeyFollowsThatKey)
{
    AftertouchForwarder f;
    f.recordGenerated (48, 0, { 60, 1, 8 });
    f.recordGenerated (48, 0, { 64, 1, 8 });
    f.recordGenerated (50, 100, { 64, 1, 8 }); // 64 now belongs to key 50
    f.recordPressure (pressure (48, 30), 50);
    f.recordPressure (pressure (48, 31), 150);
    f.recordPressure (pressure (50, 32), 150);

    EXPECT_EQ (forwarded (f), (Forwarded { { 50, 60 }, { 50, 64 }, { 150, 60 }, { 150, 64 } }));
}

TEST (AftertouchForwarder, ANoteHandedOnOverBlocksFollowsItsLatestKey)
{
    AftertouchForwarder f;
    f.recordGenerated (48, 0, { 64, 1, 8 });
    f.recordGenerated (48, 0, { 67, 1, 8 });
    // Besides checking the output, this call ends the block, so the takeover below concerns notes
    // carried over from an earlier one.
    EXPECT_TRUE (forwarded (f).empty());

    f.recordGenerated (50, 10, { 64, 1, 8 });
    f.recordPressure (pressure (48, 30), 20);
    f.recordPressure (pressure (50, 31), 20);
    // At equal times the notes follow the order of the pressures, 48's note before 50's, and not
    // the order of pitch.
    EXPECT_EQ (forwarded (f), (Forwarded { { 20, 67 }, { 20, 64 } }));

    // Back to the first key, then the second key's only note moves on again.
    f.recordGenerated (48, 0, { 64, 1, 8 });
    f.recordGenerated (52, 5, { 67, 1, 8 });
    f.recordPressure (pressure (48, 32), 10);
    f.recordPressure (pressure (50, 33), 10);
    f.recordPressure (pressure (52, 34), 10);
    // Key 48 has 64 back and has lost 67 to key 52; key 50 is left with nothing, so its pressure
    // produces no event.
    EXPECT_EQ (forwarded (f), (Forwarded { { 10, 64 }, { 10, 67 } }));

    f.recordPressure (pressure (50, 35), 0);
    f.recordPressure (pressure (48, 36), 0);
    EXPECT_EQ (forwarded (f), (Forwarded { { 0, 64 } }));
}

TEST (AftertouchForwarder, MergesAfterTheBlocksEventsAtTheSameTime)
{
    AftertouchForwarder f;
    f.recordGenerated (50, 0, { 70, 1, 8 });
    f.recordGenerated (48, 0, { 60, 1, 8 });
    f.recordGenerated (48, 0, { 64, 1, 8 });
    f.recordPressure (pressure (48, 30), 20);
    f.recordPressure (pressure (48, 31), 40);
    f.recordPressure (pressure (50, 32), 10);
    f.recordPressure (pressure (50, 33), 20);

    juce::MidiBuffer out;
    out.addEvent (juce::MidiMessage::controllerEvent (1, 1, 0), 10);
    out.addEvent (juce::MidiMessage::controllerEvent (1, 2, 0), 20);
    out.addEvent (juce::MidiMessage::controllerEvent (1, 3, 0), 30);
    f.process (2, out);

    std::vector<std::string> events;
    for (const auto metadata : out)
    {
        const auto m = metadata.getMessage();
        // Writes each event as text, such as "20 at 64=30 ch2" or "20 cc 2", so one comparison
        // covers time, kind, note, value and channel together with the order.
        events.push_back (std::to_string (metadata.samplePosition)
                          + (m.isAftertouch() ? " at " + std::to_string (m.getNoteNumber()) + "=" + std::to_string (m.getAfterTouchValue())
                                                    + " ch" + std::to_string (m.getChannel())
                                              : " cc " + std::to_string (m.getControllerNumber())));
    }
    EXPECT_EQ (events, (std::vector<std::string> { "10 cc 1", "10 at 70=32 ch2", "20 cc 2", "20 at 60=30 ch2", "20 at 64=30 ch2",
                                                   "20 at 70=33 ch2", "30 cc 3", "40 at 60=31 ch2", "40 at 64=31 ch2" }));
}

TEST (AftertouchForwarder, ANewTriggerForgetsTheOldNotes)
{
    AftertouchForwarder f;
    f.recordGenerated (48, 0, { 60, 1, 8 });
    // The clear and the new note share sample 100, so the call order decides: the clear comes
    // first and takes 60 away, and the note recorded after it stays.
    f.clearGenerated (48, 100);
    f.recordGenerated (48, 100, { 62, 1, 8 });
    f.recordPressure (pressure (48, 30), 120);

    EXPECT_EQ (forwarded (f), (Forwarded { { 120, 62 } }));
}

// Blocks without pressure only follow each key's latest notes; a block with
// pressure keeps the whole history. Both must leave the same state: a
// forwarder that gets pressure (on a key that never plays) ahead of every
// block forwards exactly what one without it does, over random changes out
// of time order, keys taking notes from each other and blocks with more
// changes than the log holds.
TEST (AftertouchForwarder, BlocksWithoutPressureLeaveTheSameStateAsBlocksWithIt)
{
    juce::Random random (2604);
    for (int run = 0; run < 20; ++run)
    {
        AftertouchForwarder plain, full;
        for (int block = 0; block < 40; ++block)
        {
            // Key 127 lies outside the keys 40 to 45 used below and generates nothing, so this
            // pressure makes the forwarder keep its history without adding any output.
            full.recordPressure (pressure (127, 1), 0);
            const auto withPressure = random.nextInt (3) == 0;
            const auto numChanges = block == 20 ? 700 : random.nextInt (24);
            for (int i = 0; i < numChanges; ++i)
            {
                const auto key = 40 + random.nextInt (6);
                const auto at = random.nextInt (512);
                if (random.nextInt (5) == 0)
                {
                    plain.clearGenerated (key, at);
                    full.clearGenerated (key, at);
                }
                else
                {
                    // Six keys share only ten notes, so keys take notes from each other often.
                    const SoundingNote note { 60 + random.nextInt (10), 1, 8 };
                    plain.recordGenerated (key, at, note);
                    full.recordGenerated (key, at, note);
                }
                if (withPressure && random.nextInt (4) == 0)
                    recordRandomPressure (random, plain, full);
            }
            if (random.nextBool())
                recordPressureOnEveryKey (block, plain, full);
            // Both calls also end the block for their forwarder. The state carries over, so the
            // first mismatch has to stop the test: later blocks would only repeat it.
            ASSERT_EQ (forwarded (plain), forwarded (full)) << "run " << run << ", block " << block;
        }
    }
}

// A chord recorded at once must leave what its notes recorded one by one
// leave: keys taking notes from each other and from themselves, chords
// before a key's latest change, pressure on and off, and blocks whose chords
// overflow the log.
TEST (AftertouchForwarder, AChordRecordedAtOnceMatchesItsNotesOneByOne)
{
    juce::Random random (3011);
    for (int run = 0; run < 20; ++run)
    {
        AftertouchForwarder single, chord;
        for (int block = 0; block < 40; ++block)
        {
            const auto withPressure = random.nextInt (3) == 0;
            const auto numChords = block == 20 ? 200 : random.nextInt (8);
            for (int i = 0; i < numChords; ++i)
            {
                const auto key = 40 + random.nextInt (6);
                const auto at = random.nextInt (512);
                if (random.nextInt (4) == 0)
                {
                    single.clearGenerated (key, at);
                    chord.clearGenerated (key, at);
                }
                std::array<SoundingNote, 5> notes;
                std::array<bool, 128> used {};
                auto count = 0;
                // Draws up to five notes but keeps each pitch once, so a chord passed on has no
                // duplicates: draws of 60, 63 and 60 give a count of 2. The count can also be 0,
                // and then the chord call must change nothing, just as the skipped loop does for
                // the other forwarder.
                for (int t = random.nextInt (6); --t >= 0;)
                    if (const auto n = 58 + random.nextInt (12); ! used[(size_t) n])
                    {
                        used[(size_t) n] = true;
                        notes[(size_t) count++] = { n, 1, 8 };
                    }
                for (int t = 0; t < count; ++t)
                    single.recordGenerated (key, at, notes[(size_t) t]);
                chord.recordGeneratedChord (key, at, notes.data(), count);
                if (withPressure && random.nextInt (3) == 0)
                    recordRandomPressure (random, single, chord);
            }
            if (random.nextBool())
                recordPressureOnEveryKey (block, single, chord);
            ASSERT_EQ (forwarded (single), forwarded (chord)) << "run " << run << ", block " << block;
        }
    }
}

// A key's own note replacing what it generated must leave what a clear and
// a record at its sample leave: amid other keys' notes and clears, before
// and after the key's latest change, with pressure on and off, and in a
// block whose changes overflow the log.
TEST (AftertouchForwarder, AReplacedNoteMatchesAClearAndARecord)
{
    juce::Random random (4127);
    for (int run = 0; run < 20; ++run)
    {
        AftertouchForwarder pair, replaced;
        for (int block = 0; block < 40; ++block)
        {
            const auto withPressure = random.nextInt (3) == 0;
            const auto numChanges = block == 20 ? 700 : random.nextInt (24);
            for (int i = 0; i < numChanges; ++i)
            {
                const auto key = 40 + random.nextInt (6);
                const auto at = random.nextInt (512);
                const SoundingNote note { 60 + random.nextInt (10), 1, 8 };
                switch (random.nextInt (4))
                {
                    case 0:
                        pair.clearGenerated (key, at);
                        replaced.clearGenerated (key, at);
                        break;
                    case 1:
                        pair.recordGenerated (key, at, note);
                        replaced.recordGenerated (key, at, note);
                        break;
                    // Covers two of the four draws, so about half of the changes are replacements.
                    // The clear must come before the record, since both carry the same time and
                    // the reverse order would remove the new note.
                    default:
                        pair.clearGenerated (key, at);
                        pair.recordGenerated (key, at, note);
                        replaced.replaceGenerated (key, at, note);
                        break;
                }
                if (withPressure && random.nextInt (4) == 0)
                    recordRandomPressure (random, pair, replaced);
            }
            if (random.nextBool())
                recordPressureOnEveryKey (block, pair, replaced);
            ASSERT_EQ (forwarded (pair), forwarded (replaced)) << "run " << run << ", block " << block;
        }
    }
}

// Blocks without pressure settle only the changed keys' words: keys from
// every word must each end a block where the next one starts.
TEST (AftertouchForwarder, KeysOfEveryWordSettleBetweenBlocks)
{
    AftertouchForwarder f;
    // One key from each quarter of the range 0 to 127; they generate the notes 60, 61, 62 and 63
    // in this order.
    const int keys[] { 5, 40, 70, 120 };
    for (int i = 0; i < 4; ++i)
        f.recordGenerated (keys[i], 10, { 60 + i, 1, 8 });
    EXPECT_TRUE (forwarded (f).empty());

    f.clearGenerated (5, 0);                  // holds nothing from here on
    f.recordGenerated (120, 0, { 61, 1, 8 }); // taken from key 40
    EXPECT_TRUE (forwarded (f).empty());

    for (const auto key : keys)
        f.recordPressure (key, 50, 0);
    // Key 5 was cleared and key 40 lost its only note, so neither adds anything. Key 70 still has
    // 62, and key 120 has the 61 it took as well as its own 63.
    EXPECT_EQ (forwarded (f), (Forwarded { { 0, 62 }, { 0, 61 }, { 0, 63 } }));
}

// Checks the link between the two classes: the processor itself must have reported the copies, as
// nothing is recorded by hand here. Only 72 and 84 are expected, so the played note 60 does not
// count as generated by its own key.
TEST (StackProcessor, StackedCopiesReceiveTheirNotesPressure)
{
    StackFixture f;
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    f.stack.process (midi, 3, f.aftertouch, {});
    f.aftertouch.recordPressure (pressure (60, 90), 10);

    EXPECT_EQ (forwarded (f.aftertouch), (Forwarded { { 10, 72 }, { 10, 84 } }));
}
