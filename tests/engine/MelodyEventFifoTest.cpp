/*
 * Checks how MelodyEvent packs MIDI messages and how the ring holding them rounds its size, keeps
 * order and makes room when full. The tests push events built from raw bytes, then read the ring
 * back as signed note numbers and compare them with what should be left. Reading removes nothing,
 * so a test can look again after each push.
 */
#include "engine/MelodyEventFifo.h"

#include <gtest/gtest.h>

namespace
{
MelodyEvent event (int kind, int note, int position = 0)
{
    // The low four bits stay 0, which is channel 1; a kind that is neither noteOn nor pressure
    // becomes a note-off.
    const juce::uint8 status = kind == MelodyEvent::noteOn ? 0x90 : kind == MelodyEvent::pressure ? 0xa0 : 0x80;
    const juce::uint8 bytes[] { status, (juce::uint8) note, 100 };
    return MelodyEvent::fromBytes (bytes, 3, position);
}

std::vector<int> notesOf (MelodyEventFifo& fifo)
{
    std::vector<int> notes;
    // Returning false keeps the event, so this walk only reads. Note 60 gives -60 for a note-off,
    // but plain 60 for pressure as well as for a note-on.
    fifo.removeIf ([&] (const MelodyEvent& e) { notes.push_back (e.kind() == MelodyEvent::noteOff ? -e.note() : e.note()); return false; });
    return notes;
}
} // namespace

TEST (MelodyEventFifo, ConvertsMessagesBothWays)
{
    // in and out differ where packing loses something: a note-on with velocity 0 turns into a
    // note-off, release velocity 40 comes back as 0, and controller 7 comes back as a note-off for
    // note 7.
    struct Case { juce::MidiMessage in; int kind, value; juce::MidiMessage out; };
    const Case cases[] = {
        { juce::MidiMessage::noteOn (3, 64, (juce::uint8) 90), MelodyEvent::noteOn, 90, juce::MidiMessage::noteOn (3, 64, (juce::uint8) 90) },
        { juce::MidiMessage::noteOn (3, 64, (juce::uint8) 0), MelodyEvent::noteOff, 0, juce::MidiMessage::noteOff (3, 64, (juce::uint8) 0) },
        { juce::MidiMessage::noteOff (16, 61, (juce::uint8) 40), MelodyEvent::noteOff, 0, juce::MidiMessage::noteOff (16, 61, (juce::uint8) 0) },
        { juce::MidiMessage::aftertouchChange (2, 70, 33), MelodyEvent::pressure, 33, juce::MidiMessage::aftertouchChange (2, 70, 33) },
        { juce::MidiMessage::controllerEvent (5, 7, 100), MelodyEvent::noteOff, 0, juce::MidiMessage::noteOff (5, 7, (juce::uint8) 0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.in.getDescription().toStdString());
        const auto e = MelodyEvent::fromMessage (c.in, 17);
        EXPECT_EQ (e.kind(), c.kind);
        EXPECT_EQ (e.value(), c.value);
        EXPECT_EQ (e.samplePosition, 17);
        const auto back = e.toMessage();
        ASSERT_EQ (back.getRawDataSize(), c.out.getRawDataSize());
        EXPECT_EQ (0, memcmp (back.getRawData(), c.out.getRawData(), (size_t) back.getRawDataSize()));
    }
}

TEST (MelodyEventFifo, RoundsTheCapacityUpAndKeepsOrder)
{
    MelodyEventFifo fifo (5);
    EXPECT_EQ (fifo.getCapacity(), 8);

    for (int i = 0; i < 20; ++i)
    {
        fifo.push (event (MelodyEvent::noteOn, 60 + i % 3));
        fifo.removeIf ([] (const MelodyEvent&) { return true; }); // indexes keep running
    }
    fifo.push (event (MelodyEvent::noteOn, 70));
    fifo.push (event (MelodyEvent::noteOff, 71));
    fifo.push (event (MelodyEvent::noteOn, 72));
    fifo.removeIf ([] (const MelodyEvent& e) { return e.note() == 71; });
    EXPECT_EQ (notesOf (fifo), (std::vector<int> { 70, 72 }));

    std::vector<int> drained;
    fifo.drain ([&] (const MelodyEvent& e) { drained.push_back (e.note()); });
    EXPECT_EQ (drained, (std::vector<int> { 70, 72 }));
    EXPECT_EQ (fifo.size(), 0);
}

TEST (MelodyEventFifo, AFullRingNeverDropsANoteOff)
{
    MelodyEventFifo fifo (4);
    fifo.push (event (MelodyEvent::noteOn, 60));
    fifo.push (event (MelodyEvent::noteOff, 60));
    fifo.push (event (MelodyEvent::noteOn, 62));
    fifo.push (event (MelodyEvent::noteOff, 62));

    // Full: the oldest note-on makes room, whatever comes in.
    fifo.push (event (MelodyEvent::noteOn, 64));
    EXPECT_EQ (notesOf (fifo), (std::vector<int> { -60, 62, -62, 64 }));
    fifo.push (event (MelodyEvent::noteOff, 64));
    EXPECT_EQ (notesOf (fifo), (std::vector<int> { -60, -62, 64, -64 }));
    fifo.push (event (MelodyEvent::pressure, 64));
    // The trailing 64 is the pressure event; the last note-on, also 64, made room for it.
    EXPECT_EQ (notesOf (fifo), (std::vector<int> { -60, -62, -64, 64 }));

    // Nothing but note-offs: a note-on is refused, a note-off replaces the oldest.
    fifo.push (event (MelodyEvent::noteOff, 65));
    fifo.push (event (MelodyEvent::noteOn, 66));
    // Pressure gave way to note-off 65 just as a note-on would, so note-on 66 found only
    // note-offs.
    EXPECT_EQ (notesOf (fifo), (std::vector<int> { -60, -62, -64, -65 }));
    fifo.push (event (MelodyEvent::noteOff, 67));
    EXPECT_EQ (notesOf (fifo), (std::vector<int> { -62, -64, -65, -67 }));
    EXPECT_GT (fifo.getNumDropped(), 0);
}
