/*
 * Appends to a fixed ring of 256 triggers and reads it oldest first, with both indices wrapping at
 * the end.
 */
#include "engine/lookahead/LookAheadSharedBuffers.h"

bool TriggerRing::push (const juce::MidiMessage& message, juce::int64 position, bool dropOldest) noexcept
{
    if (isFull())
    {
        if (! dropOldest)
            return false;
        // In a full ring both indices meet, so the write below reuses this slot.
        readIndex = (readIndex + 1) % capacity;
        --count;
    }

    auto& entry = entries[(size_t) writeIndex];
    entry.message = message;
    entry.position = position;
    writeIndex = (writeIndex + 1) % capacity;
    ++count;
    return true;
}

const RecordedTrigger& TriggerRing::operator[] (int i) const noexcept
{
    return entries[(size_t) ((readIndex + i) % capacity)];
}
