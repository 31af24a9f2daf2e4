/*
 * Holds XmlTreeReader::read to the result of JUCE's own parser: a text is read both ways and the
 * two trees are compared node by node. The reader takes a plain subset of XML and answers other
 * text with an invalid tree, so the tests cover both sides of that border, along with the nesting
 * depth and the embedded default program. The helpers read and frameworkTree give the two trees,
 * and expectSameTree walks them together.
 */
#include "core/DefaultProgram.h"
#include "core/StoredXml.h"
#include "core/XmlTreeReader.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

namespace
{
juce::ValueTree read (const std::string& text)
{
    return XmlTreeReader::read (text.data(), text.size());
}

juce::ValueTree frameworkTree (const std::string& text)
{
    const auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
    return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}

// Same types, children and properties in the same order, values as strings.
void expectSameTree (const juce::ValueTree& actual, const juce::ValueTree& expected)
{
    ASSERT_TRUE (actual.isValid());
    ASSERT_TRUE (expected.isValid());
    EXPECT_EQ (actual.getType(), expected.getType());
    // Equal counts are settled first, so the indexes below are in range for both trees. A failed
    // ASSERT leaves this call alone; the caller's loop still goes on to the siblings.
    ASSERT_EQ (actual.getNumProperties(), expected.getNumProperties()) << expected.toXmlString();
    for (int i = 0; i < expected.getNumProperties(); ++i)
    {
        const auto name = expected.getPropertyName (i);
        EXPECT_EQ (actual.getPropertyName (i), name);
        EXPECT_TRUE (actual[name].isString());
        EXPECT_EQ (actual[name].toString(), expected[name].toString());
    }
    ASSERT_EQ (actual.getNumChildren(), expected.getNumChildren());
    for (int i = 0; i < expected.getNumChildren(); ++i)
        expectSameTree (actual.getChild (i), expected.getChild (i));
}
} // namespace

TEST (XmlTreeReader, PlainTextGivesTheFrameworksTree)
{
    // The last text is built with an explicit length of 18, which keeps the zero byte after the
    // ten characters of markup and seven characters behind it. The tree must be that of the
    // element before the zero.
    const std::vector<std::string> texts {
        R"(<a/>)",
        "  \r\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<program version=\"65551\">\r\n  <x a='1' b=\"two words\"/>\r\n</program>\r\n",
        R"(<a><b x="1"><c/><c y=""/></b><b/></a>)",
        R"(<a  x = "1"y="2" ></a >)",
        R"(<a v="&amp;&lt;&gt;&quot;&apos;" w="a > b / c" q='say "hi"'/>)",
        R"(<n.s:name-1_ id="cg0Chord2Step3Octave"/>)",
        std::string ("<a v=\"1\"/>\0<garbage", 18),
    };

    for (const auto& text : texts)
    {
        SCOPED_TRACE (text);
        expectSameTree (read (text), frameworkTree (text));
    }
}

// Outside the plain subset the caller takes the framework's way.
TEST (XmlTreeReader, AnythingElseIsLeftToTheFramework)
{
    // Some of these are well-formed XML and some are broken; both give the same invalid tree, so
    // the result does not say which it was.
    const std::vector<std::string> texts {
        "",
        "plain text",
        R"(<a><!-- note --></a>)",
        R"(<a>text</a>)",
        R"(<a><![CDATA[x]]></a>)",
        R"(<a><?pi x?></a>)",
        R"(<a v="&#10;"/>)",
        R"(<a v="&AMP;"/>)",
        R"(<a v="<b"/>)",
        "<a v=\"\xc3\xa9\"/>",
        R"(<a x="1" x="2"/>)",
        R"(<a base64:x="AAAA"/>)",
        R"(<a><b></c></a>)",
        R"(<a/><b/>)",
        R"(<a x=1/>)",
        R"(<a x/>)",
        R"(<a>)",
        R"(<a x="1)",
        R"(< a/>)",
        R"(<?xml version="1.0")",
    };

    for (const auto& text : texts)
        EXPECT_FALSE (read (text).isValid()) << text;
}

TEST (XmlTreeReader, NestingIsBoundedBelowTheSafeParseLimit)
{
    const auto nested = [] (int depth)
    {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "<e>";
        for (int i = 0; i < depth; ++i)
            text += "</e>";
        return text;
    };

    EXPECT_TRUE (read (nested (200)).isValid());
    EXPECT_FALSE (read (nested (StoredXml::maxDepth + 1)).isValid());
    EXPECT_FALSE (read (nested (100000)).isValid()); // no recursion to run out of stack
}

TEST (XmlTreeReader, EmbeddedDefaultProgramIsReadAsThePlainText)
{
    const auto& text = DefaultProgram::getText();
    const auto tree = XmlTreeReader::read (text.toRawUTF8(), text.getNumBytesAsUTF8());
    expectSameTree (tree, juce::ValueTree::fromXml (*DefaultProgram::get()));

    // Each tree is the instance's own, the first (a read of its own) and the copies of the kept one.
    for (int i = 0; i < 3; ++i)
    {
        auto copy = DefaultProgram::createTree();
        expectSameTree (copy, tree);
        // A ValueTree is a handle to shared data, so emptying this one would show in the next
        // round's comparison if createTree handed out the kept tree itself.
        copy.removeAllChildren (nullptr);
    }
    EXPECT_EQ (DefaultProgram::createTree().getNumChildren(), tree.getNumChildren());
}
