/*
 * Decides from the raw bytes, without building a tree, whether XML text may go on to the parser.
 * The text is cut at its first zero byte and checked for length and encoding. The root element is
 * then located, and the last two checks scan from there; the first failure rejects the text.
 */
#include "core/StoredXml.h"

#include <cstring>
#include <limits>

namespace StoredXml
{
namespace
{
// Counts element levels; quoted attribute values may hold '/' and '>'.
bool nestsWithinLimit (const char* p, const char* end) noexcept
{
    auto depth = 0;
    auto inTag = false;
    char quote = 0;

    for (; p < end; ++p)
    {
        const auto c = *p;
        if (quote != 0)
        {
            if (c == quote)
                quote = 0;
        }
        else if (inTag)
        {
            if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
                inTag = false;
            else if (c == '/' && p + 1 < end && p[1] == '>')
                --depth;
        }
        else if (c == '<' && p + 1 < end)
        {
            if (p[1] == '/')
                --depth;
            else if (p[1] != '!' && p[1] != '?')
            {
                inTag = true;
                // The element just opened is already counted, so 256 nested levels pass and the
                // 257th fails. In <a><b/></a> depth runs 1, 2, 1, 0.
                if (++depth > maxDepth)
                    return false;
            }
        }
    }
    return true;
}
} // namespace

bool isSafeToParse (const char* text, size_t numBytes) noexcept
{
    if (text == nullptr)
        return numBytes == 0;

    // Text stops at the first zero byte, as the reader sees it.
    if (const auto* zero = static_cast<const char*> (std::memchr (text, 0, numBytes)))
        numBytes = (size_t) (zero - text);
    // The length is tested first, since the cast to int below could not hold a larger value.
    if (numBytes > (size_t) std::numeric_limits<int>::max()
        || ! juce::CharPointer_UTF8::isValidString (text, (int) numBytes))
        return false;

    // Declarations and instructions may come before the root element only.
    const auto* end = text + numBytes;
    const auto* p = text;
    for (; p + 1 < end; ++p)
        if (p[0] == '<' && p[1] != '?' && p[1] != '!')
            break;

    // A plain byte search, so "<?" within a quoted attribute or after the root's end also rejects
    // the text.
    for (auto* q = p; q + 1 < end; ++q)
        if (q[0] == '<' && q[1] == '?')
            return false;

    return nestsWithinLimit (p, end);
}

bool isSafeToParse (const juce::MemoryBlock& bytes) noexcept
{
    return isSafeToParse (static_cast<const char*> (bytes.getData()), bytes.getSize());
}
} // namespace StoredXml
