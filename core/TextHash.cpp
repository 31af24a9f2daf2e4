#include "core/TextHash.h"

#include <cstdint>
#include <cstring>

size_t TextHash::operator() (const juce::String& text) const noexcept
{
    std::uint64_t h = 14695981039346656037ull; // FNV-1a
    for (auto* c = text.toRawUTF8(); *c != 0; ++c)
        h = (h ^ (std::uint8_t) *c) * 1099511628211ull;
    return (size_t) h;
}

bool TextEqual::operator() (const juce::String& a, const juce::String& b) const noexcept
{
    const auto* x = a.toRawUTF8();
    const auto* y = b.toRawUTF8();
    return x == y || std::strcmp (x, y) == 0;
}
