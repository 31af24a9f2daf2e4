#include "core/DefaultProgram.h"

#include <QuorvaneData.h>

const juce::XmlElement* DefaultProgram::get()
{
    static const std::unique_ptr<const juce::XmlElement> program =
        juce::parseXML (juce::String::fromUTF8 (QuorvaneData::default_xml, QuorvaneData::default_xmlSize));
    return program.get();
}
