/*
 * Checks that a processor's state survives the trip through the byte blob a host stores, and that
 * damaged blobs leave an instance as it was. A blob is a four-byte little-endian length, that many
 * bytes of JUCE binary XML, then the hosted instrument's own bytes. stateOf saves an instance,
 * split takes the result apart and blobOf builds one from edited XML; setStateInformation feeds it
 * to an instance whose values, instrument and log are then compared. Scale, key and progression
 * also live in a record that living instances share, so which processors exist together, and the
 * order values are set in, affects what a test proves.
 */
#include "core/ParameterIds.h"
#include "core/QuorvaneAudioProcessor.h"
#include "tests/support/Amsynth.h"
#include "tests/support/LogTail.h"
#include "tests/support/TestRequirements.h"

#include <gtest/gtest.h>

namespace
{
using testing_support::LogTail;

// Matches on the start of a line because the sizes that follow vary. A shorter prefix is the
// stricter negative check: "> SET STATE" also rules out lines that "> SET STATE size=" would let
// through.
bool anyLineStartsWith (const LogTail& log, const juce::String& prefix)
{
    for (const auto& message : log.messages())
        if (message.startsWith (prefix))
            return true;
    return false;
}

// Builds the whole log line, so that a check on it pins all three sizes at once. For example, "<
// GET" with 513, 509 and 0 gives "< GET STATE size=513 dataSize=509 plugSize=0", where 513 is the
// four length bytes plus 509 of XML.
juce::String stateLine (const char* prefix, size_t size, int xmlSize, size_t pluginSize)
{
    return juce::String (prefix) + " STATE size=" + juce::String (size) + " dataSize=" + juce::String (xmlSize)
           + " plugSize=" + juce::String (pluginSize);
}

struct Blob
{
    // The length as stored in the first four bytes; it counts the XML part alone, neither itself
    // nor the instrument's bytes. It stays 0 when the blob is too short to hold it.
    int xmlSize = 0;
    // Null when the XML part could not be read, so tests assert on it before looking inside.
    std::unique_ptr<juce::XmlElement> state;
    juce::MemoryBlock trailing;
};

// The callers pass blobs that stateOf has just made, so the stored length is taken as it stands.
// Broken lengths are tried on setStateInformation instead.
Blob split (const juce::MemoryBlock& blob)
{
    Blob parts;
    if (blob.getSize() < 4)
        return parts;
    parts.xmlSize = (int) juce::ByteOrder::littleEndianInt (blob.getData());
    parts.state = juce::AudioProcessor::getXmlFromBinary (static_cast<const char*> (blob.getData()) + 4, parts.xmlSize);
    // The instrument's bytes start right after the XML: with xmlSize 509 that is offset 513. If
    // the blob ends there, nothing is appended and trailing stays empty.
    const auto offset = (size_t) (4 + parts.xmlSize);
    if (offset <= blob.getSize())
        parts.trailing.append (static_cast<const char*> (blob.getData()) + offset, blob.getSize() - offset);
    return parts;
}

// The inverse of split: the length is measured from the finished binary XML, including the framing
// copyXmlToBinary adds, so edited XML still gets a matching prefix.
juce::MemoryBlock blobOf (const juce::XmlElement& state, const juce::MemoryBlock& trailing = {})
{
    juce::MemoryBlock xml;
    juce::AudioProcessor::copyXmlToBinary (state, xml);
    // Keeps the low byte first in memory whatever the machine's byte order, as split reads it back
    // with littleEndianInt.
    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) xml.getSize());
    juce::MemoryBlock blob (&length, 4);
    blob.append (xml.getData(), xml.getSize());
    blob.append (trailing.getData(), trailing.getSize());
    return blob;
}

juce::MemoryBlock stateOf (QuorvaneAudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

// Reads the value in the parameter's own range, not the host's 0 to 1, so a scale set to 9 is
// compared with 9.0f.
float plain (QuorvaneAudioProcessor& processor, const juce::Identifier& id)
{
    return processor.getModel().state.getRawParameterValue (id.toString())->load();
}
} // namespace

