#pragma once

#include <cstddef>

/** Counts heap allocations made by the current thread while a guard lives.
    The test executable replaces the global operator new, so anything that
    allocates through new (JUCE's containers, std::function, strings) counts. */
namespace testing_support
{
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter() noexcept;

    std::size_t getCount() const noexcept;

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

private:
    std::size_t startCount;
    bool wasCounting;
};
} // namespace testing_support
