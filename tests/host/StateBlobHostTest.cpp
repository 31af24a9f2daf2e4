#include "tests/host/HostFixture.h"
#include "tests/support/MessagePump.h"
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

// The children and attributes where two saves differ, as "child: first / second".
std::string differencesOf (const juce::XmlElement& first, const juce::XmlElement& second)
{
    juce::StringArray found;
    const auto attributes = [] (const juce::XmlElement& e)
    {
        juce::String text;
        for (int i = 0; i < e.getNumAttributes(); ++i)
            text << e.getAttributeName (i) << "=" << e.getAttributeValue (i) << " ";
        return text;
    };
    if (attributes (first) != attributes (second))
        found.add (first.getTagName() + ": " + attributes (first) + "/ " + attributes (second));
    const auto count = juce::jmax (first.getNumChildElements(), second.getNumChildElements());
    for (int i = 0; i < count; ++i)
    {
        const auto* a = first.getChildElement (i);
        const auto* b = second.getChildElement (i);
        if (a == nullptr || b == nullptr || ! a->isEquivalentTo (b, false))
            found.add (juce::String (i) + ": " + (a != nullptr ? a->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) : "none")
                       + " / " + (b != nullptr ? b->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) : "none"));
    }
    return found.joinIntoString ("\n").toStdString();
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
            << differencesOf (*firstProgram->getChildByName (part), *secondProgram->getChildByName (part));
    }

    // No instrument: the blob is the length and the XML part, nothing after.
    const auto line = "< GET STATE size=" + juce::String (4 + first.xmlSize) + " dataSize=" + juce::String (first.xmlSize) + " plugSize=0";
    EXPECT_TRUE (getLogFile().loadFileAsString().contains (line)) << line;
}

INSTANTIATE_TEST_SUITE_P (BothFormats, StateBlobHost,
                          ::testing::Values (PluginFormat::vst3, PluginFormat::vst2), formatName);

// Quorvane hosting our fixture instrument, made to host it the way a host's
// saved project does: through a state blob that names the instrument.
class HostedInstrumentHost : public ::testing::TestWithParam<PluginFormat>
{
protected:
    // The fixture as a VST2: two hosts in one process (this test and the
    // plug-in under test) sharing one VST3 module would share its factory's
    // host context, which the first to shut down leaves dangling.
    static juce::PluginDescription fixtureDescription()
    {
        juce::VSTPluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, juce::File (QUORVANE_FIXTURE_PLUGINS).getChildFile ("VST/FixtureInstrument.so").getFullPathName());
        return found.isEmpty() ? juce::PluginDescription() : *found.getFirst();
    }

    /** Quorvane's current state with the instrument named and its bytes appended. */
    static juce::MemoryBlock stateHosting (PluginFormat format, TestHost& host, const juce::PluginDescription& description,
                                           const juce::MemoryBlock& instrumentBytes)
    {
        const auto hostState = host.getState();
        const auto bytes = pluginSide (format, hostState);
        const auto blob = readBlob (bytes);
        if (blob.state == nullptr)
            return {};

        auto state = std::make_unique<juce::XmlElement> (*blob.state);
        state->deleteAllChildElementsWithTagName ("plugin");
        state->createNewChildElement ("plugin")->addChildElement (description.createXml().release());

        juce::MemoryBlock xml;
        juce::AudioProcessor::copyXmlToBinary (*state, xml);
        const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) xml.getSize());
        juce::MemoryBlock ours (bytes.getData(), (size_t) blob.offset);
        ours.append (&length, 4);
        ours.append (xml.getData(), xml.getSize());
        ours.append (instrumentBytes.getData(), instrumentBytes.getSize());
        return withPluginSide (format, hostState, ours);
    }

    /** The instrument's own bytes at the end of Quorvane's blob. */
    static juce::MemoryBlock instrumentBytesIn (PluginFormat format, const juce::MemoryBlock& hostState)
    {
        const auto bytes = pluginSide (format, hostState);
        const auto blob = readBlob (bytes);
        const auto end = (size_t) (blob.offset + 4 + blob.xmlSize);
        return blob.state == nullptr || end > bytes.getSize()
                   ? juce::MemoryBlock()
                   : juce::MemoryBlock (static_cast<const char*> (bytes.getData()) + end, bytes.getSize() - end);
    }

    /** A parameter of the fixture's own state (binary XML), wherever the
        hosting format put it inside the instrument's bytes. */
    static float fixtureParameter (const juce::MemoryBlock& instrumentBytes, const juce::String& id)
    {
        const char magic[] = { 0x56, 0x43, 0x32, 0x21 };
        const auto* data = static_cast<const char*> (instrumentBytes.getData());
        for (size_t i = 0; i + 8 <= instrumentBytes.getSize(); ++i)
        {
            if (std::memcmp (data + i, magic, 4) != 0)
                continue;
            if (const auto xml = juce::AudioProcessor::getXmlFromBinary (data + i, (int) (instrumentBytes.getSize() - i)))
                for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
                    if (param->getStringAttribute ("id") == id)
                        return (float) param->getDoubleAttribute ("value");
        }
        return -1.0f;
    }

    static float loudestWhilePlaying (TestHost& host)
    {
        float loudest = 0.0f;
        for (int block = 0; block < 20; ++block)
        {
            host.play (block == 0 ? events ("0 90 30 64\n") : std::vector<TestHost::TimedEvent> {}, 512);
            loudest = juce::jmax (loudest, host.getLastAudio().getMagnitude (0, 512));
        }
        host.play (events ("0 80 30 00\n"), 512);
        return loudest;
    }
};

