#include "engine/StageBuffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
std::vector<juce::uint8> bytesOf (const juce::MidiBuffer& midi)
{
    return { midi.data.begin(), midi.data.end() };
}

juce::MidiBuffer blockOf (const std::vector<int>& times, int firstNote)
{
    juce::MidiBuffer midi;
    auto note = firstNote;
    for (auto t : times)
        midi.addEvent (juce::MidiMessage::noteOn (1, note++ % 128, (juce::uint8) 90), t);
    return midi;
}
} // namespace

// Late events land exactly where addEvent would put them one after another:
// behind the block's events at equal times, negative times included, and
// also when there are more of them than the merge finds places for at once.
TEST (StageBuffer, MergeLateLeavesTheBlockAsAddEventWould)
{
    std::vector<int> many;
    for (int i = 0; i < 700; ++i)
        many.push_back ((i * 13) % 400);

    struct Case
    {
        const char* name;
        std::vector<int> block, late;
    };

    const std::vector<Case> cases {
        { "into an empty block", {}, { 3, 3, 9 } },
        { "equal times", { 0, 5, 5, 9 }, { 0, 5, 9, 9 } },
        { "before, between and after", { -4, 10, 20 }, { -9, -4, 15, 30, 30 } },
        { "more than the places", { 0, 100, 200, 300 }, many },
    };

    for (const auto& c : cases)
    {
        auto late = blockOf (c.late, 60);
        auto expected = blockOf (c.block, 20);
        for (const auto metadata : late)
            expected.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition);

        auto actual = blockOf (c.block, 20);
        StageBuffer::mergeLate (actual, late);
        EXPECT_EQ (bytesOf (actual), bytesOf (expected)) << c.name;
    }
}

// A handler reads each short event in place, at its position; a long one
// passes by it unchanged, and a cut one reads its missing bytes as 0 rather
// than whatever follows it in the buffer.
TEST (StageBuffer, HandlersReadEventsInPlace)
{
    const juce::uint8 cutNoteOn[] { 0x91, 64 };
    const juce::uint8 sysex[] { 0xf0, 1, 2, 3, 4, 5, 6, 7, 8, 0xf7 };
    juce::MidiBuffer midi, scratch;
    midi.addEvent (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 90), 3);
    midi.addEvent (cutNoteOn, 2, 7);
    midi.addEvent (sysex, (int) sizeof (sysex), 7);
    midi.addEvent (juce::MidiMessage::aftertouchChange (3, 61, 20), 9);
    auto expected = midi;

    std::vector<std::vector<int>> seen;
    StageBuffer::rewrite (midi, scratch, StageBuffer::LongEvents::pass,
                          [&] (const StageBuffer::Event& e, MidiAppender& out)
                          {
                              seen.push_back ({ e.samplePosition, e.getChannel(), e.getNoteNumber(), e.getVelocity(),
                                                e.isNoteOn(), e.isNoteOff(), e.isAftertouch() });
                              out.add (e.data, e.numBytes, e.samplePosition);
                          });

    const std::vector<std::vector<int>> expectedSeen { { 3, 2, 60, 90, 1, 0, 0 },
                                                       { 7, 2, 64, 0, 0, 1, 0 },
                                                       { 9, 3, 61, 0, 0, 0, 1 } };
    EXPECT_EQ (seen, expectedSeen);
    EXPECT_EQ (bytesOf (midi), bytesOf (expected));
    EXPECT_TRUE (scratch.isEmpty());
}
