#pragma once

#include <cstddef>

/** Counts heap traffic made by the current thread while a counter lives.
    The test executables replace the global operator new and delete and the C
    allocator's entry points (malloc, calloc, realloc, aligned_alloc,
    posix_memalign, memalign, free), so JUCE's HeapBlock-based containers,
    MidiBuffer and long MidiMessages count as well as std::function and
    strings. Other threads are never counted.

    Under the address or thread sanitizer the sanitizer owns the allocator:
    nothing is replaced, nothing counts, and isActive() says so. */
namespace testing_support
{
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter() noexcept;

    /** Allocations and frees since the counter was made, on this thread. */
    std::size_t getCount() const noexcept;

    static bool isActive() noexcept;

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

private:
    std::size_t startCount;
    bool wasCounting;
};

/** A counter that fails the running test when its scope allocated or freed,
    naming the first such call (kind and size) and printing its stack to
    stderr. Put it around code that must not touch the heap: an audio block. */
class ScopedAllocationGuard : public ScopedAllocationCounter
{
public:
    ScopedAllocationGuard() noexcept;
    ~ScopedAllocationGuard() noexcept;
};
} // namespace testing_support
