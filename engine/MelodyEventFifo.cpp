#include "engine/MelodyEventFifo.h"

MelodyEvent MelodyEvent::fromMessage (const juce::MidiMessage& message, int position) noexcept
{
    return fromBytes (message.getRawData(), message.getRawDataSize(), position);
}

MelodyEvent MelodyEvent::fromBytes (const juce::uint8* d, int size, int position) noexcept
{
    // Read as the MidiMessage queries would, without a call per query.
    const auto type = d[0] & 0xf0;
    const auto third = size > 2 ? (int) d[2] : 0;

    MelodyEvent event;
    event.channel = type != 0xf0 ? (d[0] & 0x0f) + 1 : 0;
    event.note = size > 1 ? d[1] : 0;
    event.samplePosition = position;

    if (type == 0x90 && third != 0)
    {
        event.kind = noteOn;
        event.value = third;
    }
    else if (type == 0xa0)
    {
        event.kind = pressure;
        event.value = third;
    }
    else
    {
        event.kind = noteOff;
        event.value = type == 0x80 || type == 0x90 ? third : 0;
    }
    return event;
}

juce::MidiMessage MelodyEvent::toMessage() const noexcept
{
    const auto ch = juce::jlimit (1, 16, channel);
    switch (kind)
    {
        case noteOn:
            return juce::MidiMessage::noteOn (ch, note & 0x7f, (juce::uint8) juce::jlimit (0, 127, value));
        case pressure:
            return juce::MidiMessage::aftertouchChange (ch, note & 0x7f, value & 0x7f);
        default:
            return juce::MidiMessage::noteOff (ch, note & 0x7f, (juce::uint8) 0);
    }
}

std::array<juce::uint8, 3> MelodyEvent::toBytes() const noexcept
{
    const auto ch = juce::jlimit (1, 16, channel) - 1;
    switch (kind)
    {
        case noteOn:
            return { (juce::uint8) (0x90 | ch), (juce::uint8) (note & 0x7f), (juce::uint8) juce::jlimit (0, 127, value) };
        case pressure:
            return { (juce::uint8) (0xa0 | ch), (juce::uint8) (note & 0x7f), (juce::uint8) (value & 0x7f) };
        default:
            return { (juce::uint8) (0x80 | ch), (juce::uint8) (note & 0x7f), 0 };
    }
}

MelodyEventFifo::MelodyEventFifo (int requestedCapacity)
    : capacity ((size_t) juce::nextPowerOfTwo (juce::jmax (1, requestedCapacity))),
      entries (capacity)
{
}

void MelodyEventFifo::dropOne (bool incomingIsNoteOff) noexcept
{
    ++numDropped;
    bool removed = false;
    removeIf ([&] (const MelodyEvent& entry)
              {
                  if (removed || entry.kind == MelodyEvent::noteOff)
                      return false;
                  removed = true;
                  return true;
              });

    if (! removed && incomingIsNoteOff)
        ++readIndex; // nothing but note-offs: the oldest goes
}

void MelodyEventFifo::push (const MelodyEvent& event) noexcept
{
    if ((size_t) size() == capacity)
    {
        dropOne (event.kind == MelodyEvent::noteOff);
        if ((size_t) size() == capacity)
            return; // a full ring of note-offs refuses a note-on
    }

    slot (writeIndex) = event;
    ++writeIndex;
}
