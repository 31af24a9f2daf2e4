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
