#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <memory>

/** What a change of each parameter the model listens to means, registered by
    id as the model lays out its parameters, instead of read from the id's
    text: a new id has no handler until it is given one, so it cannot take on
    another parameter's behaviour by its name.

    Entries are added on the message thread while the model is built, before
    any audio runs, into storage sized once; `find` then hashes the id's text
    and compares, without allocating or locking, so the audio thread may use
    it where a host's change arrives. */
class ModelChangeHandlers
{
public:
    enum class Kind
    {
        none, // no reaction; the entry may still name an engine value
        chordGroupPreset,
        chordGroup,
        scalePreset,
        scale,
        keyPreset,
        key,
        mapping,
        accidental,
        active,
        keyMapping,
        hosted,
        chordProgression
    };

    struct Handler
    {
        Kind kind = Kind::none;
        int index = 0;                             // which scale, key, group, key mapping or proxy
        std::atomic<float>* engineValue = nullptr; // the model's own copy the engines read, if any
    };

    static constexpr int capacity = 1024;

    ModelChangeHandlers();

    /** Message thread, before the audio runs. False (and nothing changes) when
        the id has a handler already or the storage is full. */
    bool add (const juce::String& id, Handler handler);

    /** Any thread: the id's handler, or null. */
    const Handler* find (const juce::String& id) const noexcept;

    int size() const noexcept { return count.load (std::memory_order_acquire); }
    const juce::String& getId (int entry) const noexcept { return entries[(size_t) entry].id; }

private:
    struct Entry
    {
        juce::String id;
        Handler handler;
    };

    static constexpr int indexSize = 2 * capacity; // a power of two, at most half full

    std::unique_ptr<Entry[]> entries;
    std::unique_ptr<int[]> slots; // entry numbers, -1 where free
    std::atomic<int> count { 0 };

    JUCE_DECLARE_NON_COPYABLE (ModelChangeHandlers)
};
