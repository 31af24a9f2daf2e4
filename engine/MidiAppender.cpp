#include "engine/MidiAppender.h"

#include <limits>

namespace
{
constexpr int headerBytes = (int) (sizeof (juce::int32) + sizeof (juce::uint16));
constexpr int smallEventBytes = 8; // written in one piece from the stack
} // namespace

MidiAppender::MidiAppender (juce::MidiBuffer& target) noexcept : buffer (target)
{
    locateEnd();
}

void MidiAppender::locateEnd() noexcept
{
    knownSize = buffer.data.size();
    lastTime = buffer.getLastEventTime();
}

// The length addEvent keeps of the given bytes (0: nothing is added).
int MidiAppender::findEventLength (const juce::uint8* data, int maxBytes) noexcept
{
    const auto byte = (unsigned int) *data;

    // Channel messages first: nearly every event is one.
    if (byte >= 0x80 && byte < 0xf0)
        return juce::jmin (maxBytes, (byte & 0xe0) == 0xc0 ? 2 : 3);

    if (byte == 0xf0 || byte == 0xf7)
    {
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

    return 0;
}

bool MidiAppender::add (const void* data, int maxBytes, int samplePosition)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    const auto numBytes = findEventLength (bytes, maxBytes);

    if (numBytes <= 0)
        return true;
    if (numBytes > std::numeric_limits<juce::uint16>::max())
        return false;

    auto& storage = buffer.data;
    if (storage.size() != knownSize)
        locateEnd();

    // addEvent puts an event after every event at or before its time.
    if (storage.size() > 0 && samplePosition < lastTime)
    {
        buffer.addEvent (data, maxBytes, samplePosition);
        knownSize = storage.size();
        return true;
    }

    const auto total = headerBytes + numBytes;
    juce::uint8 record[headerBytes + smallEventBytes];
    if (numBytes <= smallEventBytes)
    {
        juce::writeUnaligned<juce::int32> (record, samplePosition);
        juce::writeUnaligned<juce::uint16> (record + sizeof (juce::int32), (juce::uint16) numBytes);
        std::memcpy (record + headerBytes, bytes, (size_t) numBytes);
        storage.addArray (static_cast<const juce::uint8*> (record), total);
    }
    else
    {
        const auto offset = storage.size();
        storage.insertMultiple (offset, 0, total);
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
    for (auto i = source.findNextSamplePosition (0); i != source.cend(); ++i)
    {
        const auto metadata = *i;
        add (metadata.data, metadata.numBytes, metadata.samplePosition);
    }
}

void MidiAppender::addMerged (const juce::MidiBuffer& first, const juce::MidiBuffer& second)
{
    auto a = first.findNextSamplePosition (0);
    auto b = second.findNextSamplePosition (0);

    while (a != first.cend() || b != second.cend())
    {
        const auto takeFirst = b == second.cend()
                               || (a != first.cend() && (*a).samplePosition <= (*b).samplePosition);
        auto& from = takeFirst ? a : b;
        const auto metadata = *from;
        add (metadata.data, metadata.numBytes, metadata.samplePosition);
        ++from;
    }
}
