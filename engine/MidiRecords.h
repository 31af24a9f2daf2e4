#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** A MidiBuffer's events read in place, for the stages that visit every
    event of a block: the buffer's own iterator costs two calls per event.

        for (const auto metadata : MidiRecords (midi))

    The buffer must not change while it is walked. */
class MidiRecords
{
public:
    static constexpr int headerBytes = (int) (sizeof (juce::int32) + sizeof (juce::uint16));

    explicit MidiRecords (const juce::MidiBuffer& midi) noexcept : first (midi.data.begin()), last (midi.data.end()) {}

    /** A record's sample position, its event's size and the record after it. */
    static int timeOf (const juce::uint8* record) noexcept { return (int) juce::readUnaligned<juce::int32> (record); }
    static int sizeOf (const juce::uint8* record) noexcept
    {
        return (int) juce::readUnaligned<juce::uint16> (record + sizeof (juce::int32));
    }
    static const juce::uint8* next (const juce::uint8* record) noexcept { return record + headerBytes + sizeOf (record); }

    /** The first record at or after time. */
    static const juce::uint8* firstFrom (const juce::MidiBuffer& midi, int time) noexcept
    {
        auto* record = midi.data.begin();
        while (record < midi.data.end() && timeOf (record) < time)
            record = next (record);
        return record;
    }

    class Iterator
    {
    public:
        explicit Iterator (const juce::uint8* at) noexcept : p (at) {}

        juce::MidiMessageMetadata operator*() const noexcept { return { p + headerBytes, sizeOf (p), timeOf (p) }; }

        Iterator& operator++() noexcept
        {
            p = next (p);
            return *this;
        }

        bool operator!= (const Iterator& other) const noexcept { return p != other.p; }

    private:
        const juce::uint8* p;
    };

    Iterator begin() const noexcept { return Iterator (first); }
    Iterator end() const noexcept { return Iterator (last); }

private:
    const juce::uint8* first;
    const juce::uint8* last;
};
