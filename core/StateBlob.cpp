#include "core/StateBlob.h"

#include "core/StoredXml.h"

namespace
{
// The framework's binary XML: a magic number and the text's length before it.
constexpr int binaryXmlHeaderSize = 8;
constexpr int lengthSize = 4;
} // namespace

namespace StateBlob
{
void write (const juce::XmlElement& state, const juce::MemoryBlock& instrumentState, juce::MemoryBlock& destData)
{
    juce::MemoryBlock xmlPart;
    juce::AudioProcessor::copyXmlToBinary (state, xmlPart);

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
    const auto fits = xmlSize > binaryXmlHeaderSize && xmlSize <= sizeInBytes - lengthSize;
    if (! fits || ! StoredXml::isSafeToParse (reinterpret_cast<const char*> (bytes + lengthSize + binaryXmlHeaderSize),
                                              (size_t) (xmlSize - binaryXmlHeaderSize)))
        return contents;

    contents.state = juce::AudioProcessor::getXmlFromBinary (bytes + lengthSize, xmlSize);
    contents.xmlSize = xmlSize;
    contents.instrumentState = bytes + lengthSize + xmlSize;
    contents.instrumentStateSize = sizeInBytes - (xmlSize + lengthSize);
    return contents;
}
} // namespace StateBlob
