#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <cstddef>

/** Reads XML text straight into a ValueTree, for the plain text the
    framework's writer makes of our trees (state blobs, the embedded default
    program): elements with quoted attributes and nothing but whitespace
    between them, an optional "<?xml ...?>" declaration first. For such text
    the tree equals `ValueTree::fromXml` of the framework's parse, without the
    XmlElement in between and its string-pool look-up per attribute name.

    Anything else gives an invalid tree and the caller takes the framework's
    way, which then decides as before: comments, text, CDATA, entities other
    than the five named ones in lower case, bytes outside 1..127, a '<' in a
    value, a repeated attribute, a "base64:" attribute (the framework decodes
    those), a close tag of another name, anything after the root element, or
    nesting deeper than `StoredXml::maxDepth`. Text it accepts is one that
    `StoredXml::isSafeToParse` accepts too. The text stops at the first zero
    byte. Any thread; allocates. */
class XmlTreeReader
{
public:
    static juce::ValueTree read (const char* text, size_t numBytes);
};
