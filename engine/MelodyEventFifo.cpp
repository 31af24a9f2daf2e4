/*
 * When a push finds the ring full, pushIntoFull asks dropOne to free a slot, then stores the event
 * only if one came free. Both work on the read and write indices of the ring.
 */
#include "engine/MelodyEventFifo.h"

MelodyEvent MelodyEvent::fromMessage (const juce::MidiMessage& message, int position) noexcept
{
    return fromBytes (message.getRawData(), message.getRawDataSize(), position);
}

// jmax lifts a request of zero or less to 1. Rounding up, say from 100 to 128, lets slot() mask an
// index instead of dividing it.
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
                  if (removed || entry.kind() == MelodyEvent::noteOff)
                      return false;
                  // Once set, this keeps the later entries, so that at most one goes.
                  removed = true;
                  return true;
              });

    if (! removed && incomingIsNoteOff)
        ++readIndex; // nothing but note-offs: the oldest goes
}

void MelodyEventFifo::pushIntoFull (const MelodyEvent& event) noexcept
{
    dropOne (event.kind() == MelodyEvent::noteOff);
    if ((size_t) size() == capacity)
        return; // a full ring of note-offs refuses a note-on

    slot (writeIndex) = event;
    ++writeIndex;
}