TEST (StateBlob, WithoutInstrumentHoldsLengthAndProgramOnly)
{
    QuorvaneAudioProcessor processor;
    const LogTail log;
    const auto blob = stateOf (processor);

    const auto parts = split (blob);
    ASSERT_NE (parts.state, nullptr);
    // Equality here means that not a single byte follows the XML when no instrument is hosted.
    EXPECT_EQ (blob.getSize(), (size_t) (4 + parts.xmlSize));
    EXPECT_TRUE (parts.state->hasTagName ("state"));
    ASSERT_EQ (parts.state->getNumChildElements(), 1);
    const auto* program = parts.state->getChildElement (0);
    EXPECT_TRUE (program->hasTagName ("program"));
    EXPECT_NE (program->getChildByName ("currentPreset"), nullptr);

    EXPECT_TRUE (log.contains (stateLine ("< GET", blob.getSize(), parts.xmlSize, 0)))
        << log.messages().joinIntoString ("\n");
}

TEST (StateBlob, FreshInstanceGetsBackParametersPatternsAndPreset)
{
    const juce::Identifier scale = ParameterIds::scale (0), key = ParameterIds::key (1),
                           progression = ParameterIds::chordProgression(), proxy = ParameterIds::hostedParameter (7);
    juce::MemoryBlock blob;
    {
        // This scope destroys the source before the target is built. With no model left, the
        // shared record starts afresh, so the target cannot pick up the scale, key or progression
        // from it and must get them from the blob.
        QuorvaneAudioProcessor source;
        source.getModel().setParameterValue (9.0f, scale);
        source.getModel().setParameterValue (5.0f, key);
        source.getModel().setParameterValue (3.0f, progression);
        source.getModel().setParameterValue (0.625f, proxy);
        source.getModel().getCgPatterns().getChild (1).getChild (6).setProperty (StateIds::isOn(), true, nullptr);
        // The preset number and name are tree properties, not parameters, so they travel in a
        // separate element of the program and need checks of their own.
        source.getModel().currentPresetTree.setProperty (StateIds::currentPresetNum(), 12, nullptr);
        source.getModel().currentPresetTree.setProperty (StateIds::currentPresetName(), "Night Drive", nullptr);
        blob = stateOf (source);
    }

    QuorvaneAudioProcessor target;
    target.setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_EQ (plain (target, scale), 9.0f);
    EXPECT_EQ (plain (target, key), 5.0f);
    EXPECT_EQ (plain (target, progression), 3.0f);
    EXPECT_EQ (plain (target, proxy), 0.625f);
    EXPECT_TRUE ((bool) target.getModel().getCgPatterns().getChild (1).getChild (6)[StateIds::isOn()]);
    EXPECT_EQ ((int) target.getModel().currentPresetTree[StateIds::currentPresetNum()], 12);
    EXPECT_EQ (target.getModel().currentPresetTree[StateIds::currentPresetName()].toString(), "Night Drive");
    EXPECT_EQ (target.getHostedPlugin(), nullptr);
}

// A state's parameters in another order than the instance's (a host's or an
// older version's save): each value a later save writes lands on its own id.
TEST (StateBlob, ParametersInAnotherOrderSaveEachValueUnderItsId)
{
    QuorvaneAudioProcessor source;
    source.getModel().setParameterValue (9.0f, ParameterIds::scale (0));
    source.getModel().setParameterValue (0.25f, ParameterIds::hostedParameter (3));
    auto state = split (stateOf (source)).state;
    ASSERT_NE (state, nullptr);
    auto* parameters = state->getChildByName ("program")->getChildByName ("parameters");
    ASSERT_NE (parameters, nullptr);
    // Copies are taken before deleteAllChildElements, which frees the originals. Inserting each at
    // index 0 reverses the order, a b c becoming c b a, and addChildElement then hands ownership
    // of the copies to the tree.
    juce::Array<juce::XmlElement*> reversed;
    for (auto* param : parameters->getChildIterator())
        reversed.insert (0, new juce::XmlElement (*param));
    parameters->deleteAllChildElements();
    for (auto* param : reversed)
        parameters->addChildElement (param);

    QuorvaneAudioProcessor target;
    const auto blob = blobOf (*state);
    target.setStateInformation (blob.getData(), (int) blob.getSize());
    // A change made after the restore, so that the save below has to write a new value into the
    // reordered list as well as keep the restored ones.
    target.getModel().setParameterValue (5.0f, ParameterIds::key (1));

    const auto saved = split (stateOf (target)).state;
    ASSERT_NE (saved, nullptr);
    int checked = 0;
    for (const auto* param : saved->getChildByName ("program")->getChildByName ("parameters")->getChildIterator())
    {
        // Ids the program keeps that name no parameter stay as they were.
        const auto id = param->getStringAttribute ("id");
        if (const auto* value = target.getModel().state.getRawParameterValue (id))
        {
            EXPECT_EQ ((float) param->getDoubleAttribute ("value"), value->load()) << id;
            ++checked;
        }
    }
    // The loop skips ids without a parameter, so on its own it would also pass on a save that
    // dropped some. The count requires as many matches as the instance has parameters.
    EXPECT_EQ (checked, target.getParameters().size());
    EXPECT_EQ (plain (target, ParameterIds::scale (0)), 9.0f);
    EXPECT_EQ (plain (target, ParameterIds::key (1)), 5.0f);
}

