#include "core/DefaultProgram.h"

#include "core/XmlTreeReader.h"
#include <QuorvaneData.h>

const juce::XmlElement* DefaultProgram::get()
{
    static const std::unique_ptr<const juce::XmlElement> program = juce::parseXML (getText());
    return program.get();
}

juce::ValueTree DefaultProgram::createTree()
{
    // The embedded text is plain: read straight into a tree, without an element.
    static const juce::ValueTree program = []
    {
        auto tree = XmlTreeReader::read (QuorvaneData::default_xml, (size_t) QuorvaneData::default_xmlSize);
        if (! tree.isValid())
            if (const auto* xml = get())
                tree = juce::ValueTree::fromXml (*xml);
        return tree;
    }();
    return program.createCopy();
}

const juce::String& DefaultProgram::getText()
{
    static const auto text = juce::String::fromUTF8 (QuorvaneData::default_xml, QuorvaneData::default_xmlSize);
    return text;
}
