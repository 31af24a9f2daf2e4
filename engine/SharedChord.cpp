/*
 * Publishes chords through slots guarded by sequence numbers. The chord setters and publishChord
 * end in the pointer form of write, which claims a slot, fills it and makes it the one in force;
 * the getters copy that slot out through readInto, so notes, octave and key come from one
 * publication. The current and requested chord keys are separate atomics, so setting them leaves
 * the published chord alone.
 */
#include "engine/SharedChord.h"

SharedChord::SharedChord()
{
    slots[0].size.store (1); // a single 0 until the first chord
}

void SharedChord::setChord (const juce::Array<int>& newNotes, int newOctave)
{
    // The 0 is not stored: with keepChordKey set, write takes the key of the chord in force.
    write (newNotes, newOctave, 0, true);
}

// A slot that is published may still be claimed by a writer that scanned
// before the publication: it lets go and looks further, as the slot in
// force is never written.
SharedChord::Slot& SharedChord::claimFreeSlot (int& index) noexcept
{
    for (;;)
    {
        const auto inForce = published.load (std::memory_order_acquire);
        for (int i = 1; i < numSlots; ++i)
        {
            // Starts after the slot in force and leaves it out: with slot 6 in force the scan goes
            // 7, 0, 1 up to 5.
            const auto candidate = (inForce + i) % numSlots;
            auto& slot = slots[(size_t) candidate];
            auto expected = false;
            if (! slot.claimed.compare_exchange_strong (expected, true, std::memory_order_acquire, std::memory_order_relaxed))
                continue;
            if (published.load (std::memory_order_acquire) != candidate)
            {
                index = candidate;
                return slot;
            }
            slot.claimed.store (false, std::memory_order_release);
        }
    }
}

void SharedChord::write (const juce::Array<int>& newNotes, int newOctave, int chordKey, bool keepChordKey) noexcept
{
    if (keepChordKey)
        chordKey = read().chordKey;
    write (newNotes.begin(), newNotes.size(), newOctave, chordKey);
}

juce::uint64 SharedChord::write (const int* newNotes, int numNotes, int newOctave, int chordKey) noexcept
{
    int target = 0;
    auto& slot = claimFreeSlot (target);
    // Relaxed is enough: claiming the slot with acquire already shows what its previous writer
    // released.
    const auto sequence = slot.sequence.load (std::memory_order_relaxed);

    // Odd from here on. The fence pairs with the one in readInto: a reader that picked up any
    // value stored below also finds the sequence changed and copies again.
    slot.sequence.store (sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);

    const auto size = juce::jlimit (0, reservedNotes, numNotes);
    for (int i = 0; i < size; ++i)
        slot.notes[(size_t) i].store (newNotes[i], std::memory_order_relaxed);
    slot.size.store (size, std::memory_order_relaxed);
    slot.octave.store (newOctave, std::memory_order_relaxed);
    slot.chordKey.store (chordKey, std::memory_order_relaxed);

    slot.sequence.store (sequence + 2, std::memory_order_release);
    // Published before the claim is let go, so that a writer claiming this slot next sees it in
    // force in claimFreeSlot and leaves it.
    published.store (target, std::memory_order_release);
    slot.claimed.store (false, std::memory_order_release);
    // The first chord goes to slot 1 with sequence 2, so its publication is 2 * 8 + 1 + 1 = 18.
    return publicationOf (sequence + 2, target);
}

SharedChord::Chord SharedChord::read() const noexcept
{
    Chord chord; // no publication yet: always filled
    readInto (chord);
    return chord;
}

void SharedChord::setCurrentChordKey (int chordKey) noexcept
{
    currentChordKey.store (chordKey);
}

void SharedChord::setRequestedChordKey (int chordKey)
{
    requestedChordKey.store (chordKey);
}

void SharedChord::getChordNotes (juce::Array<int>& destination)
{
    const auto chord = read();
    destination.clearQuick();
    destination.addArray (chord.notes.data(), chord.size);
}

void SharedChord::setChordWithKey (const juce::Array<int>& newNotes, int newOctave, int chordKey)
{
    write (newNotes, newOctave, chordKey, false);
}

void SharedChord::getChordWithKey (juce::Array<int>& destination, int& octaveOut, int& chordKey)
{
    const auto chord = read();
    destination.clearQuick();
    destination.addArray (chord.notes.data(), chord.size);
    octaveOut = chord.octave;
    chordKey = chord.chordKey;
}

void SharedChord::publishChord (ChordCopy& copy) noexcept
{
    // Clamped here too, so that the caller's copy has the same size as the slot.
    copy.size = juce::jlimit (0, reservedNotes, copy.size);
    // With its publication noted, refreshChord returns false for this copy until another chord is
    // published.
    copy.publication = write (copy.notes.data(), copy.size, copy.octave, copy.chordKey);
}

// True when copy was filled, false when it already held the chord in force.
bool SharedChord::readInto (ChordCopy& copy) const noexcept
{
    for (;;)
    {
        const auto index = published.load (std::memory_order_acquire);
        const auto& slot = slots[(size_t) index];
        const auto before = slot.sequence.load (std::memory_order_acquire);
        // A writer has taken this slot again since its index was loaded, so another one has been
        // published: start over from there.
        if ((before & 1u) != 0)
            continue;

        const auto publication = publicationOf (before, index);
        if (publication == copy.publication)
            return false;

        // Within reservedNotes even in the middle of a write, as write clamps before storing, so
        // the loop stays inside both arrays.
        const auto size = slot.size.load (std::memory_order_relaxed);
        copy.size = size;
        copy.octave = slot.octave.load (std::memory_order_relaxed);
        copy.chordKey = slot.chordKey.load (std::memory_order_relaxed);
        for (int i = 0; i < size; ++i)
            copy.notes[(size_t) i] = slot.notes[(size_t) i].load (std::memory_order_relaxed);

        // Keeps the loads above ahead of the second look at the sequence; if that has moved, the
        // copy may mix two chords and is taken again.
        std::atomic_thread_fence (std::memory_order_acquire);
        if (slot.sequence.load (std::memory_order_relaxed) == before)
        {
            copy.publication = publication;
            return true;
        }
    }
}

int SharedChord::getChordOctave()
{
    return read().octave;
}

int SharedChord::getCurrentChordKey()
{
    return currentChordKey.load();
}

int SharedChord::getRequestedChordKey()
{
    return requestedChordKey.load();
}
