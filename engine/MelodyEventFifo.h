#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

/** A melody-stream event as the melody lock queues it: its position and
    the three bytes it leaves with, normalised as it comes in (a note-on with
    velocity above 0, polyphonic pressure, or else a note-off with velocity 0,
    on the event's channel and note), so that a queued event is written out
    as it is. */
struct MelodyEvent
{
    enum Kind
    {
        noteOn = 0,   // a note-on with velocity above 0
        noteOff = 1,  // anything else is treated as a note-off
        pressure = 2  // polyphonic pressure
    };

    int samplePosition = 0;
    std::array<juce::uint8, 3> bytes { 0x80, 0, 0 };

    int kind() const noexcept
    {
        const auto type = bytes[0] & 0xf0;
        return type == 0x90 ? noteOn : type == 0xa0 ? pressure : noteOff;
    }
    int channel() const noexcept { return (bytes[0] & 0x0f) + 1; }
    int note() const noexcept { return bytes[1]; }
    int value() const noexcept { return bytes[2]; } // velocity or pressure; 0 for a note-off

    static MelodyEvent fromMessage (const juce::MidiMessage& message, int samplePosition) noexcept;

    /** The event of a message's bytes (at least one; a missing data byte reads as 0). */
    static MelodyEvent fromBytes (const juce::uint8* data, int numBytes, int samplePosition) noexcept
    {
        const auto type = data[0] & 0xf0;
        const auto channel = type != 0xf0 ? (juce::uint8) (data[0] & 0x0f) : (juce::uint8) 0;
        const auto note = numBytes > 1 ? (juce::uint8) (data[1] & 0x7f) : (juce::uint8) 0;
        const auto third = numBytes > 2 ? data[2] : (juce::uint8) 0;

        MelodyEvent event;
        event.samplePosition = samplePosition;
        if (type == 0x90 && third != 0)
            event.bytes = { (juce::uint8) (0x90 | channel), note, juce::jmin (third, (juce::uint8) 127) };
        else if (type == 0xa0)
            event.bytes = { (juce::uint8) (0xa0 | channel), note, (juce::uint8) (third & 0x7f) };
        else
            event.bytes = { (juce::uint8) (0x80 | channel), note, 0 };
        return event;
    }

    juce::MidiMessage toMessage() const noexcept { return { bytes.data(), (int) bytes.size(), (double) samplePosition }; }
};

/** A fixed ring of melody events, sized once at construction (the capacity
    rounded up to a power of two) and never grown. When it is full, the
    oldest note-on or pressure event makes room: a note-off is dropped only
    when the ring holds nothing else, so a key that went down and up never
    leaves its note sounding.

    Used on one thread at a time (the audio thread of its melody lock). */
class MelodyEventFifo
{
public:
    explicit MelodyEventFifo (int requestedCapacity);

    void push (const MelodyEvent& event) noexcept
    {
        if ((size_t) size() == capacity)
        {
            pushIntoFull (event);
            return;
        }
        slot (writeIndex++) = event;
    }
    void reset() noexcept { readIndex = writeIndex = 0; }

    /** The oldest entry, the newest, and the oldest's removal: for a ring
        that holds them. */
    MelodyEvent& front() noexcept { return slot (readIndex); }
    MelodyEvent& back() noexcept { return slot (writeIndex - 1); }
    void popFront() noexcept { ++readIndex; }

    int size() const noexcept { return (int) (writeIndex - readIndex); }
    int getCapacity() const noexcept { return (int) capacity; }
    int getNumDropped() const noexcept { return numDropped; }

    /** Calls visit (MelodyEvent&) for every entry, oldest first; an entry for
        which it returns true is removed, the others keep their order (and any
        change visit made to them). */
    template <typename Visit>
    void removeIf (Visit&& visit) noexcept
    {
        auto kept = readIndex;
        for (auto i = readIndex; i != writeIndex; ++i)
        {
            auto& entry = slot (i);
            if (visit (entry))
                continue;
            if (kept != i)
                slot (kept) = entry;
            ++kept;
        }
        writeIndex = kept;
    }

    /** Removes entries from the oldest on while visit (MelodyEvent&)
        returns true for them. */
    template <typename Visit>
    void removeWhile (Visit&& visit) noexcept
    {
        while (readIndex != writeIndex && visit (slot (readIndex)))
            ++readIndex;
    }

    template <typename Visit>
    void drain (Visit&& visit) noexcept
    {
        for (auto i = readIndex; i != writeIndex; ++i)
            visit (static_cast<const MelodyEvent&> (slot (i)));
        reset();
    }

private:
    MelodyEvent& slot (size_t i) noexcept { return entries[i & (capacity - 1)]; }
    void dropOne (bool incomingIsNoteOff) noexcept;
    void pushIntoFull (const MelodyEvent& event) noexcept;

    size_t capacity;
    std::vector<MelodyEvent> entries;
    // Indices grow without wrapping (64 bits) and address slot index mod capacity.
    size_t readIndex = 0, writeIndex = 0;
    int numDropped = 0;

    JUCE_DECLARE_NON_COPYABLE (MelodyEventFifo)
};
