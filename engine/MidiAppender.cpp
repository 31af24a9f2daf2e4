/*
 * Writes MIDI events into a juce::MidiBuffer by putting records straight at the end of its byte
 * storage, so that in-order events avoid addEvent's search for their place. The storage size and
 * last event time are remembered between calls, and a changed size means they must be read again.
 * Short events passed to addLater may wait in a small time-sorted array until a later event or a
 * flush pushes them out, so the buffer is complete only after flush or getBuffer. An event earlier
 * than the last one falls back to addEvent.
 */
#include "engine/MidiAppender.h"

#include <limits>

namespace
{
constexpr int smallEventBytes = 8; // written in one piece from the stack
} // namespace

// getLastEventTime walks the buffer from its start, so this runs only when the size has changed.
// Both values are set together because a matching size is taken to mean lastTime still holds.
void MidiAppender::locateEnd() noexcept
{
    knownSize = buffer.data.size();
    lastTime = buffer.getLastEventTime();
}

// The length addEvent keeps of the given bytes (0: nothing is added).
int MidiAppender::findEventLength (const juce::uint8* data, int maxBytes) noexcept
{
    // The first byte is read before maxBytes is looked at, so data must hold at least one. In the
    // mask below, 0xd3 gives 0xc0 and so two bytes, while 0x93 gives 0x80 and so three.
    const auto byte = (unsigned int) *data;

    // Channel messages first: nearly every event is one.
    if (byte >= 0x80 && byte < 0xf0)
        return juce::jmin (maxBytes, (byte & 0xe0) == 0xc0 ? 2 : 3);

    if (byte == 0xf0 || byte == 0xf7)
    {
        // Starting at 1 keeps a leading 0xf7 from ending its own message. For f0 01 f7 90 the
        // result is 3; with no 0xf7 the message runs to maxBytes.
        int i = 1;
        while (i < maxBytes)
            if (data[i++] == 0xf7)
                break;
        return i;
    }

    if (byte == 0xff)
    {
        if (maxBytes == 1)
            return 1;
        const auto var = juce::MidiMessage::readVariableLengthValue (data + 1, maxBytes - 1);
        return juce::jmin (maxBytes, var.value + 2 + var.bytesUsed);
    }

    if (byte >= 0x80)
        return juce::jmin (maxBytes, juce::MidiMessage::getMessageLengthFromFirstByte ((juce::uint8) byte));

    // A first byte below 0x80 is data without a status byte, and running status is not supported
    // here.
    return 0;
}

// findEventLength, or -1 for an event longer than a record can say (addEvent
// refuses it).
int MidiAppender::lengthToWrite (const juce::uint8* data, int maxBytes) noexcept
{
    const auto numBytes = findEventLength (data, maxBytes);
    // A record stores its size in 16 bits: 65535 still fits, 65536 would wrap to 0.
    return numBytes > std::numeric_limits<juce::uint16>::max() ? -1 : numBytes;
}

bool MidiAppender::addAny (const juce::uint8* bytes, int maxBytes, int samplePosition)
{
    const auto numBytes = lengthToWrite (bytes, maxBytes);

    if (numBytes <= 0)
        return numBytes == 0;

    // Written earlier, at or before this time: ahead of it.
    if (endPending > firstPending)
        flushUpTo (samplePosition);

    return write (bytes, numBytes, samplePosition);
}

