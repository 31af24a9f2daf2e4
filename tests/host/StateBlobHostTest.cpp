#include "tests/host/HostFixture.h"
#include "tests/support/TestEnvironment.h"

// A host stores the plug-in's state inside its own wrapping: a VST3 host's
// (JUCE's) binary XML with the component state in base64, or a VST2 bank
// ("CcnK" ... "FBCh") around the chunk. These helpers reach the plug-in's own
// blob inside and put a changed one back, so a test can hand a fresh process
// a state that no host parameter could produce (step patterns, the preset).
namespace
{
constexpr size_t fxbChunkSizeOffset = 156, fxbChunkOffset = 160;

juce::uint32 readBigEndian (const juce::MemoryBlock& block, size_t offset)
{
    return juce::ByteOrder::bigEndianInt (static_cast<const char*> (block.getData()) + offset);
}

void writeBigEndian (juce::MemoryBlock& block, size_t offset, size_t value)
{
    const auto stored = juce::ByteOrder::swapIfLittleEndian ((juce::uint32) value);
    block.copyFrom (&stored, (int) offset, 4);
}

/** The plug-in's side of the host's state: its component state or chunk. */
juce::MemoryBlock pluginSide (PluginFormat format, const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock bytes;
    if (format == PluginFormat::vst3)
    {
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
            if (auto* component = xml->getChildByName ("IComponent"))
                bytes.fromBase64Encoding (component->getAllSubText());
    }
    else if (hostState.getSize() > fxbChunkOffset)
    {
        const auto size = juce::jmin ((size_t) readBigEndian (hostState, fxbChunkSizeOffset), hostState.getSize() - fxbChunkOffset);
        bytes.append (static_cast<const char*> (hostState.getData()) + fxbChunkOffset, size);
    }
    return bytes;
}

juce::MemoryBlock withPluginSide (PluginFormat format, const juce::MemoryBlock& hostState, const juce::MemoryBlock& bytes)
{
    juce::MemoryBlock result;
    if (format == PluginFormat::vst3)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        auto* component = xml->getChildByName ("IComponent");
        component->deleteAllTextElements();
        component->addTextElement (bytes.toBase64Encoding());
        juce::AudioProcessor::copyXmlToBinary (*xml, result);
    }
    else
    {
        result.append (hostState.getData(), fxbChunkOffset);
        result.append (bytes.getData(), bytes.getSize());
        writeBigEndian (result, fxbChunkSizeOffset, bytes.getSize());
        writeBigEndian (result, 4, result.getSize() - 8);
    }
    return result;
}

/** Where our blob starts: 4 bytes before the binary XML's magic number. */
int findBlob (const juce::MemoryBlock& bytes)
{
    const char magic[] = { 0x56, 0x43, 0x32, 0x21 }; // 0x21324356, little-endian
    for (size_t i = 4; i + 4 <= bytes.getSize(); ++i)
        if (std::memcmp (static_cast<const char*> (bytes.getData()) + i, magic, 4) == 0)
            return (int) i - 4;
    return -1;
}

struct OurBlob
{
    int offset = -1, xmlSize = 0;
    std::unique_ptr<juce::XmlElement> state;
};

OurBlob readBlob (const juce::MemoryBlock& bytes)
{
    OurBlob blob;
    blob.offset = findBlob (bytes);
    if (blob.offset < 0)
        return blob;
    const auto* start = static_cast<const char*> (bytes.getData()) + blob.offset;
    blob.xmlSize = (int) juce::ByteOrder::littleEndianInt (start);
    blob.state = juce::AudioProcessor::getXmlFromBinary (start + 4, blob.xmlSize);
    return blob;
}

/** The plug-in's bytes with its blob's XML part replaced. */
juce::MemoryBlock replaceState (const juce::MemoryBlock& bytes, const OurBlob& blob, const juce::XmlElement& state)
{
    juce::MemoryBlock xml;
    juce::AudioProcessor::copyXmlToBinary (state, xml);
    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) xml.getSize());

    juce::MemoryBlock result (bytes.getData(), (size_t) blob.offset);
    result.append (&length, 4);
    result.append (xml.getData(), xml.getSize());
    const auto end = (size_t) (blob.offset + 4 + blob.xmlSize);
    result.append (static_cast<const char*> (bytes.getData()) + end, bytes.getSize() - end);
    return result;
}

juce::String runTestHost (const juce::StringArray& arguments, int& exitCode)
{
    juce::ChildProcess child;
    juce::StringArray command { QUORVANE_TEST_HOST };
    command.addArray (arguments);
    if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        exitCode = -1;
        return "could not start " + command.joinIntoString (" ");
    }
    const auto output = child.readAllProcessOutput();
    exitCode = child.waitForProcessToFinish (120000) ? (int) child.getExitCode() : -2;
    return output;
}

juce::String paramValue (const juce::XmlElement& program, const juce::String& id)
{
    if (auto* parameters = program.getChildByName ("parameters"))
        for (auto* param : parameters->getChildWithTagNameIterator ("PARAM"))
            if (param->getStringAttribute ("id") == id)
                return param->getStringAttribute ("value");
    return "<absent>";
}
} // namespace

class StateBlobHost : public ::testing::TestWithParam<PluginFormat>
{
};

