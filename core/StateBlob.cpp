/*
 * Packs an instance's XML and its instrument's bytes into one block and splits such a block again.
 * Reading checks the stored length first, then tries the plain-text reader, and falls back to the
 * framework's parser only when that gives no valid tree. The two getters hide which of the two
 * forms came out, so callers need not ask, but they should check isReadable() before using a
 * result.
 */
#include "core/StateBlob.h"

#include "core/ParameterIds.h"
#include "core/ProgramXml.h"
#include "core/StoredXml.h"
#include "core/XmlTreeReader.h"

namespace
{
// The framework's binary XML: a magic number and the text's length before it.
constexpr int binaryXmlHeaderSize = 8;
constexpr int lengthSize = 4;
constexpr juce::uint32 binaryXmlMagic = 0x21324356; // the framework's copyXmlToBinary

// What the framework's writer made: the magic number, the text's length, the
// text and one zero byte, filling the stored length exactly. Anything else
// takes the framework's reader, which then decides as before.
juce::ValueTree readOwnText (const juce::uint8* xml, int xmlSize)
{
    if (juce::ByteOrder::littleEndianInt (xml) != binaryXmlMagic)
        return {};
    const auto textLength = (int) juce::ByteOrder::littleEndianInt (xml + 4);
    // For an xmlSize of 100 the text must be 91 long, with the zero byte at index 99. The length
    // test runs first, which keeps that index inside the XML part.
    if (textLength <= 0 || textLength != xmlSize - binaryXmlHeaderSize - 1 || xml[binaryXmlHeaderSize + textLength] != 0)
        return {};
    return XmlTreeReader::read (reinterpret_cast<const char*> (xml + binaryXmlHeaderSize), (size_t) textLength);
}
} // namespace

namespace StateBlob
{
juce::ValueTree Contents::getProgram() const
{
    if (state != nullptr)
    {
        const auto* program = state->getChildByName (StateIds::program());
        return program != nullptr ? juce::ValueTree::fromXml (*program) : juce::ValueTree();
    }
    return ProgramXml::getChildByName (tree, StateIds::program());
}

std::unique_ptr<juce::XmlElement> Contents::getPluginDescription() const
{
    if (state != nullptr)
    {
        const auto* plugin = state->getChildByName (pluginTag);
        const auto* description = plugin != nullptr ? plugin->getChildByName (pluginDescriptionTag) : nullptr;
        // A deep copy, because the found element stays owned by `state`.
        return description != nullptr ? std::make_unique<juce::XmlElement> (*description) : nullptr;
    }
    const auto description = ProgramXml::getChildByName (ProgramXml::getChildByName (tree, pluginTag), pluginDescriptionTag);
    return description.isValid() ? description.createXml() : nullptr;
}

void write (const juce::XmlElement& state, const juce::MemoryBlock& instrumentState, juce::MemoryBlock& destData)
{
    juce::MemoryBlock xmlPart;
    juce::AudioProcessor::copyXmlToBinary (state, xmlPart);

    // Stored little-endian on every platform, to match what read() decodes. Everything is
    // appended, so bytes already in destData stay in front.
    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) xmlPart.getSize());
    destData.append (&length, sizeof (length));
    destData.append (xmlPart.getData(), xmlPart.getSize());
    destData.append (instrumentState.getData(), instrumentState.getSize());
}

Contents read (const void* data, int sizeInBytes)
{
    Contents contents;
    if (data == nullptr || sizeInBytes < lengthSize)
        return contents;

    const auto* bytes = static_cast<const juce::uint8*> (data);
    const auto xmlSize = (int) juce::ByteOrder::littleEndianInt (bytes);
    // A stored length above the int range turns negative and fails the first test. Subtracting on
    // the right side avoids overflowing xmlSize + lengthSize.
    const auto fits = xmlSize > binaryXmlHeaderSize && xmlSize <= sizeInBytes - lengthSize;
    if (! fits)
        return contents;

    contents.tree = readOwnText (bytes + lengthSize, xmlSize);
    if (! contents.tree.isValid())
    {
        if (! StoredXml::isSafeToParse (reinterpret_cast<const char*> (bytes + lengthSize + binaryXmlHeaderSize),
                                        (size_t) (xmlSize - binaryXmlHeaderSize)))
            return contents;
        contents.state = juce::AudioProcessor::getXmlFromBinary (bytes + lengthSize, xmlSize);
    }

    contents.xmlSize = xmlSize;
    // Points into the caller's data, which must outlive its use. With 120 bytes and an xmlSize of
    // 100, it starts at 104 and has 16 bytes.
    contents.instrumentState = bytes + lengthSize + xmlSize;
    contents.instrumentStateSize = sizeInBytes - (xmlSize + lengthSize);
    return contents;
}
} // namespace StateBlob
