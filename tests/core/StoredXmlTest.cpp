#include "core/ApplicationDataFolder.h"
#include "core/ParameterIds.h"
#include "core/QuorvaneAudioProcessor.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

// The framework's XML reader never returns from this text, a settings file
// with bytes that are not UTF-8 (found by the settings fuzzer). Every reader of
// stored XML refuses such bytes before the XML reader sees them; a regression
// shows here as a hung test.
namespace
{
juce::MemoryBlock notUtf8()
{
    juce::MemoryBlock bytes;
    juce::File (QUORVANE_TEST_FIXTURES).getChildFile ("state/not-utf8.xml").loadFileAsData (bytes);
    return bytes;
}

float scale0 (QuorvaneAudioProcessor& processor)
{
    return processor.model.state.getRawParameterValue (ParameterIds::scale (0).toString())->load();
}
} // namespace

TEST (NonUtf8Text, SettingsFileIsKeptAsideAndTheSettingsStartAfresh)
{
    const auto bytes = notUtf8();
    ASSERT_GT (bytes.getSize(), 0u);
    const auto file = getApplicationDataFolder().getChildFile ("Quorvane.settings");
    const auto aside = file.getSiblingFile ("Quorvane.settings.unreadable");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    {
        Settings settings;
        EXPECT_FALSE ((bool) settings.getHideTooltips().getValue());
    }

    juce::MemoryBlock kept;
    ASSERT_TRUE (aside.loadFileAsData (kept));
    EXPECT_EQ (kept, bytes);
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (file.loadFileAsString().toRawUTF8(), (int) file.getSize()));
}

TEST (NonUtf8Text, ProgramFileAndStateBlobChangeNothing)
{
    const auto bytes = notUtf8();
    QuorvaneAudioProcessor processor;
    processor.model.setParameterValue (6.0f, ParameterIds::scale (0));

    const auto programFile = testing_support::getSandboxFolder().getChildFile ("tmp/not-utf8-program.xml");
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
