/*
 * Replaces the C allocation functions and operator new and delete with versions that note each
 * call and forward to glibc. Notes are kept per thread and only while a ScopedAllocationCounter
 * has switched counting on; a ScopedAllocationGuard turns a count above zero into a test failure
 * with the first call's stack. Under the address or thread sanitizer the replacements are left
 * out, so nothing is counted and isActive() returns false.
 */
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <new>
#include <unistd.h>

#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define QUORVANE_SANITIZED_ALLOCATOR 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define QUORVANE_SANITIZED_ALLOCATOR 1
#endif

namespace
{
constexpr int maxFrames = 48;

// Per thread, so only the guarded thread counts. Plain PODs: a thread_local
// with a constructor could itself allocate on first use.
thread_local bool counting = false;
// Set while backtrace runs, so allocations it makes re-enter noteCall and return at once.
thread_local bool inHook = false;
// Only ever grows. Each counter remembers the value at its start and subtracts, which lets
// counters nest.
thread_local std::size_t allocations = 0;
// Null means no first call is recorded yet. The kinds are string literals, so keeping the pointer
// is enough.
thread_local const char* firstKind = nullptr;
thread_local std::size_t firstSize = 0;
thread_local int firstDepth = 0;
thread_local void* firstFrames[maxFrames];

[[maybe_unused]] void noteCall (const char* kind, std::size_t size) noexcept
{
    if (! counting || inHook)
        return;

    ++allocations;
    if (firstKind == nullptr)
    {
        // backtrace itself may allocate (it loads the unwinder once): those
        // calls are not the code under test.
        inHook = true;
        firstKind = kind;
        firstSize = size;
        firstDepth = backtrace (firstFrames, maxFrames);
        inHook = false;
    }
}

// Writes straight to the descriptor, without stdio's buffers or the heap.
void writeText (const char* text) noexcept
{
    auto ignored = ::write (STDERR_FILENO, text, std::strlen (text));
    (void) ignored;
}

// The unwinder is loaded before any counting starts.
[[maybe_unused]] const int warmUp = []
{
    void* frames[2];
    return backtrace (frames, 2);
}();
} // namespace

#if ! QUORVANE_SANITIZED_ALLOCATOR
extern "C"
{
// glibc's own entry points. Calling malloc from the replacement below would recurse into itself.
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);

void* malloc (std::size_t size)
{
    noteCall ("malloc", size);
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    noteCall ("calloc", count * size);
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size)
{
    noteCall ("realloc", size);
    return __libc_realloc (p, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    noteCall ("aligned_alloc", size);
    return __libc_memalign (alignment, size);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    noteCall ("memalign", size);
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    noteCall ("posix_memalign", size);
    // Alignment must be a power of two no smaller than a pointer: 24 & 23 is 16, so 24 is refused,
    // while 32 & 31 is 0. A refused request has already been counted.
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    auto* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}

void free (void* p)
{
    // Freeing null does no heap work and is not counted. Any other free counts as heap use, with
    // size 0.
    if (p != nullptr)
        noteCall ("free", 0);
    __libc_free (p);
}
}

namespace
{
// Goes through the malloc above, so a new expression is counted once, under the kind "malloc".
// Zero bytes become one because malloc (0) may return null, which would look like a failure here.
void* allocate (std::size_t size)
{
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    const auto align = static_cast<std::size_t> (alignment);
    // Rounds up to a multiple of the alignment, as aligned_alloc expects: 100 bytes at 64 become
    // 163 / 64 * 64 = 128, and 0 bytes become 64.
    const auto rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;
    if (auto* p = std::aligned_alloc (align, rounded))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }

// Every form of delete can use plain free, since both allocation helpers return glibc heap blocks;
// size and alignment are not needed.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
#endif

namespace testing_support
{
ScopedAllocationCounter::ScopedAllocationCounter() noexcept
    : startCount (allocations), wasCounting (counting)
{
    // The outermost counter forgets the first call of an earlier scope. A nested one keeps the
    // record its outer counter may already hold.
    if (! wasCounting)
        firstKind = nullptr;
    counting = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter() noexcept
{
    // Restores rather than clears, so an outer counter goes on counting after a nested one ends.
    counting = wasCounting;
}

// The total is thread-local, so this must be called on the thread that created the counter.
std::size_t ScopedAllocationCounter::getCount() const noexcept
{
    return allocations - startCount;
}

bool ScopedAllocationCounter::isActive() noexcept
{
#if QUORVANE_SANITIZED_ALLOCATOR
    return false;
#else
    return true;
#endif
}

ScopedAllocationGuard::ScopedAllocationGuard() noexcept = default;

ScopedAllocationGuard::~ScopedAllocationGuard() noexcept
{
    const auto count = getCount();
    if (count == 0)
        return;

    // Stop counting before reporting: the report allocates.
    counting = false;
    writeText ("\n*** heap used on a guarded thread; the first call's stack:\n");
    // Writes the symbols directly to the descriptor, where backtrace_symbols would return a
    // malloc'd array.
    if (firstDepth > 0)
        backtrace_symbols_fd (firstFrames, firstDepth, STDERR_FILENO);

    ADD_FAILURE() << count << " heap call(s) on the guarded thread; the first: "
                  << (firstKind != nullptr ? firstKind : "?") << " (" << firstSize
                  << " bytes), stack on stderr";
}
} // namespace testing_support
