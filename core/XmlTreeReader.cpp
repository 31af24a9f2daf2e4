/*
 * Parses the text in one forward pass with a single cursor, which each parsing method leaves just
 * after what it read. The document level takes the declaration and one root, the element loop
 * builds the nodes and matches close tags, and the attribute and value readers fill each node
 * before it joins its parent. A refusal ends the pass wherever the cursor stands, so a Reader
 * serves one document and a part-built tree is never returned. Names and recent short values are
 * cached for that one pass.
 */
#include "core/XmlTreeReader.h"

#include "core/StoredXml.h"
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace
{
bool isSpace (char c) noexcept
{
    return c == ' ' || (c >= 9 && c <= 13);
}

// The framework's identifier characters, within ASCII.
bool isNameChar (char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || c == '_' || c == '-' || c == ':' || c == '.';
}

// Keeps pointers into the caller's bytes, both for the cursor and for names, so the text must stay
// in place and unchanged until readDocument returns.
class Reader
{
public:
    Reader (const char* text, size_t numBytes)
        : p (text), end (text + numBytes)
    {
        // With the range cut here, the scans below need to test only for the end, not for a zero
        // byte as well.
        if (const auto* zero = static_cast<const char*> (std::memchr (text, 0, numBytes)))
            end = zero;
    }

    juce::ValueTree readDocument()
    {
        skipSpace();
        if (startsWith ("<?xml"))
        {
            const auto* close = find ("?>");
            if (close == nullptr)
                return {};
            p = close + 2;
            skipSpace();
        }

        auto root = readElement();
        skipSpace();
        // A failed root is already invalid. A complete one is dropped too when something follows
        // it, such as a second element.
        return p == end ? root : juce::ValueTree();
    }

private:
    struct Name
    {
        const char* start;
        size_t length;
        juce::Identifier id;
    };

    // An element whose close tag is still to come. The tree is a handle on the same node its
    // parent holds, so children added through it appear under the root.
    struct Open
    {
        juce::ValueTree tree;
        const char* name;
        size_t length;
    };

    // Iterative, so that depth costs no stack: the open elements are kept here.
    juce::ValueTree readElement()
    {
        std::vector<Open> open;
        juce::ValueTree root;

        for (;;)
        {
            // At '<' of a start tag.
            if (p == end || *p != '<' || p + 1 == end || ! isNameChar (p[1]))
                return {};
            ++p;
            const auto* nameStart = p;
            while (p != end && isNameChar (*p))
                ++p;
            const auto nameLength = (size_t) (p - nameStart);

            juce::ValueTree tree (identifierFor (nameStart, nameLength));
            bool empty = false;
            if (! readAttributes (tree, empty))
                return {};

            // Only the root is met with nothing open, because the loop below returns as soon as
            // the last open element closes.
            if (! open.empty())
                open.back().tree.appendChild (tree, nullptr);
            else
                root = tree;

            if (! empty)
            {
                // Checked before the push: were the limit 4, three elements could be open at once,
                // and the fourth level could hold only self-closed ones.
                if ((int) open.size() >= StoredXml::maxDepth - 1)
                    return {};
                open.push_back ({ tree, nameStart, nameLength });
            }

            // Close tags until the next start tag or the end of the root.
            for (;;)
            {
                // Reached at once for a self-closed root, otherwise after the root's close tag.
                if (open.empty())
                    return root;

                skipSpace();
                if (p + 1 < end && p[0] == '<' && p[1] == '/')
                {
                    p += 2;
                    const auto& current = open.back();
                    // Compares just the open name's length. Closing "a" with "ab" passes here, but
                    // the "b" left over then fails the test for '>'.
                    if ((size_t) (end - p) < current.length || std::memcmp (p, current.name, current.length) != 0)
                        return {};
                    p += current.length;
                    skipSpace();
                    if (p == end || *p != '>')
                        return {};
                    ++p;
                    open.pop_back();
                    continue;
                }
                // Stray text or the end of the input leaves here too, and the start tag test at
                // the top of the outer loop refuses it.
                break;
            }
        }
    }

    // After the tag name; leaves p after '>' or "/>".
    bool readAttributes (juce::ValueTree& tree, bool& empty)
    {
        for (;;)
        {
            skipSpace();
            if (p == end)
                return false;
            if (*p == '/')
            {
                if (p + 1 == end || p[1] != '>')
                    return false;
                p += 2;
                empty = true;
                return true;
            }
            if (*p == '>')
            {
                ++p;
                return true;
            }
            if (! isNameChar (*p))
                return false;

            const auto* nameStart = p;
            while (p != end && isNameChar (*p))
                ++p;
            const auto nameLength = (size_t) (p - nameStart);
            // The length is tested first, so a short name near the end is not compared past the
            // text.
            if (nameLength >= 7 && std::memcmp (nameStart, "base64:", 7) == 0)
                return false;

            skipSpace();
            if (p == end || *p != '=')
                return false;
            ++p;
            skipSpace();
            if (p == end || (*p != '"' && *p != '\''))
                return false;

            juce::String value;
            if (! readValue (value))
                return false;

            const auto name = identifierFor (nameStart, nameLength);
            if (tree.hasProperty (name))
                return false; // the framework's tree would hold both
            tree.setProperty (name, value, nullptr);
        }
    }

    // Short values recur ("0.0" in most of a program's values): each is
    // made once per document and shared, as the strings are immutable.
    juce::String plainValue (const char* start, size_t length)
    {
        // Longer values do not fit an entry's fixed bytes and are made afresh each time.
        if (length > Recent::maxLength)
            return juce::String (start, length);

        for (size_t i = 0; i < numRecent; ++i)
            if (recent[i].length == length && std::memcmp (recent[i].bytes, start, length) == 0)
                return recent[i].text;

        // The entries form a ring that overwrites the oldest one. After the first store nextRecent
        // and numRecent are both 1; the eighth wraps nextRecent to 0 and sets numRecent to 8; the
        // ninth replaces entry 0 and the count stays at 8.
        auto& entry = recent[nextRecent];
        nextRecent = (nextRecent + 1) % recent.size();
        numRecent = std::max (numRecent, nextRecent == 0 ? recent.size() : nextRecent);
        std::memcpy (entry.bytes, start, length);
        entry.length = length;
        entry.text = juce::String (start, length);
        return entry.text;
    }

    // At the opening quote; leaves p after the closing one.
    bool readValue (juce::String& value)
    {
        // The caller has checked that a quote stands here. Only the same kind closes the value, so
        // the other kind may occur inside it.
        const auto quote = *p++;
        const auto* start = p;
        // Bytes from 128 up must not reach the String constructor used here, which takes plain
        // ASCII.
        while (p != end && *p != quote && *p != '&' && *p != '<' && (unsigned char) *p < 128)
            ++p;
        if (p == end)
            return false;
        if (*p == quote)
        {
            value = plainValue (start, (size_t) (p - start));
            ++p;
            return true;
        }

        // Entities: decoded into a copy.
        std::string decoded (start, (size_t) (p - start));
        // Starts at the byte that stopped the scan above, so a '<' or a high byte is refused here
        // even when the value has no entity.
        while (p != end && *p != quote)
        {
            const auto c = *p;
            if ((unsigned char) c >= 128 || c == '<')
                return false;
            if (c != '&')
            {
                decoded += c;
                ++p;
                continue;
            }
            // Each entity is replaced once and its result is not read again: "&amp;lt;" gives the
            // text "&lt;", not "<".
            if (startsWith ("&amp;"))       { decoded += '&';  p += 5; }
            else if (startsWith ("&quot;")) { decoded += '"';  p += 6; }
            else if (startsWith ("&apos;")) { decoded += '\''; p += 6; }
            else if (startsWith ("&lt;"))   { decoded += '<';  p += 4; }
            else if (startsWith ("&gt;"))   { decoded += '>';  p += 4; }
            else return false;
        }
        if (p == end)
            return false;
        ++p;
        value = juce::String (decoded.data(), decoded.size());
        return true;
    }

    // A document holds few distinct names: each is pooled once per read.
    juce::Identifier identifierFor (const char* start, size_t length)
    {
        for (const auto& name : names)
            if (name.length == length && std::memcmp (name.start, start, length) == 0)
                return name.id;
        // Never an empty name: both callers test the first character before they scan. Element and
        // attribute names share this list.
        names.push_back ({ start, length, juce::Identifier (juce::String (start, length)) });
        return names.back().id;
    }

    void skipSpace() noexcept
    {
        while (p != end && isSpace (*p))
            ++p;
    }

    bool startsWith (const char* literal) const noexcept
    {
        const auto length = std::strlen (literal);
        // The remaining length guards the comparison, so a literal cut off by the end simply does
        // not match.
        return (size_t) (end - p) >= length && std::memcmp (p, literal, length) == 0;
    }

    const char* find (const char* literal) const noexcept
    {
        const auto length = std::strlen (literal);
        // The pointer advances only while a whole literal still fits, so the difference cannot go
        // negative before its cast to unsigned.
        for (const auto* q = p; (size_t) (end - q) >= length; ++q)
            if (std::memcmp (q, literal, length) == 0)
                return q;
        return nullptr;
    }

    const char* p;
    const char* end;
    std::vector<Name> names;

    // Only the first length bytes of a used entry are compared, so the rest may stay unset.
    struct Recent
    {
        static constexpr size_t maxLength = 8;
        char bytes[maxLength];
        size_t length = 0;
        juce::String text;
    };
    std::array<Recent, 8> recent;
    size_t numRecent = 0, nextRecent = 0;
};
} // namespace

juce::ValueTree XmlTreeReader::read (const char* text, size_t numBytes)
{
    // A text that begins with a zero byte passes this test, but the Reader then finds an empty
    // range and gives an invalid tree as well.
    if (text == nullptr || numBytes == 0)
        return {};
    return Reader (text, numBytes).readDocument();
}
