#include "core/DefaultProgram.h"

#include <QuorvaneData.h>
#include <array>
#include <atomic>
#include <iterator>
#include <vector>

const juce::XmlElement* DefaultProgram::get()
{
    static const std::unique_ptr<const juce::XmlElement> program = juce::parseXML (getText());
    return program.get();
}

namespace
{
#include "core/DefaultProgramTable.inc"

// The build wrote the text's tree as tables (cmake/DefaultProgramTable.cmake):
// made from them, the tree is the one the text reads as, without the parse.
// Each name and value is made once and shared, as the strings are immutable;
// values are read as UTF-8, as the text is.
juce::ValueTree readProgram()
{
    using namespace DefaultProgramTable;
    std::array<juce::Identifier, std::size (names)> ids;
    for (size_t i = 0; i < ids.size(); ++i)
        ids[i] = juce::Identifier (names[i]);

    std::vector<juce::var> texts;
    texts.reserve (std::size (values));
    for (const auto* value : values)
        texts.emplace_back (juce::String::fromUTF8 (value));

    std::vector<juce::ValueTree> made;
    made.reserve (std::size (nodes));
    for (const auto& node : nodes)
    {
        auto& tree = made.emplace_back (ids[(size_t) node[0]]);
        for (int a = node[2]; a < node[2] + node[3]; ++a)
            tree.setProperty (ids[(size_t) attributes[a][0]], texts[(size_t) attributes[a][1]], nullptr);
        if (node[1] >= 0)
            made[(size_t) node[1]].appendChild (tree, nullptr);
    }
    return made.front();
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