// Holds a short event back while it lies after the buffer's last one, so that earlier events
// arriving next can still be appended. The bytes are copied, and true means accepted, not yet
// written.
bool MidiAppender::addLater (const void* data, int maxBytes, int samplePosition)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);

    // At the time of the buffer's last event (a chord's notes after the
    // previous chord's note-offs) it is an append, whatever waits: all of
    // that is later.
    if (maxBytes >= 3 && bytes[0] >= 0x80 && bytes[0] < 0xf0 && (bytes[0] & 0xe0) != 0xc0
        && buffer.data.size() == knownSize && knownSize > 0 && samplePosition == lastTime)
    {
        appendThreeBytes (bytes, samplePosition);
        return true;
    }

    const auto numBytes = lengthToWrite (bytes, maxBytes);

    if (numBytes <= 0)
        return numBytes == 0;

    // canWait compares with lastTime, which must be current first.
    if (buffer.data.size() != knownSize)
        locateEnd();

    // With the last event at 64, one at 65 may wait but one at 64 may not. Capturing by reference
    // lets the test be repeated after a write has moved lastTime.
    const auto canWait = [&] { return numBytes <= 3 && (buffer.data.size() == 0 || samplePosition > lastTime); };

    // At or before the buffer's last event nothing pending comes first.
    if (! canWait())
        return write (bytes, numBytes, samplePosition);

    if (endPending - firstPending == pendingCapacity)
    {
        // Writing the earliest frees a slot but advances lastTime. If it was at 100 and the new
        // event is at 90, the new one can no longer wait and goes through write, which inserts it
        // ahead.
        const auto& earliest = pending[(size_t) firstPending++];
        write (earliest.bytes, earliest.size, earliest.time);
        if (! canWait())
            return write (bytes, numBytes, samplePosition);
    }

    if (endPending == pendingCapacity)
    {
        // The array's end is reached though slots at the front are free, so the waiting entries
        // slide down. The ranges may overlap, hence memmove.
        std::memmove (pending.data(), pending.data() + firstPending, sizeof (Pending) * (size_t) (endPending - firstPending));
        endPending -= firstPending;
        firstPending = 0;
    }

    // The strict comparison keeps equal times in order of arrival: adding 20 to 10, 20, 30 moves
    // only the 30.
    auto at = endPending++;
    for (; at > firstPending && pending[(size_t) (at - 1)].time > samplePosition; --at)
        pending[(size_t) at] = pending[(size_t) (at - 1)];

    auto& entry = pending[(size_t) at];
    entry.time = samplePosition;
    entry.size = (juce::uint8) numBytes;
    std::memcpy (entry.bytes, bytes, (size_t) numBytes);
    return true;
}

bool MidiAppender::addLater (const juce::MidiMessage& message, int samplePosition)
{
    return addLater (message.getRawData(), message.getRawDataSize(), samplePosition);
}

void MidiAppender::flushUpTo (int samplePosition)
{
    while (firstPending < endPending && pending[(size_t) firstPending].time <= samplePosition)
    {
        const auto& entry = pending[(size_t) firstPending++];
        write (entry.bytes, entry.size, entry.time);
    }

    // Once empty, both indices return to 0 so the whole array is usable again without sliding.
    if (firstPending == endPending)
        firstPending = endPending = 0;
}

void MidiAppender::flush()
{
    flushUpTo (std::numeric_limits<int>::max());
}

juce::MidiBuffer& MidiAppender::getBuffer()
{
    flush();
    return buffer;
}

// numBytes as findEventLength gave it.
bool MidiAppender::write (const juce::uint8* bytes, int numBytes, int samplePosition)
{
    auto& storage = buffer.data;
    if (storage.size() != knownSize)
        locateEnd();

    // addEvent puts an event after every event at or before its time.
    if (storage.size() > 0 && samplePosition < lastTime)
    {
        buffer.addEvent (bytes, numBytes, samplePosition);
        // lastTime stays as it is, because the event went in before the last one.
        knownSize = storage.size();
        return true;
    }

    if (numBytes == 3)
    {
        appendThreeBytes (bytes, samplePosition);
        return true;
    }

    const auto total = headerBytes + numBytes;
    if (numBytes <= smallEventBytes)
    {
        juce::uint8 record[headerBytes + smallEventBytes];
        juce::writeUnaligned<juce::int32> (record, samplePosition);
        juce::writeUnaligned<juce::uint16> (record + sizeof (juce::int32), (juce::uint16) numBytes);
        std::memcpy (record + headerBytes, bytes, (size_t) numBytes);
        storage.addArray (static_cast<const juce::uint8*> (record), total);
    }
    else
    {
        const auto offset = storage.size();
        storage.insertMultiple (offset, 0, total);
        // Taken after the insertion, which may have moved the storage.
        auto* d = storage.begin() + offset;
        juce::writeUnaligned<juce::int32> (d, samplePosition);
        juce::writeUnaligned<juce::uint16> (d + sizeof (juce::int32), (juce::uint16) numBytes);
        std::memcpy (d + headerBytes, bytes, (size_t) numBytes);
    }

    knownSize = storage.size();
    lastTime = samplePosition;
    return true;
}

