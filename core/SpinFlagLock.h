#pragma once

#include <atomic>

/** Scoped busy-wait lock over a flag (0 free, 1 taken).

    Guards short copies that the audio thread shares with the message thread
    or with other instances. It never sleeps or yields, so a holder must not
    wait for anything, allocate or log while it holds the flag. Not re-entrant. */
class SpinFlagLock
{
public:
    explicit SpinFlagLock (std::atomic<int>& flagToTake) noexcept : flag (flagToTake)
    {
        while (flag.exchange (1, std::memory_order_acquire) != 0)
        {
        }
    }

    ~SpinFlagLock() noexcept { flag.store (0, std::memory_order_release); }

    SpinFlagLock (const SpinFlagLock&) = delete;
    SpinFlagLock& operator= (const SpinFlagLock&) = delete;

private:
    std::atomic<int>& flag;
};
