#include "core/KeyboardStateRelay.h"

#include <gtest/gtest.h>

namespace
{
struct Relay
{
    juce::MidiKeyboardState chords, melody, output;
    juce::MidiMessageCollector collector;
    KeyboardStateRelay relay { { &chords, &melody }, output, collector };

    void queue (juce::uint8 status, juce::uint8 note)
    {
        const juce::uint8 bytes[] = { status, note, (juce::uint8) (status >= 0x90 ? 100 : 0) };
        relay.queueInput (0, bytes);
    }
};
} // namespace

// The audio side fills the ring ahead of the message thread: a block that
// fills it loses only what comes after the last free slot, and the slots
// are used again, in order, once the message thread has read them.
TEST (KeyboardStateRelay, AFullRingDropsTheNewestAndGoesOnInOrderAfterItWraps)
{
    Relay r;
    for (int i = 0; i < KeyboardStateRelay::capacity - 2; ++i)
        r.queue (i % 2 == 0 ? 0x90 : 0x80, 40);
    r.queue (0x90, 41); // the last two slots
    r.queue (0x90, 42);
    r.queue (0x90, 43); // no room
    r.relay.publishBlock();
    EXPECT_EQ (r.relay.getNumDropped(), 1);

    r.relay.applyPending();
    EXPECT_FALSE (r.chords.isNoteOn (1, 40));
    EXPECT_TRUE (r.chords.isNoteOn (1, 41));
    EXPECT_TRUE (r.chords.isNoteOn (1, 42));
    EXPECT_FALSE (r.chords.isNoteOn (1, 43));

    // Written past the wrap: nothing waits until the block publishes it.
    r.queue (0x80, 41);
    r.queue (0x90, 44);
    r.relay.applyPending();
    EXPECT_TRUE (r.chords.isNoteOn (1, 41));
    r.relay.publishBlock();
    r.relay.applyPending();
    EXPECT_FALSE (r.chords.isNoteOn (1, 41));
    EXPECT_TRUE (r.chords.isNoteOn (1, 44));
    EXPECT_EQ (r.relay.getNumDropped(), 1);
}

// A key the message thread presses on an input state reaches that stream
// once, and only that stream.
TEST (KeyboardStateRelay, AKeyPressedOnAStateIsTakenOnceByItsStream)
{
    Relay r;
    r.melody.noteOn (1, 64, 1.0f);
    EXPECT_FALSE (r.relay.hasStateEvents (0));
    ASSERT_TRUE (r.relay.hasStateEvents (1));

    std::vector<std::array<int, 3>> taken;
    for (int round = 0; round < 2; ++round)
        r.relay.takeStateEvents (1, [&] (juce::uint8 s, juce::uint8 n, juce::uint8 v) { taken.push_back ({ s, n, v }); });
    EXPECT_EQ (taken, (std::vector<std::array<int, 3>> { { 0x90, 64, 127 } }));
    EXPECT_FALSE (r.relay.hasStateEvents (1));
}