// Whatever the bytes, reading stays inside the blob; a blob whose length or
// XML part is broken restores nothing.
TEST (StateBlob, BrokenBlobsChangeNothing)
{
    // The donor holds 11 and each tested instance is set to 4, so a broken blob that were applied
    // after all would show in the scale.
    QuorvaneAudioProcessor donor;
    donor.getModel().setParameterValue (11.0f, ParameterIds::scale (0));
    const auto good = stateOf (donor);
    const auto goodXmlSize = split (good).xmlSize;

    // Works on a copy and overwrites just the four length bytes; the XML behind them stays intact,
    // so the length is the one thing wrong.
    auto withLength = [&] (juce::int32 length)
    {
        auto blob = good;
        const auto stored = juce::ByteOrder::swapIfBigEndian ((juce::uint32) length);
        blob.copyFrom (&stored, 0, 4);
        return blob;
    };
    auto truncated = [&] (size_t size) { return juce::MemoryBlock (good.getData(), size); };

    struct Case { const char* name; juce::MemoryBlock blob; };
    // Without an instrument a good blob is 4 + X bytes for X bytes of XML, so storing its full
    // size as the length claims 4 bytes more than follow. The largest length would overflow a
    // 32-bit int once the 4 is added. The last case has a correct length, 7 for the seven
    // characters of <state> in 11 bytes, but lacks the binary XML framing.
    const Case cases[] = {
        { "empty", {} },
        { "three bytes", truncated (3) },
        { "length only", truncated (4) },
        { "negative length", withLength (-1) },
        { "length past the end", withLength ((juce::int32) good.getSize()) },
        { "largest length", withLength (std::numeric_limits<juce::int32>::max()) },
        { "smallest length", withLength (std::numeric_limits<juce::int32>::min()) },
        { "XML part cut short", truncated ((size_t) (4 + goodXmlSize / 2)) },
        { "zero length", withLength (0) },
        { "not binary XML", juce::MemoryBlock ("\x07\0\0\0<state>", 11) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        QuorvaneAudioProcessor processor;
        processor.getModel().setParameterValue (4.0f, ParameterIds::scale (0));
        // Saved after the scale is set, as the baseline for the whole-state comparison at the end
        // of the loop, which also covers the parameters and trees that the scale check does not
        // look at.
        const auto before = stateOf (processor);

        const LogTail log;
        processor.setStateInformation (c.blob.getData(), (int) c.blob.getSize());

        EXPECT_EQ (plain (processor, ParameterIds::scale (0)), 4.0f);
        EXPECT_FALSE (anyLineStartsWith (log, "> SET STATE size="));
        // Holds for the empty and the three-byte case, which have no complete length: no line
        // beginning with "> SET STATE" may appear at all. Longer blobs are only barred from
        // logging the one with sizes.
        if (c.blob.getSize() < 4)
        {
            EXPECT_FALSE (anyLineStartsWith (log, "> SET STATE"));
        }
        EXPECT_EQ (stateOf (processor), before);
    }
}

// Our own plain text is read without the framework's reader; text it leaves
// to that reader (here a comment) and tags in another case restore alike.
TEST (StateBlob, EveryReadingOfTheSameStateRestoresAlike)
{
    QuorvaneAudioProcessor source;
    source.getModel().setParameterValue (9.0f, ParameterIds::scale (0));
    source.getModel().setParameterValue (0.25f, ParameterIds::hostedParameter (3));
    source.getModel().getCgPatterns().getChild (2).getChild (5).setProperty (StateIds::isOn(), true, nullptr);
    // The ampersand, quotes and angle brackets have to be escaped in an XML attribute, so the name
    // comes back right only if the reading undoes the escapes.
    source.getModel().currentPresetTree.setProperty (StateIds::currentPresetName(), "Tom & \"Jerry\" <1>", nullptr);
    const auto plainBlob = stateOf (source);
    const auto state = split (plainBlob).state;
    ASSERT_NE (state, nullptr);

    // Writes the binary XML by hand, because the comment has to be present in the text itself. The
    // framing is two ints, the text and a zero byte, so 500 bytes of text make a 509-byte XML part
    // and a 513-byte blob. The single-line format without a header keeps the <state> tag easy to
    // find and replace.
    const auto commented = [] (const juce::XmlElement& stateXml)
    {
        auto text = stateXml.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
        text = text.replaceFirstOccurrenceOf ("<state>", "<state><!-- a host's note -->");
        juce::MemoryOutputStream xml;
        xml.writeInt (0x21324356);
        xml.writeInt ((int) text.getNumBytesAsUTF8());
        xml.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        xml.writeByte (0);
        const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) xml.getDataSize());
        juce::MemoryBlock blob (&length, 4);
        blob.append (xml.getData(), xml.getDataSize());
        return blob;
    };

    // Renames tags in a copy, leaving state as it was for the other readings. Once the first
    // rename is done the child is looked up under its new name.
    const auto otherCase = [&]
    {
        juce::XmlElement copy (*state);
        copy.getChildByName ("program")->setTagName ("Program");
        copy.getChildByName ("Program")->getChildByName ("parameters")->setTagName ("PARAMETERS");
        return copy;
    }();

    // Each reading goes into a new instance and is saved again, so results can be compared byte
    // for byte. The two value checks keep readings that restored nothing from passing merely
    // because they agree.
    const auto restored = [] (const juce::MemoryBlock& blob)
    {
        QuorvaneAudioProcessor target;
        target.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (plain (target, ParameterIds::scale (0)), 9.0f);
        EXPECT_EQ (plain (target, ParameterIds::hostedParameter (3)), 0.25f);
        return stateOf (target);
    };

    const auto expected = restored (plainBlob);
    EXPECT_EQ (restored (commented (*state)), expected);
    // The two readings of the renamed tags are compared with each other rather than with expected;
    // that both bring the values back is checked inside restored.
    EXPECT_EQ (restored (blobOf (otherCase)), restored (commented (otherCase)));
    EXPECT_EQ (split (expected).state->getChildByName ("program")->getChildByName ("currentPreset")
                   ->getStringAttribute ("currentPresetName"), "Tom & \"Jerry\" <1>");
}

