/*
 * Appends handlers to a fixed array and indexes them by linear probing from the id's hash, with
 * entry numbers in the slots.
 */
#include "core/ModelChangeHandlers.h"

#include "core/TextHash.h"

ModelChangeHandlers::ModelChangeHandlers()
    : entries (new Entry[(size_t) capacity]), slots (new int[(size_t) indexSize])
{
    std::fill (slots.get(), slots.get() + indexSize, -1);
}

bool ModelChangeHandlers::add (const juce::String& id, Handler handler)
{
    const auto n = count.load (std::memory_order_relaxed);
    if (n >= capacity || find (id) != nullptr)
        return false;

    entries[(size_t) n] = { id, handler };
    auto slot = TextHash() (id) & (indexSize - 1);
    // Two ids that both hash to slot 2047 land in 2047 and 0.
    while (slots[slot] >= 0)
        slot = (slot + 1) & (indexSize - 1);
    slots[slot] = n;
    // Stored last, so a find that acquires this count sees the entry it covers.
    count.store (n + 1, std::memory_order_release);
    return true;
}

const ModelChangeHandlers::Handler* ModelChangeHandlers::find (const juce::String& id) const noexcept
{
    const auto n = count.load (std::memory_order_acquire);
    // Needs no bound: at most 1024 of 2048 slots fill, so an unknown id meets a free one.
    for (auto slot = TextHash() (id) & (indexSize - 1);; slot = (slot + 1) & (indexSize - 1))
    {
        const auto entry = slots[slot];
        if (entry < 0 || entry >= n)
            return nullptr;
        if (TextEqual() (entries[(size_t) entry].id, id))
            return &entries[(size_t) entry].handler;
    }
}
