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
    ring drops the newest entry and counts it: the notes themselves are not
    affected, only a display would miss a key. */
class KeyNotificationQueue
{
public:
    static constexpr int capacity = 1024;

    /** Audio thread (one producer). */
    void push (int note, bool isOn) noexcept
    {
        const auto scope = fifo.write (1);
        if (scope.blockSize1 + scope.blockSize2 == 0)
        {
            dropped.fetch_add (1, std::memory_order_relaxed);
            return;
        }
        entries[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = { (std::int16_t) note, isOn };
    }

    /** Message thread (one consumer): deliver (note, isOn) for each entry, oldest first. */
    template <typename Deliver>
    void drain (Deliver&& deliver)
    {
        const auto scope = fifo.read (fifo.getNumReady());
        scope.forEach ([&] (int index)
                       {
                           const auto entry = entries[(size_t) index];
                           deliver ((int) entry.note, entry.isOn);
                       });
    }

    int getNumDropped() const noexcept { return dropped.load (std::memory_order_relaxed); }

private:
    struct Entry
    {
        std::int16_t note = 0;
        bool isOn = false;
    };

    juce::AbstractFifo fifo { capacity };
    std::array<Entry, capacity> entries {};
    std::atomic<int> dropped { 0 };
};