TEST (StateBlob, StateWithoutProgramKeepsTheCurrentProgram)
{
    QuorvaneAudioProcessor processor;
    processor.getModel().setParameterValue (6.0f, ParameterIds::scale (0));

    const auto blob = blobOf (juce::XmlElement ("state"));
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (plain (processor, ParameterIds::scale (0)), 6.0f);
}

TEST (StateBlob, RestoredProgramBecomesTheSharedSetting)
{
    QuorvaneAudioProcessor source;
    source.getModel().setParameterValue (13.0f, ParameterIds::scale (0));
    const auto blob = stateOf (source);

    // Moves the shared record on to 2 after the save. The 13 expected at the end can then come
    // only from the restore, not from what the source left in the record.
    source.getModel().setParameterValue (2.0f, ParameterIds::scale (0));
    QuorvaneAudioProcessor target;
    target.setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_EQ (target.getModel().getSharedState().scales[0].load(), 13.0f);
}

// Blobs as hosts keep them in their projects, written by this version.
TEST (StateBlob, StoredBlobsStillRestore)
{
    const auto fixtures = juce::File (QUORVANE_TEST_FIXTURES).getChildFile ("state");
    // ASSERT_TRUE returns from this lambda only, not from the test. After a failed load the
    // processor keeps its earlier state and the test goes on to the checks below.
    auto restore = [&] (QuorvaneAudioProcessor& processor, const char* name)
    {
        juce::MemoryBlock blob;
        ASSERT_TRUE (fixtures.getChildFile (name).loadFileAsData (blob)) << name;
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
    };

    // One processor takes all the blobs in turn, so the order matters: the scale goes to 17, then
    // to 3 with the second blob, and must still be 3 after the broken ones.
    QuorvaneAudioProcessor processor;
    restore (processor, "program-only.state");
    EXPECT_EQ (plain (processor, ParameterIds::scale (0)), 17.0f);
    EXPECT_EQ (plain (processor, ParameterIds::key (0)), 8.0f);
    EXPECT_EQ (plain (processor, ParameterIds::chordProgression()), 11.0f);
    EXPECT_TRUE ((bool) processor.getModel().getCgPatterns().getChild (0).getChild (1)[StateIds::isOn()]);
    EXPECT_EQ (processor.getModel().currentPresetTree[StateIds::currentPresetName()].toString(), "Fixture Keys");

    // The program part of a blob whose instrument is gone still loads.
    const LogTail log;
    restore (processor, "missing-instrument.state");
    EXPECT_EQ (plain (processor, ParameterIds::scale (0)), 3.0f);
    EXPECT_EQ (processor.getHostedPlugin(), nullptr);
    EXPECT_TRUE (anyLineStartsWith (log, "PLUGIN ERROR: "));
    const auto size = fixtures.getChildFile ("missing-instrument.state").getSize();
    // The XML size follows from the file size: 4 length bytes and 8 instrument bytes make the 12
    // taken off, so a 1000-byte file would log dataSize=988. The instrument's bytes are counted
    // even though it could not be loaded.
    EXPECT_TRUE (log.contains (stateLine ("> SET", (size_t) size, (int) size - 12, 8)));

    for (const auto* broken : { "too-short.state", "length-past-end.state" })
    {
        SCOPED_TRACE (broken);
        restore (processor, broken);
        EXPECT_EQ (plain (processor, ParameterIds::scale (0)), 3.0f);
    }
}

