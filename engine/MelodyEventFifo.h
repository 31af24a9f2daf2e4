#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

/** A melody-stream event as the melody lock queues it. */
struct MelodyEvent
{
    enum Kind
    {
        noteOn = 0,   // a note-on with velocity above 0
        noteOff = 1,  // anything else is treated as a note-off
        pressure = 2  // polyphonic pressure
    };

    int channel = 0;  // 1..16; 0 for system messages
    int value = 0;    // velocity or pressure
    int kind = noteOff;
    int note = 0;
    int samplePosition = 0;

    static MelodyEvent fromMessage (const juce::MidiMessage& message, int samplePosition) noexcept;
    static MelodyEvent fromBytes (const juce::uint8* data, int numBytes, int samplePosition) noexcept;
    juce::MidiMessage toMessage() const noexcept;

    /** The three bytes of toMessage(), without building it. */
    std::array<juce::uint8, 3> toBytes() const noexcept;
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

    void push (const MelodyEvent& event) noexcept;
    void reset() noexcept { readIndex = writeIndex = 0; }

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

    size_t capacity;
    std::vector<MelodyEvent> entries;
    // Indices grow without wrapping (64 bits) and address slot index mod capacity.
    size_t readIndex = 0, writeIndex = 0;
    int numDropped = 0;

    JUCE_DECLARE_NON_COPYABLE (MelodyEventFifo)
};
