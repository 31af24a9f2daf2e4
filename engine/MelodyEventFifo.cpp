#include "engine/MelodyEventFifo.h"

MelodyEvent MelodyEvent::fromMessage (const juce::MidiMessage& message, int position) noexcept
{
    MelodyEvent event;
    event.channel = message.getChannel();
    event.note = message.getRawDataSize() > 1 ? message.getRawData()[1] : 0;
    event.samplePosition = position;

    if (message.isNoteOn())
    {
        event.kind = noteOn;
        event.value = message.getVelocity();
    }
    else if (message.isAftertouch())
    {
        event.kind = pressure;
        event.value = message.getAfterTouchValue();
    }
    else
    {
        event.kind = noteOff;
        event.value = message.isNoteOff (true) ? message.getVelocity() : 0;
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
