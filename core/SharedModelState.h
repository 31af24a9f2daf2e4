#pragma once

#include <array>
#include <atomic>

/** The harmonic settings that every instance in one host process follows:
    key mapping, scales and keys with their presets, chord progression and
    the chord-step accidentals.

    Held by each `DataModel` through a `juce::SharedResourcePointer`: the first
    model creates it, the last one deletes it. Each model writes a field when
    its own value of it changes and, on its 200 ms timer, takes over the
    fields that changed since it last saw them; the last writer wins. Every
    field is one atomic 32-bit value, so the host's automation thread may
    write while other models read on the message thread; a reader can see a
    mix of old and new fields, which the next tick puts right. */
struct SharedModelState
{
    static constexpr int numKeys = 12;
    static constexpr int numDegrees = 10; // chord-tone degrees 1, 2, 3, 4, 5, 6, 7, 9, 11, 13
    static constexpr std::array<int, numDegrees> degrees { 1, 2, 3, 4, 5, 6, 7, 9, 11, 13 };

    SharedModelState() noexcept
    {
        for (int k = 0; k < numKeys; ++k)
            keyMapping[(size_t) k].store (k, std::memory_order_relaxed);
    }

    /** After a write's fields: marks the record dirty and counts the write. */
    void markWritten() noexcept
    {
        dirty.store (true, std::memory_order_relaxed);
        writes.fetch_add (1, std::memory_order_release);
    }

    bool isDirty() const noexcept { return dirty.load (std::memory_order_relaxed); }

    /** Changes with every write: a model whose last take-over saw this count has nothing to take. */
    unsigned int getWriteCount() const noexcept { return writes.load (std::memory_order_acquire); }

    std::atomic<bool> dirty { false }; // set by the first write, never cleared
    std::array<std::atomic<int>, numKeys> keyMapping {};
    std::array<std::atomic<float>, 4> scales {};
    std::array<std::atomic<float>, 3> keys {};
    std::array<std::array<std::atomic<float>, numDegrees>, numKeys> accidentals {};
    std::atomic<int> keyPreset { 0 };
    std::atomic<int> scalePreset { 0 };
    std::atomic<int> chordProgression { 0 };
    std::atomic<unsigned int> writes { 0 };
};
