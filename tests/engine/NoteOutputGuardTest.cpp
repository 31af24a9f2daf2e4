/*
 * Checks that NoteOutputGuard rewrites a block so that a note struck again is ended first and
 * released only once. Blocks are written as short texts, turned into a MidiBuffer, processed in
 * place and turned back into texts for comparison. A guard remembers sounding notes from one block
 * to the next, so the order of the process calls matters, and endAll shows what it still holds.
 * The second test compares two guards run in turn with the same two run in a single walk.
 */
#include "engine/NoteOutputGuard.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
// "5 on 60", "5 off 60", "5 cc 7", "5 sysex"
using Events = std::vector<std::string>;

juce::MidiBuffer toBuffer (const Events& events)
{
    juce::MidiBuffer midi;
    for (const auto& e : events)
    {
        const auto tokens = juce::StringArray::fromTokens (juce::String (e), false);
        const auto t = tokens[0].getIntValue();
        // "5 sysex" has no third token; StringArray then gives an empty string and n is 0, which
        // the sysex branch doesn't use.
        const auto n = tokens[2].getIntValue();
        if (tokens[1] == "on")
            midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), t);
        else if (tokens[1] == "off")
            midi.addEvent (juce::MidiMessage::noteOff (1, n), t);
        else if (tokens[1] == "cc")
            midi.addEvent (juce::MidiMessage::controllerEvent (1, n, 1), t);
        else
        {
            const juce::uint8 sysex[] = { 0xf0, 0x7d, 1, 2, 3, 4, 5, 6, 7, 0xf7 };
            midi.addEvent (sysex, (int) sizeof (sysex), t);
        }
    }
    return midi;
}

// Velocities, controller values and sysex bytes are left out, so a comparison covers only time,
// kind, number and order.
Events describe (const juce::MidiBuffer& midi)
{
    Events result;
    for (const auto metadata : midi)
    {
        const auto m = metadata.getMessage();
        const auto t = std::to_string (metadata.samplePosition);
        if (m.isNoteOn())
            result.push_back (t + " on " + std::to_string (m.getNoteNumber()));
        else if (m.isNoteOff())
            result.push_back (t + " off " + std::to_string (m.getNoteNumber()));
        else if (m.isController())
            result.push_back (t + " cc " + std::to_string (m.getControllerNumber()));
        else
            result.push_back (t + " sysex");
    }
    return result;
}
} // namespace

TEST (NoteOutputGuard, EndsRestruckNotesOnceAndKeepsTheRestOfTheBlock)
{
    struct Case
    {
        const char* name;
        Events before, block, expected, endedAfter;
    };
    // In "struck twice in the block" note 60 is struck at 1 and 5. A note-off goes in at 5 ahead
    // of the second strike, the release at 6 is dropped because one strike is still open, and the
    // one at 8 ends the note.
    const Case cases[] = {
        { "nothing to change", {}, { "0 cc 7", "1 on 60", "2 sysex", "4 off 60" }, { "0 cc 7", "1 on 60", "2 sysex", "4 off 60" }, {} },
        { "struck twice in the block",
          {},
          { "0 cc 7", "1 on 60", "2 on 62", "5 on 60", "6 off 60", "8 off 60", "9 off 62" },
          { "0 cc 7", "1 on 60", "2 on 62", "5 off 60", "5 on 60", "8 off 60", "9 off 62" },
          {} },
        { "struck again a block later", { "3 on 60" }, { "0 cc 1", "3 on 60", "4 off 60", "6 off 60" },
          { "0 cc 1", "3 off 60", "3 on 60", "6 off 60" },
          {} },
        { "long events around a strike", {}, { "0 sysex", "1 on 60", "1 on 60", "2 sysex", "3 off 60", "3 off 60" },
          { "0 sysex", "1 on 60", "1 off 60", "1 on 60", "2 sysex", "3 off 60" },
          {} },
        { "a note-off without its note-on", {}, { "0 on 61", "1 off 70", "2 cc 1" }, { "0 on 61", "2 cc 1" }, { "0 off 61" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        NoteOutputGuard guard { 4096 };
        auto before = toBuffer (c.before);
        // Only the guard's memory matters here: a note left sounding by this block counts as
        // struck when the next one starts.
        guard.process (before);
        auto midi = toBuffer (c.block);
        guard.process (midi);
        EXPECT_EQ (describe (midi), c.expected);

        juce::MidiBuffer rest;
        // Writes a note-off at time 0 for a note still sounding; only the last case leaves one,
        // note 61.
        guard.endAll (rest, 0);
        EXPECT_EQ (describe (rest), c.endedAfter);
    }
}

TEST (NoteOutputGuard, TwoChainedInOneWalkPlayAsTheTwoInTurn)
{
    // Blocks of strikes and releases of a few notes, the second guard having
    // counted strikes of its own first (as a stack between the two gives it).
    juce::Random random (26);
    NoteOutputGuard first { 4096 }, second { 4096 }, chainedFirst { 4096 }, chainedSecond { 4096 };
    // Gives both second guards one open strike of 60 and two of 62. The copy is taken first
    // because process changes its buffer.
    auto ahead = toBuffer ({ "0 on 60", "0 on 62", "1 on 62" });
    auto aheadCopy = ahead;
    second.process (ahead);
    chainedSecond.process (aheadCopy);

    for (int block = 0; block < 200; ++block)
    {
        Events events;
        // Six events share the times 0, 1 and 2 and the notes 60 to 62, so strikes and releases of
        // one note often meet.
        for (int i = 0; i < 6; ++i)
            events.push_back (std::to_string (i / 2) + (random.nextBool() ? " on " : " off ") + std::to_string (60 + random.nextInt (3)));
        if (block % 5 == 0)
            events.push_back ("7 sysex");

        auto inTurn = toBuffer (events);
        first.process (inTurn);
        second.process (inTurn);

        auto chained = toBuffer (events);
        int visited = 0;
        NoteOutputGuard::processChained (chainedFirst, chainedSecond, chained, [&visited] (const juce::uint8*, int) { ++visited; });
        // Stops at the first block that differs, since the guards' memories could differ from
        // there on.
        ASSERT_EQ (describe (chained), describe (inTurn)) << "block " << block;
        // The callback runs once for each event that came in, 6 or 7, however many note-offs the
        // guards add or drop.
        EXPECT_EQ (visited, (int) events.size());
    }

    // Equal blocks could still hide different memories, so the notes left sounding in each pair
    // are compared too.
    for (const auto& [alone, chainedOne] : { std::pair { &first, &chainedFirst }, std::pair { &second, &chainedSecond } })
    {
        juce::MidiBuffer ended, chainedEnded;
        alone->endAll (ended, 0);
        chainedOne->endAll (chainedEnded, 0);
        EXPECT_EQ (describe (chainedEnded), describe (ended));
    }
}
