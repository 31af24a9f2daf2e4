#include "core/DefaultProgram.h"

#include "core/XmlTreeReader.h"
#include <QuorvaneData.h>
#include <atomic>

const juce::XmlElement* DefaultProgram::get()
{
    static const std::unique_ptr<const juce::XmlElement> program = juce::parseXML (getText());
    return program.get();
}

namespace
{
juce::ValueTree readProgram()
{
    // The embedded text is plain: read straight into a tree, without an element.
    auto tree = XmlTreeReader::read (QuorvaneData::default_xml, (size_t) QuorvaneData::default_xmlSize);
    if (! tree.isValid())
        if (const auto* xml = DefaultProgram::get())
            tree = juce::ValueTree::fromXml (*xml);
    return tree;
}
} // namespace

juce::ValueTree DefaultProgram::createTree()
{
    // The process's first instance takes a read of its own, so that it
    // copies nothing; the others copy the one kept read.
    static std::atomic<bool> firstTaken { false };
    if (! firstTaken.exchange (true))
        return readProgram();

    static const juce::ValueTree program = readProgram();
    return program.createCopy();
}

const juce::String& DefaultProgram::getText()
{
    static const auto text = juce::String::fromUTF8 (QuorvaneData::default_xml, QuorvaneData::default_xmlSize);
    return text;
}
