#include "core/ApplicationDataFolder.h"
#include "core/ParameterIds.h"
#include "core/QuorvaneAudioProcessor.h"
#include "core/StoredXml.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

// The framework's XML reader never returns from some text (found by the
// fuzzers): bytes that are not UTF-8, and a processing instruction inside an
// element followed by text. Its properties file also crashes reading an entry
// with text beside elements. Every reader of stored XML refuses these before
// the framework sees them; a regression shows here as a hung or crashed test.
namespace
{
juce::MemoryBlock notUtf8()
{
    juce::MemoryBlock bytes;
    juce::File (QUORVANE_TEST_FIXTURES).getChildFile ("state/not-utf8.xml").loadFileAsData (bytes);
    return bytes;
}

juce::MemoryBlock bytesOf (const char* text)
{
    return juce::MemoryBlock (text, std::strlen (text));
}

// Elements nested far deeper than any file of ours: the reader recurses once
// per level and would run out of stack.
juce::MemoryBlock deeplyNested (int depth)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < depth; ++i)
        out << "<program>";
    for (int i = 0; i < depth; ++i)
        out << "</program>";
    return out.getMemoryBlock();
}

const char* const instructionInContent = "<program><parameters> <?x?>t</parameters></program>";

float scale0 (QuorvaneAudioProcessor& processor)
{
    return processor.getModel().state.getRawParameterValue (ParameterIds::scale (0).toString())->load();
}
} // namespace

TEST (StoredXml, RefusesTextTheXmlReaderCannotFinish)
{
    struct Case { const char* name; juce::MemoryBlock bytes; bool safe; };
    const Case cases[] = {
        { "program", bytesOf ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<program version=\"65551\"><parameters/></program>"), true },
        { "comments and doctype before the root", bytesOf ("<!-- c --><!DOCTYPE p><?pi?><p a=\"&lt;?\">x<!-- y --></p>"), true },
        { "text after a zero byte is not read", juce::MemoryBlock ("<p/>\0<?x?>", 10), true },
        { "empty", {}, true },
        { "instruction inside an element", bytesOf (instructionInContent), false },
        { "instruction after the root", bytesOf ("<p/><?x?>"), false },
        { "bytes that are not UTF-8", notUtf8(), false },
        { "cut inside a character", juce::MemoryBlock ("<p>\xc3</p>", 5), false },
        { "nested as deep as a settings file may be", deeplyNested (64), true },
        { "nested deeper", deeplyNested (StoredXml::maxDepth + 1), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (StoredXml::isSafeToParse (c.bytes), c.safe);
    }
}

TEST (StoredXml, UnreadableSettingsFileIsKeptAsideAndTheSettingsStartAfresh)
{
    const auto file = getApplicationDataFolder().getChildFile ("Quorvane.settings");
    const auto aside = file.getSiblingFile ("Quorvane.settings.unreadable");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());

    const auto textBesideElements = bytesOf ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"Preferences\">"
                                             "<Settings>text<HideTooltips val=\"1\"><a/></HideTooltips></Settings></VALUE></PROPERTIES>");
    // The framework's binary magic before XML text: read as binary values,
    // which its XML save then parsed past their end.
    const auto binaryMagic = bytesOf ("PROPERTI<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  &&&&&&&&</PROPERTIES>");
    for (const auto& bytes : { notUtf8(), textBesideElements, deeplyNested (300000), binaryMagic })
    {
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        {
            Settings settings;
            EXPECT_FALSE ((bool) settings.getHideTooltips().getValue());
        }

        juce::MemoryBlock kept;
        ASSERT_TRUE (aside.loadFileAsData (kept));
        EXPECT_EQ (kept, bytes);
        juce::MemoryBlock written;
        ASSERT_TRUE (file.loadFileAsData (written));
        EXPECT_TRUE (StoredXml::isSafeToParse (written));
    }
}

TEST (StoredXml, ProgramFilesAndStateBlobsChangeNothing)
{
    QuorvaneAudioProcessor processor;
    processor.getModel().setParameterValue (6.0f, ParameterIds::scale (0));

    for (const auto& bytes : { notUtf8(), bytesOf (instructionInContent), deeplyNested (300000) })
    {
        const auto programFile = testing_support::getSandboxFolder().getChildFile ("tmp/unreadable-program.xml");
        ASSERT_TRUE (programFile.replaceWithData (bytes.getData(), bytes.getSize()));
        EXPECT_FALSE (processor.loadPresetFile (programFile.getFullPathName()));
        EXPECT_EQ (scale0 (processor), 6.0f);

        // The same text as the XML part of a state blob, in the framework's binary form.
        juce::MemoryOutputStream xmlPart;
        xmlPart.writeInt (0x21324356);
        xmlPart.writeInt ((int) bytes.getSize());
        xmlPart.write (bytes.getData(), bytes.getSize());
        xmlPart.writeByte (0);
        juce::MemoryOutputStream blob;
        blob.writeInt ((int) xmlPart.getDataSize());
        blob << xmlPart.getMemoryBlock();
        processor.setStateInformation (blob.getData(), (int) blob.getDataSize());
        EXPECT_EQ (scale0 (processor), 6.0f);
    }
}
