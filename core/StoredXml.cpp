#include "core/StoredXml.h"

#include <cstring>
#include <limits>

namespace StoredXml
{
bool isSafeToParse (const char* text, size_t numBytes) noexcept
{
    if (text == nullptr)
        return numBytes == 0;

    // Text stops at the first zero byte, as the reader sees it.
    if (const auto* zero = static_cast<const char*> (std::memchr (text, 0, numBytes)))
        numBytes = (size_t) (zero - text);
    if (numBytes > (size_t) std::numeric_limits<int>::max()
        || ! juce::CharPointer_UTF8::isValidString (text, (int) numBytes))
        return false;

    // Declarations and instructions may come before the root element only.
    const auto* end = text + numBytes;
    const auto* p = text;
    for (; p + 1 < end; ++p)
        if (p[0] == '<' && p[1] != '?' && p[1] != '!')
            break;

    for (; p + 1 < end; ++p)
        if (p[0] == '<' && p[1] == '?')
            return false;
    return true;
}

bool isSafeToParse (const juce::MemoryBlock& bytes) noexcept
{
    return isSafeToParse (static_cast<const char*> (bytes.getData()), bytes.getSize());
}
} // namespace StoredXml
