#pragma once

#include "engine/MidiRecords.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstring>

/** Appends whole records to a MidiBuffer, for a stage that writes its events
    in time order and as the buffer keeps them (already cut to their length):
    short ones are gathered on the stack and copied in runs, so an event costs
    no call into the buffer. Nothing is searched or reordered; flush before
    the buffer is read. */
class MidiRecordWriter
{
public:
    explicit MidiRecordWriter (juce::MidiBuffer& target) noexcept : buffer (target) {}
    ~MidiRecordWriter() { flush(); }

    void add (const juce::uint8* bytes, int numBytes, int samplePosition)
    {
        if (numBytes > maxGathered)
        {
            flush();
            juce::uint8 header[headerBytes];
            juce::writeUnaligned<juce::int32> (header, samplePosition);
            juce::writeUnaligned<juce::uint16> (header + sizeof (juce::int32), (juce::uint16) numBytes);
            buffer.data.addArray (static_cast<const juce::uint8*> (header), headerBytes);
            buffer.data.addArray (bytes, numBytes);
            return;
        }

        if (used + headerBytes + numBytes > (int) chunk.size())
            flush();
        auto* d = chunk.data() + used;
        juce::writeUnaligned<juce::int32> (d, samplePosition);
        juce::writeUnaligned<juce::uint16> (d + sizeof (juce::int32), (juce::uint16) numBytes);
        std::memcpy (d + headerBytes, bytes, (size_t) numBytes);
        used += headerBytes + numBytes;
    }

    // Nearly every event: a channel message of three bytes.
    void addThree (juce::uint8 status, juce::uint8 first, juce::uint8 second, int samplePosition)
    {
        constexpr int recordBytes = headerBytes + 3;
        if (used + recordBytes > (int) chunk.size())
            flush();
        auto* d = chunk.data() + used;
        juce::writeUnaligned<juce::int32> (d, samplePosition);
        juce::writeUnaligned<juce::uint16> (d + sizeof (juce::int32), (juce::uint16) 3);
        d[headerBytes] = status;
        d[headerBytes + 1] = first;
        d[headerBytes + 2] = second;
        used += recordBytes;
    }

    void flush()
    {
        buffer.data.addArray (static_cast<const juce::uint8*> (chunk.data()), used);
        used = 0;
    }

private:
    static constexpr int headerBytes = MidiRecords::headerBytes;
    static constexpr int maxGathered = (int) sizeof (juce::uint8*); // as StageBuffer::inlineBytes

    juce::MidiBuffer& buffer;
    std::array<juce::uint8, 1024> chunk;
    int used = 0;

    JUCE_DECLARE_NON_COPYABLE (MidiRecordWriter)
};
