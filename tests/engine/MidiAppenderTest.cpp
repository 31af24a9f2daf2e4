/*
 * Holds MidiAppender to the result of juce::MidiBuffer's own calls. Most tests feed the same
 * events to two buffers, expected through addEvent or addEvents and actual through an appender
 * that writes into it, and then compare the raw bytes. Events given to addLater may still be
 * waiting inside the appender, so those tests let it go out of scope before they read the buffer.
 * The last test counts allocations instead.
 */
#include "engine/MidiAppender.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct Event
{
    int time;
    std::vector<juce::uint8> bytes;
    int maxBytes = -1; // -1: all of bytes
};

// { 3, noteOn, 2 } passes 2 of its three bytes, a message cut short; without maxBytes the whole
// vector goes in.
int sizeOf (const Event& e) { return e.maxBytes < 0 ? (int) e.bytes.size() : e.maxBytes; }

// The packed data holds each event's time and length in front of its bytes, so comparing it also
// catches a wrong time, length or order.
std::vector<juce::uint8> bytesOf (const juce::MidiBuffer& midi)
{
    return { midi.data.begin(), midi.data.end() };
}

const std::vector<juce::uint8> noteOn { 0x90, 60, 100 };
const std::vector<juce::uint8> noteOff { 0x80, 60, 0 };
const std::vector<juce::uint8> program { 0xc3, 5, 0x55 }; // two bytes kept
// The message ends at 0xf7, so the 0x90 behind it must not reach the buffer: 11 of the 12 bytes
// are kept.
const std::vector<juce::uint8> sysex { 0xf0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xf7, 0x90 };
const std::vector<juce::uint8> meta { 0xff, 0x51, 3, 7, 0xa1, 0x20 };
const std::vector<juce::uint8> dataByte { 0x40, 1, 2 };
} // namespace

// Whatever comes in and in whatever order, the buffer ends up byte for byte
// as addEvent would have left it.
TEST (MidiAppender, LeavesTheBufferAsAddEventWould)
{
    struct Case
    {
        const char* name;
        std::vector<Event> existing; // added with addEvent first
        std::vector<Event> added;
    };

    // An event goes behind those of the same time and before later ones. In "out of order" the
    // times 10, 2, 10, 5, 12 end up as 2, 5, 10, 10, 12, with the program change after the note-on
    // at 10.
    const std::vector<Case> cases {
        { "in order", {}, { { 0, noteOn }, { 3, noteOff }, { 3, noteOn }, { 511, noteOff } } },
        { "out of order", {}, { { 10, noteOn }, { 2, noteOff }, { 10, program }, { 5, noteOn }, { 12, noteOff } } },
        { "equal times keep their order", {}, { { 4, noteOn }, { 4, noteOff }, { 4, program } } },
        { "negative and zero", {}, { { -3, noteOn }, { 0, noteOff }, { -5, program } } },
        { "after existing events", { { 1, noteOn }, { 8, noteOff } }, { { 8, program }, { 2, noteOn }, { 9, noteOff } } },
        { "long, cut and ignored messages", {},
          { { 1, sysex }, { 2, meta }, { 2, dataByte }, { 3, noteOn, 2 }, { 4, sysex, 5 }, { 5, program } } },
    };

    for (const auto& c : cases)
    {
        juce::MidiBuffer expected, actual;
        for (const auto& e : c.existing)
        {
            expected.addEvent (e.bytes.data(), sizeOf (e), e.time);
            actual.addEvent (e.bytes.data(), sizeOf (e), e.time);
        }

        MidiAppender appender (actual);
        for (const auto& e : c.added)
        {
            expected.addEvent (e.bytes.data(), sizeOf (e), e.time);
            appender.add (e.bytes.data(), sizeOf (e), e.time);
        }
        // The appender is still alive here, so add has to have written its events already and not
        // only when the appender goes.
        EXPECT_EQ (bytesOf (actual), bytesOf (expected)) << c.name;
    }
}