//==============================================================================
class StateBlobWithInstrument : public ::testing::Test
{
protected:
    // Runs before each test of the fixture, so the requirement is checked before a body uses the
    // description to load the instrument.
    void SetUp() override
    {
        description = testing_support::describeAmsynth();
        QUORVANE_REQUIRE (description.fileOrIdentifier.isNotEmpty(), "Debian's amsynth");
    }

    // Asks the instrument directly, bypassing the processor's blob, which gives an independent
    // value to compare with. An instrument must be hosted: the pointer is used unchecked, so
    // callers assert on it first.
    static juce::MemoryBlock instrumentState (QuorvaneAudioProcessor& processor)
    {
        juce::MemoryBlock state;
        processor.getHostedPlugin()->instance->getStateInformation (state);
        return state;
    }

    juce::PluginDescription description;
};

TEST_F (StateBlobWithInstrument, CarriesTheDescriptionAndExactlyTheInstrumentsBytes)
{
    QuorvaneAudioProcessor source;
    source.loadHostedPlugin (&description, false, nullptr, 0);
    ASSERT_NE (source.getHostedPlugin(), nullptr);
    auto& instrument = *source.getHostedPlugin()->instance;
    ASSERT_GT (instrument.getParameters().size(), 5);
    // Changes a parameter before the save so that the restored value can be told from a newly
    // created instrument's. The later check allows a small tolerance, as the value passes through
    // the instrument's own state format.
    instrument.getParameters()[5]->setValueNotifyingHost (0.8125f);

    const LogTail log;
    const auto blob = stateOf (source);
    // Read with nothing changed since the save, so these bytes should equal the blob's trailing
    // part exactly.
    const auto expectedBytes = instrumentState (source);
    ASSERT_GT (expectedBytes.getSize(), 0u);

    const auto parts = split (blob);
    ASSERT_NE (parts.state, nullptr);
    ASSERT_EQ (parts.state->getNumChildElements(), 2);
    EXPECT_TRUE (parts.state->getChildElement (0)->hasTagName ("program"));
    const auto* plugin = parts.state->getChildElement (1);
    ASSERT_TRUE (plugin->hasTagName ("plugin"));
    ASSERT_EQ (plugin->getNumChildElements(), 1);
    juce::PluginDescription saved;
    ASSERT_TRUE (saved.loadFromXml (*plugin->getChildElement (0)));
    EXPECT_EQ (saved.fileOrIdentifier, description.fileOrIdentifier);
    EXPECT_EQ (parts.trailing, expectedBytes);
    EXPECT_TRUE (log.contains (stateLine ("< GET", blob.getSize(), parts.xmlSize, expectedBytes.getSize())));

    QuorvaneAudioProcessor target;
    const LogTail restoreLog;
    target.setStateInformation (blob.getData(), (int) blob.getSize());
    ASSERT_NE (target.getHostedPlugin(), nullptr);
    EXPECT_FALSE (target.isSuspended());
    EXPECT_NEAR (target.getHostedPlugin()->instance->getParameters()[5]->getValue(), 0.8125f, 1.0e-4f);
    EXPECT_EQ (instrumentState (target), expectedBytes);
    EXPECT_TRUE (restoreLog.contains (stateLine ("> SET", blob.getSize(), parts.xmlSize, expectedBytes.getSize())));
}

