#pragma once

#include "engine/ChordStore.h"

#include <array>
#include <atomic>

/** The chord store itself, with nothing of the message thread: the notes
    and the octave live in a few fixed slots. A writer claims a slot that is
    neither in force nor claimed by another writer with a compare-and-swap,
    fills it and publishes it, so a writer never waits for another one, even
    one preempted mid-write, and the last to publish wins. Readers copy the
    published slot and check its sequence number, so they never wait for a
    writer either. A list longer than reservedNotes keeps its first
    reservedNotes entries (chords have ten tones). Any thread. */
class SharedChord final : public ChordStore
{
public:
    SharedChord();

    void setChord (const juce::Array<int>& newNotes, int newOctave) override;
    void setRequestedChordKey (int chordKey) override;
    void getChordNotes (juce::Array<int>& destination) override;
    int getChordOctave() override;
    int getCurrentChordKey() override;
    int getRequestedChordKey() override;
    void setChordWithKey (const juce::Array<int>& newNotes, int newOctave, int chordKey) override;
    void getChordWithKey (juce::Array<int>& destination, int& octaveOut, int& chordKey) override;
    bool refreshChord (ChordCopy& copy) noexcept override
    {
        // Nearly every read finds the chord it copied last: told by the
        // publication alone, inline, before any copy.
        const auto index = published.load (std::memory_order_acquire);
        const auto sequence = slots[(size_t) index].sequence.load (std::memory_order_acquire);
        return publicationOf (sequence, index) != copy.publication && readInto (copy);
    }
    void publishChord (ChordCopy& copy) noexcept override;

    void setCurrentChordKey (int chordKey) noexcept;

    static constexpr int reservedNotes = 10;
    static_assert (ChordCopy::maxNotes == reservedNotes);

    /** One per writer that may be mid-write at once, plus the one in force:
        more writers than that only scan again until one lets go. */
    static constexpr int numSlots = 8;

private:
    struct Slot
    {
        std::atomic<bool> claimed { false };  // a writer fills it
        std::atomic<unsigned> sequence { 0 }; // odd while being written
        std::atomic<int> size { 0 };
        std::atomic<int> octave { 3 };
        std::atomic<int> chordKey { 0 }; // the chord key the notes belong to
        std::array<std::atomic<int>, reservedNotes> notes {};
    };

    using Chord = ChordCopy;
    // The chord in force into copy unless copy already holds its publication.
    bool readInto (ChordCopy& copy) const noexcept;

    void write (const juce::Array<int>& newNotes, int newOctave, int chordKey, bool keepChordKey) noexcept;
    juce::uint64 write (const int* newNotes, int numNotes, int newOctave, int chordKey) noexcept; // its publication
    Slot& claimFreeSlot (int& index) noexcept;

    Chord read() const noexcept;

    // A slot is never written while in force and each write moves its
    // sequence on: the pair names one publication (0: none).
    static juce::uint64 publicationOf (unsigned sequence, int slot) noexcept
    {
        return (juce::uint64) sequence * numSlots + (juce::uint64) slot + 1;
    }

    std::array<Slot, numSlots> slots;
    std::atomic<int> published { 0 };
    std::atomic<int> currentChordKey { 0 };
    std::atomic<int> requestedChordKey { 0 };

    JUCE_DECLARE_NON_COPYABLE (SharedChord)
};