// addLater holds events back and writes them in between: whatever mix of
// add and addLater comes, the result is still addEvent's, also once more
// events wait than the store holds.
TEST (MidiAppender, AddLaterLeavesTheBufferAsAddEventWould)
{
    struct Write
    {
        int time;
        int note;
        bool later;
    };

    struct Case
    {
        const char* name;
        std::vector<int> existing; // times of events added with addEvent first
        std::vector<Write> writes;
    };

    // Steps of three held notes, each in order, the notes one after another.
    std::vector<Write> steps;
    // Note 0 comes at 0, 20 up to 460, then note 1 starts back at 7 and note 2 at 14, so each new
    // run has to be woven in between the steps already given.
    for (int held = 0; held < 3; ++held)
        for (int t = held * 7; t < 480; t += 20)
            steps.push_back ({ t, held, true });

    std::vector<Write> overflow;
    // Times jump about (0, 37, 74 up to 296, then 32), and four writes in five go through
    // addLater, about 2.4 times the store's capacity in all.
    for (int i = 0; i < 3 * MidiAppender::pendingCapacity; ++i)
        overflow.push_back ({ (i * 37) % 301, i % 128, i % 5 != 0 });

    // Events of equal time must keep the order of the calls, whichever way they came: "equal
    // times, both ways" has to give note 4 at time 4, then notes 1, 2, 3, 5 at time 5.
    const std::vector<Case> cases {
        { "later then earlier", {}, { { 50, 1, true }, { 10, 2, true }, { 50, 3, true }, { 10, 4, false }, { 60, 5, false } } },
        { "equal times, both ways", {}, { { 5, 1, true }, { 5, 2, false }, { 5, 3, true }, { 4, 4, true }, { 5, 5, false } } },
        { "at the last event's time while later ones wait", {}, { { 5, 1, false }, { 9, 2, true }, { 5, 3, true }, { 9, 4, false }, { 7, 5, true } } },
        { "behind existing events", { 3, 40 }, { { 20, 1, true }, { 40, 2, true }, { 41, 3, true }, { 2, 4, false }, { 41, 5, false } } },
        { "arpeggio steps", { 0, 100, 200 }, steps },
        { "more waiting than the store holds", {}, overflow },
    };

    for (const auto& c : cases)
    {
        juce::MidiBuffer expected, actual;
        for (auto t : c.existing)
        {
            expected.addEvent (juce::MidiMessage::controllerEvent (1, 7, 1), t);
            actual.addEvent (juce::MidiMessage::controllerEvent (1, 7, 1), t);
        }

        {
            // The scope ends before the comparison, because events still waiting are only sure to
            // be in the buffer once the appender is gone.
            MidiAppender appender (actual);
            for (const auto& w : c.writes)
            {
                const auto message = juce::MidiMessage::noteOn (1, w.note, (juce::uint8) 100);
                expected.addEvent (message, w.time);
                if (w.later)
                    appender.addLater (message, w.time);
                else
                    appender.add (message, w.time);
            }
        }
        EXPECT_EQ (bytesOf (actual), bytesOf (expected)) << c.name;
    }
}

// A stage may write some events itself between the appender's; the appender
// must not put its next event after a later one it did not write.
TEST (MidiAppender, FindsTheEndAgainAfterOtherWriters)
{
    juce::MidiBuffer expected, actual;
    MidiAppender appender (actual);

    appender.add (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 5);
    expected.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 5);
    actual.addEvent (juce::MidiMessage::noteOff (1, 61), 50);
    expected.addEvent (juce::MidiMessage::noteOff (1, 61), 50);
    // The appender's own last event is at 5, but the buffer now ends at 50. Going by its own 5 it
    // would put 20 behind 50.
    appender.add (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 20);
    expected.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 20);
    appender.add (juce::MidiMessage::noteOff (1, 62), 60);
    expected.addEvent (juce::MidiMessage::noteOff (1, 62), 60);

    EXPECT_EQ (bytesOf (actual), bytesOf (expected));
}

TEST (MidiAppender, CopiesAndMergesAsAddEvents)
{
    juce::MidiBuffer first, second;
    for (const auto& [time, note] : { std::pair { -2, 40 }, { 0, 41 }, { 7, 42 }, { 7, 43 }, { 30, 44 } })
        first.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 90), time);
    for (const auto& [time, note] : { std::pair { -1, 70 }, { 7, 71 }, { 8, 72 }, { 40, 73 } })
        second.addEvent (juce::MidiMessage::noteOff (2, note), time);

    // Into an empty buffer the runs are copied whole; behind a later event,
    // or with an event still waiting, they go one by one.
    for (const auto ahead : { -1, 0, 7 })
        for (const auto waiting : { false, true })
        {
            juce::MidiBuffer expected;
            // -1 stands for no event ahead, which leaves the buffer empty; 0 and 7 put a
            // controller event there first.
            if (ahead >= 0)
                expected.addEvent (juce::MidiMessage::controllerEvent (1, 1, 3), ahead);
            auto actual = expected;
            {
                MidiAppender appender (actual);
                if (waiting)
                    appender.addLater (juce::MidiMessage::controllerEvent (1, 2, 3), 8);
                appender.addMerged (first, second);
            }
            // This goes in before the two runs, as addLater came before addMerged, so at time 8
            // the controller event stands ahead of the note-off for 72.
            if (waiting)
                expected.addEvent (juce::MidiMessage::controllerEvent (1, 2, 3), 8);
            // Start 0 with length -1 takes everything from time 0 on, so the events at -2 and -1
            // are left out, and addMerged must skip them too. At time 7, notes 42 and 43 of first
            // come before note 71 of second.
            expected.addEvents (first, 0, -1, 0);
            expected.addEvents (second, 0, -1, 0);
            EXPECT_EQ (bytesOf (actual), bytesOf (expected)) << ahead << " " << waiting;
        }

    juce::MidiBuffer copied, copiedExpected;
    copiedExpected.addEvents (second, 0, -1, 0);
    MidiAppender (copied).addAll (second);
    EXPECT_EQ (bytesOf (copied), bytesOf (copiedExpected));
}

TEST (MidiAppender, AllocatesNothingWithinReservedStorage)
{
    juce::MidiBuffer midi;
    // 200 events of 9 bytes each (4 for the time, 2 for the length, 3 for the message) need 1800
    // bytes, well within 4096. Reserving allocates, so it is done before the guard starts
    // counting.
    midi.ensureSize (4096);
    const testing_support::ScopedAllocationGuard allocations;
    MidiAppender appender (midi);
    for (int i = 0; i < 200; ++i)
        appender.add (juce::MidiMessage::noteOn (1, i % 128, (juce::uint8) 100), i / 2);
    EXPECT_EQ (allocations.getCount(), 0u);
    EXPECT_EQ (midi.getNumEvents(), 200);
}
