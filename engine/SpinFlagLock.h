#pragma once

#include <atomic>

/** Scoped lock over a flag (0 free, 1 taken), never sleeping.

    The spinning form is only for flags shared between audio threads (the
    look-ahead's process-wide buffers), whose holders copy a few values and
    wait for nothing, so a taker spins for a bounded time. Where the message
    thread may hold the flag, the audio side takes the trying form and, when
    the flag is busy, defers its work to a later block instead of waiting: a
    message thread preempted while holding it must not stall the audio.

    A holder must not wait for anything, allocate or log. Not re-entrant. */
class SpinFlagLock
{
public:
    struct TryOnly {};

    explicit SpinFlagLock (std::atomic<int>& flagToTake) noexcept : flag (flagToTake)
    {
        for (;;)
        {
            if (flag.exchange (1, std::memory_order_acquire) == 0)
                break;
            // Read before retrying the exchange: spinning readers keep the
            // cache line shared until the holder lets go.
            while (flag.load (std::memory_order_relaxed) != 0)
                pause();
        }
    }

    SpinFlagLock (std::atomic<int>& flagToTake, TryOnly) noexcept
        : flag (flagToTake), locked (flag.exchange (1, std::memory_order_acquire) == 0)
    {
    }

    ~SpinFlagLock() noexcept
    {
        if (locked)
            flag.store (0, std::memory_order_release);
    }

    bool isLocked() const noexcept { return locked; }

    SpinFlagLock (const SpinFlagLock&) = delete;
    SpinFlagLock& operator= (const SpinFlagLock&) = delete;

private:
    static void pause() noexcept
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile ("yield");
#endif
    }

    std::atomic<int>& flag;
    bool locked = true;
};