TEST_P (HostedInstrumentHost, PlaysChordsMirrorsProxiesAndTravelsInTheState)
{
    const auto description = fixtureDescription();
    ASSERT_TRUE (description.fileOrIdentifier.isNotEmpty());

    // The instrument's own state, with its "brightness" (parameter 3) moved.
    juce::MemoryBlock instrumentBytes;
    {
        juce::String error;
        auto fixture = TestHost::loadPlugin (juce::File (description.fileOrIdentifier), 48000.0, 512, error);
        ASSERT_NE (fixture, nullptr) << error;
        fixture->getParameters()[3]->setValueNotifyingHost (0.9f);
        fixture->getStateInformation (instrumentBytes);
    }

    auto first = loadQuorvane (GetParam());
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (loudestWhilePlaying (*first), 0.0f); // nothing hosted: silence
    first->setState (stateHosting (GetParam(), *first, description, instrumentBytes));
    // The chord plays on the instrument once the message thread has applied the restore.
    EXPECT_TRUE (testing_support::pumpMessagesUntil ([&] { return loudestWhilePlaying (*first) > 0.0f; }, 10000));
    EXPECT_NEAR (fixtureParameter (instrumentBytesIn (GetParam(), first->getState()), "brightness"), 0.9f, 1.0e-3f);

    // Automating the proxy of parameter 3 reaches the instrument.
    ASSERT_TRUE (first->setParameter ("Plugin Parameter 4", 0.25f));
    testing_support::pumpMessagesUntil ([&] { return std::abs (fixtureParameter (instrumentBytesIn (GetParam(), first->getState()), "brightness") - 0.25f) < 1.0e-3f; },
                                        5000);
    first->play ({}, 512);
    // The instrument took it in that block; a save has it soon after.
    testing_support::pumpMessagesUntil ([&] { return std::abs (fixtureParameter (instrumentBytesIn (GetParam(), first->getState()), "brightness") - 0.25f) < 1.0e-3f; },
                                        5000);
    const auto saved = first->getState();
    const auto savedBytes = instrumentBytesIn (GetParam(), saved);
    EXPECT_NEAR (fixtureParameter (savedBytes, "brightness"), 0.25f, 1.0e-3f);

    // A fresh instance re-creates the instrument with exactly those bytes.
    auto second = loadQuorvane (GetParam());
    ASSERT_NE (second, nullptr);
    second->setState (saved);
    EXPECT_EQ (instrumentBytesIn (GetParam(), second->getState()), savedBytes);
    EXPECT_TRUE (testing_support::pumpMessagesUntil ([&] { return loudestWhilePlaying (*second) > 0.0f; }, 10000));
    EXPECT_EQ (instrumentBytesIn (GetParam(), second->getState()), savedBytes);

    // A description naming a missing file keeps the instrument and says so.
    auto missing = description;
    missing.fileOrIdentifier = "/nonexistent/Missing.so";
    second->setState (stateHosting (GetParam(), *second, missing, {}));
    EXPECT_TRUE (testing_support::pumpMessagesUntil ([] { return getLogFile().loadFileAsString().contains ("PLUGIN ERROR: "); }, 10000));
    // The line is written while the failed creation still holds processing
    // suspended, and a note played then passes by the instrument: it plays
    // again once the suspension ends.
    EXPECT_TRUE (testing_support::pumpMessagesUntil ([&] { return loudestWhilePlaying (*second) > 0.0f; }, 10000));
}

INSTANTIATE_TEST_SUITE_P (BothFormats, HostedInstrumentHost, ::testing::Values (PluginFormat::vst3, PluginFormat::vst2), formatName);
