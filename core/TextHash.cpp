#include "core/TextHash.h"

#include <cstdint>
#include <cstring>

// Eight bytes at a time: ids are some 25 bytes, and a restore hashes
// thousands of them.
size_t TextHash::operator() (const juce::String& text) const noexcept
{
    const auto* c = text.toRawUTF8();
    auto n = std::strlen (c);
    std::uint64_t h = 0x9e3779b97f4a7c15ull ^ (std::uint64_t) n;
    for (; n >= 8; n -= 8, c += 8)
    {
        std::uint64_t word;
        std::memcpy (&word, c, 8);
        h = (h ^ word) * 0x9e3779b97f4a7c15ull;
        h ^= h >> 29;
    }
    std::uint64_t last = 0;
    std::memcpy (&last, c, n);
    h ^= last;

    // Every bit reaches the low ones, which the tables use.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return (size_t) h;
}

bool TextEqual::operator() (const juce::String& a, const juce::String& b) const noexcept
{
    const auto* x = a.toRawUTF8();
    const auto* y = b.toRawUTF8();
    return x == y || std::strcmp (x, y) == 0;
}