TEST_F (StateBlobWithInstrument, BlobWithoutPluginKeepsTheHostedInstrument)
{
    // Hosts no instrument, so its blob has no plugin element. The name hides the helper function
    // plain within this test.
    QuorvaneAudioProcessor plain;
    const auto withoutInstrument = stateOf (plain);

    QuorvaneAudioProcessor processor;
    processor.loadHostedPlugin (&description, false, nullptr, 0);
    const auto hosted = processor.getHostedPlugin();
    ASSERT_NE (hosted, nullptr);

    processor.setStateInformation (withoutInstrument.getData(), (int) withoutInstrument.getSize());
    EXPECT_EQ (processor.getHostedPlugin(), hosted);
}

// A description that does not load, or names a file that is gone, leaves the
// hosted instrument in place; only a loadable description with no bytes
// creates it silently with its defaults.
TEST_F (StateBlobWithInstrument, UnusableDescriptionKeepsTheInstrument)
{
    // Differs from the working description in its path alone, so the missing file is the only
    // reason for it not to load.
    auto missing = description;
    missing.fileOrIdentifier = "/nonexistent/Gone.so";

    // The state has no program, just a plugin element whose child is the description, or nothing
    // when null is passed. The three bytes "abc" stand where the instrument's state goes; blobOf
    // leaves them out of the stored length.
    auto stateWithPlugin = [] (std::unique_ptr<juce::XmlElement> pluginChild)
    {
        juce::XmlElement state ("state");
        auto* plugin = state.createNewChildElement ("plugin");
        if (pluginChild != nullptr)
            plugin->addChildElement (pluginChild.release());
        return blobOf (state, juce::MemoryBlock ("abc", 3));
    };

    struct Case { const char* name; juce::MemoryBlock blob; };
    const Case cases[] = {
        { "no PLUGIN", stateWithPlugin (nullptr) },
        { "PLUGIN that is no description", stateWithPlugin (std::make_unique<juce::XmlElement> ("PLUGIN")) },
        { "missing file", stateWithPlugin (missing.createXml()) },
    };

    QuorvaneAudioProcessor processor;
    processor.loadHostedPlugin (&description, false, nullptr, 0);
    const auto hosted = processor.getHostedPlugin();
    ASSERT_NE (hosted, nullptr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor.setStateInformation (c.blob.getData(), (int) c.blob.getSize());
        // The same pointer shows that the instrument was neither dropped nor created anew. The
        // suspension check makes sure a failed load does not leave processing stopped.
        EXPECT_EQ (processor.getHostedPlugin(), hosted);
        EXPECT_FALSE (processor.isSuspended());
    }

    const LogTail log;
    const auto defaults = stateWithPlugin (description.createXml());
    // Cuts off the three "abc" bytes, so the blob ends with its XML. The length prefix still fits
    // because it never counted them.
    const auto noBytes = juce::MemoryBlock (defaults.getData(), defaults.getSize() - 3);
    processor.setStateInformation (noBytes.getData(), (int) noBytes.getSize());
    // A different pointer from before, and not null: this time the instrument was replaced,
    // although the description names the same one.
    EXPECT_NE (processor.getHostedPlugin(), hosted);
    EXPECT_NE (processor.getHostedPlugin(), nullptr);
    EXPECT_FALSE (anyLineStartsWith (log, "> SET STATE"));
}