// Saved in one process, restored in a fresh instance of another, saved again:
// the two saves hold the same program, so every parameter, the step patterns
// and the current preset came back.
TEST_P (StateBlobHost, SaveInOneProcessRestoreInAnother)
{
    const auto format = GetParam();
    const auto folder = testing_support::getSandboxFolder().getChildFile ("tmp/state-" + juce::String (format == PluginFormat::vst3 ? "vst3" : "vst2"));
    ASSERT_TRUE (folder.createDirectory());
    const auto crafted = folder.getChildFile ("crafted.state"), saved = folder.getChildFile ("saved.state"),
               resaved = folder.getChildFile ("resaved.state");
    const auto plugin = getPluginFile (format).getFullPathName();

    // A starting state with a step pattern and a current preset of its own.
    {
        auto host = loadQuorvane (format);
        ASSERT_NE (host, nullptr);
        const auto hostState = host->getState();
        const auto bytes = pluginSide (format, hostState);
        const auto blob = readBlob (bytes);
        ASSERT_NE (blob.state, nullptr);
        auto* program = blob.state->getChildByName ("program");
        ASSERT_NE (program, nullptr);

        auto* preset = program->getChildByName ("currentPreset");
        ASSERT_NE (preset, nullptr);
        preset->setAttribute ("currentPresetNum", 7);
        preset->setAttribute ("currentPresetName", "Glass Keys");
        auto* firstPattern = program->getChildByName ("stepsequencer")->getChildByName ("patterns")->getChildByName ("pattern");
        ASSERT_NE (firstPattern, nullptr);
        firstPattern->getChildElement (3)->setAttribute ("isOn", 1);
        firstPattern->getChildElement (4)->setAttribute ("isOn", 0);

        const auto craftedState = withPluginSide (format, hostState, replaceState (bytes, blob, *blob.state));
        ASSERT_TRUE (crafted.replaceWithData (craftedState.getData(), craftedState.getSize()));
    }

    int exitCode = 0;
    auto output = runTestHost ({ "play", plugin, "--state-in", crafted.getFullPathName(), "--length", "4800",
                                 "--param", "Scale=0.5", "--param", "Key=0.75", "--param", "Plugin Parameter 5=0.3",
                                 "--param", "Quorvane On/Off=0", "--state-out", saved.getFullPathName() },
                               exitCode);
    ASSERT_EQ (exitCode, 0) << output;
    output = runTestHost ({ "play", plugin, "--state-in", saved.getFullPathName(), "--length", "4800",
                            "--state-out", resaved.getFullPathName() },
                          exitCode);
    ASSERT_EQ (exitCode, 0) << output;

    juce::MemoryBlock savedState, resavedState;
    ASSERT_TRUE (saved.loadFileAsData (savedState));
    ASSERT_TRUE (resaved.loadFileAsData (resavedState));
    const auto savedBytes = pluginSide (format, savedState);
    const auto first = readBlob (savedBytes);
    const auto second = readBlob (pluginSide (format, resavedState));
    ASSERT_NE (first.state, nullptr);
    ASSERT_NE (second.state, nullptr);
    const auto* firstProgram = first.state->getChildByName ("program");
    const auto* secondProgram = second.state->getChildByName ("program");
    ASSERT_NE (firstProgram, nullptr);
    ASSERT_NE (secondProgram, nullptr);

    // What the first process was given and set is in its save...
    EXPECT_EQ (paramValue (*firstProgram, "scale0").getIntValue(), 17);
    EXPECT_EQ (paramValue (*firstProgram, "key0").getIntValue(), 8);
    EXPECT_NEAR (paramValue (*firstProgram, "plugin-param-4").getDoubleValue(), 0.3, 1.0e-6);
    EXPECT_EQ (paramValue (*firstProgram, "quorvaneOn").getDoubleValue(), 0.0);
    const auto* preset = firstProgram->getChildByName ("currentPreset");
    EXPECT_EQ (preset->getIntAttribute ("currentPresetNum"), 7);
    EXPECT_EQ (preset->getStringAttribute ("currentPresetName"), "Glass Keys");
    const auto* firstPattern = firstProgram->getChildByName ("stepsequencer")->getChildByName ("patterns")->getChildByName ("pattern");
    EXPECT_EQ (firstPattern->getChildElement (3)->getIntAttribute ("isOn"), 1);
    EXPECT_EQ (firstPattern->getChildElement (4)->getIntAttribute ("isOn"), 0);

    // ...and the fresh instance of the second process gave all of it back.
    for (const auto* part : { "currentPreset", "stepsequencer", "parameters" })
    {
        SCOPED_TRACE (part);
        ASSERT_NE (secondProgram->getChildByName (part), nullptr);
        EXPECT_TRUE (secondProgram->getChildByName (part)->isEquivalentTo (firstProgram->getChildByName (part), false))
            << secondProgram->getChildByName (part)->toString().toStdString();
    }

    // No instrument: the blob is the length and the XML part, nothing after.
    const auto line = "< GET STATE size=" + juce::String (4 + first.xmlSize) + " dataSize=" + juce::String (first.xmlSize) + " plugSize=0";
    EXPECT_TRUE (getLogFile().loadFileAsString().contains (line)) << line;
}

INSTANTIATE_TEST_SUITE_P (BothFormats, StateBlobHost,
                          ::testing::Values (PluginFormat::vst3, PluginFormat::vst2), formatName);
