#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

/** How an engine tells its listeners about keys from the audio thread.

    The audio thread only writes into a fixed single-producer ring; the
    message thread drains it and calls the listeners itself. So the listener
    list, and every listener call, belong to the message thread alone, and
    adding, removing or destroying a listener never races a block. A full
    ring (capacity - 1 entries) drops the newest entry and counts it: the
    notes themselves are not affected, only a display would miss a key.

    Two counters, each written by one side only: a push costs a load, a
    store and the entry, which matters at one push per note. */
class KeyNotificationQueue
{
public:
    static constexpr int capacity = 1024;

    /** Audio thread (one producer). */
    void push (int note, bool isOn) noexcept
    {
        const auto w = written.load (std::memory_order_relaxed);
        if (w - read.load (std::memory_order_acquire) >= (std::uint32_t) capacity - 1)
        {
            dropped.fetch_add (1, std::memory_order_relaxed);
            return;
        }
        entries[(size_t) (w & (capacity - 1))] = { (std::int16_t) note, isOn };
        written.store (w + 1, std::memory_order_release);
    }

    /** Message thread (one consumer): deliver (note, isOn) for each entry, oldest first. */
    template <typename Deliver>
    void drain (Deliver&& deliver)
    {
        const auto end = written.load (std::memory_order_acquire);
        auto r = read.load (std::memory_order_relaxed);
        for (; r != end; ++r)
        {
            const auto entry = entries[(size_t) (r & (capacity - 1))];
            deliver ((int) entry.note, entry.isOn);
        }
        read.store (r, std::memory_order_release);
    }

    int getNumDropped() const noexcept { return dropped.load (std::memory_order_relaxed); }

private:
    static_assert ((capacity & (capacity - 1)) == 0, "the counters wrap: a power of two");

    struct Entry
    {
        std::int16_t note = 0;
        bool isOn = false;
    };

    // Free-running; their difference is the number of entries waiting.
    std::atomic<std::uint32_t> written { 0 }, read { 0 };
    std::array<Entry, capacity> entries {};
    std::atomic<int> dropped { 0 };
};