bool MidiAppender::add (const juce::MidiMessage& message, int samplePosition)
{
    return add (message.getRawData(), message.getRawDataSize(), samplePosition);
}

void MidiAppender::addAll (const juce::MidiBuffer& source)
{
    // The source must be another buffer, since appending can move the storage being iterated.
    for (auto i = source.findNextSamplePosition (0); i != source.cend(); ++i)
    {
        const auto metadata = *i;
        add (metadata.data, metadata.numBytes, metadata.samplePosition);
    }
}

// Behind a later event, or with events waiting, each record goes as add.
void MidiAppender::addRecordsOneByOne (const juce::uint8* from, const juce::uint8* to)
{
    if (from < to && buffer.data.size() != knownSize)
    {
        locateEnd();
        // A stale size may have been the only obstacle to appending the run whole, so it gets a
        // second chance here.
        if (endPending == firstPending && (knownSize == 0 || MidiRecords::timeOf (from) >= lastTime))
        {
            auto lastOfRun = 0;
            for (auto* record = from; record < to; record = MidiRecords::next (record))
                lastOfRun = MidiRecords::timeOf (record);
            addRecords (from, to, lastOfRun);
            return;
        }
    }

    for (auto* record = from; record < to; record = MidiRecords::next (record))
        add (record + MidiRecords::headerBytes, MidiRecords::sizeOf (record), MidiRecords::timeOf (record));
}

void MidiAppender::addRecords (const juce::uint8* from, const juce::uint8* to)
{
    auto lastOfRun = 0;
    for (auto* record = from; record < to; record = MidiRecords::next (record))
        lastOfRun = MidiRecords::timeOf (record);
    addRecords (from, to, lastOfRun);
}

// At equal times first's events precede second's: 0, 10, 20 merged with 10, 15 gives 0, 10, 10,
// 15, 20. Neither source may be the destination, as pointers into both are kept throughout.
void MidiAppender::addMerged (const juce::MidiBuffer& first, const juce::MidiBuffer& second)
{
    auto* a = MidiRecords::firstFrom (first, 0);
    auto* b = MidiRecords::firstFrom (second, 0);
    const auto* aEnd = first.data.end();
    const auto* bEnd = second.data.end();

    // Alternate runs: first's up to and including second's next time, then
    // second's before first's next time.
    while (a < aEnd && b < bEnd)
    {
        const auto* run = a;
        const auto bTime = MidiRecords::timeOf (b);
        auto runEnd = 0;
        while (a < aEnd && MidiRecords::timeOf (a) <= bTime)
        {
            runEnd = MidiRecords::timeOf (a);
            a = MidiRecords::next (a);
        }
        addRecords (run, a, runEnd);
        // The time of a is read next, so a must not be at its end.
        if (a == aEnd)
            break;

        run = b;
        const auto aTime = MidiRecords::timeOf (a);
        // a now lies after b's time, so at least one record is taken and every full round
        // advances.
        while (b < bEnd && MidiRecords::timeOf (b) < aTime)
        {
            runEnd = MidiRecords::timeOf (b);
            b = MidiRecords::next (b);
        }
        addRecords (run, b, runEnd);
    }
    // At least one of these two runs is empty.
    addRecords (a, aEnd);
    addRecords (b, bEnd);
}
