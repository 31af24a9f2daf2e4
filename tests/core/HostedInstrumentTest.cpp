/*
 * Runs a whole processor the way a host does, in blocks of 512 samples at 48 kHz, and checks what
 * becomes of its sound, parameters, gestures and editor as another plug-in is loaded into it,
 * replaced or removed. The fixture's processor is prepared but starts with no instrument. A load
 * with false as its second argument has ended when the call returns, so those tests check at once;
 * a load with true needs messages pumped first. The last test builds its own processor, because
 * the wrapper type must be set before construction.
 */
#include "core/ParameterIds.h"
#include "core/QuorvaneAudioProcessor.h"
#include "core/LogFile.h"
#include "tests/support/Amsynth.h"
#include "tests/support/MessagePump.h"
#include "tests/support/TestRequirements.h"

#include <gtest/gtest.h>

namespace
{
/** Plays one note for a while and returns the loudest sample. */
float playNote (QuorvaneAudioProcessor& processor, int note)
{
    float loudest = 0.0f;
    // Not cleared here, so a result of 0.0 also means that the processor silenced whatever the
    // buffer held.
    juce::AudioBuffer<float> audio (2, 512);
    // 40 blocks of 512 samples are 20480 samples, about 0.43 s at 48 kHz, which leaves the
    // instrument time to sound.
    for (int block = 0; block < 40; ++block)
    {
        // Made anew for each block: processBlock leaves its generated MIDI in the buffer, which
        // would otherwise come back as input.
        juce::MidiBuffer midi;
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 120), 0);
        processor.processBlock (audio, midi);
        loudest = juce::jmax (loudest, audio.getMagnitude (0, 512)); // every channel
    }
    // Releases the key so that the next call does not start with it held; this block's level is
    // not measured.
    juce::MidiBuffer off;
    off.addEvent (juce::MidiMessage::noteOff (1, note), 0);
    processor.processBlock (audio, off);
    return loudest;
}

juce::String logText()
{
    return LogFile::getLogFileLocation().loadFileAsString();
}
} // namespace

class HostedInstrument : public ::testing::Test
{
protected:
    void SetUp() override
    {
        description = testing_support::describeAmsynth();
        QUORVANE_REQUIRE (description.fileOrIdentifier.isNotEmpty(), "Debian's amsynth");
        processor.prepareToPlay (48000.0, 512);
    }

    /** Our own fixture instrument (VST3), hosted synchronously. */
    void hostFixtureInstrument()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, juce::File (QUORVANE_FIXTURE_PLUGINS).getChildFile ("VST3/FixtureInstrument.vst3").getFullPathName());
        // The descriptions belong to found and go when this method returns, so the pointer is good
        // for a synchronous load. With nothing found nothing is loaded, so callers check
        // getHostedPlugin() before they go on.
        if (! found.isEmpty())
            processor.loadHostedPlugin (found.getFirst(), false, nullptr, 0);
    }

    QuorvaneAudioProcessor processor;
    // A member, so that the address given to an asynchronous load stays valid while the test pumps
    // messages.
    juce::PluginDescription description;
};

TEST_F (HostedInstrument, PlaysTheGeneratedMidiAndIsRemovedByNoDescription)
{
    EXPECT_EQ (playNote (processor, 48), 0.0f); // no instrument: silence

    processor.loadHostedPlugin (&description, false, nullptr, 0);
    ASSERT_NE (processor.getHostedPlugin(), nullptr);
    // Checked separately because playNote calls processBlock directly, whereas a host's wrapper
    // skips the call while the processor is suspended.
    EXPECT_FALSE (processor.isSuspended());
    EXPECT_GT (playNote (processor, 48), 0.0f);

    // A null description asks for removal. The same key that sounded above must then give exact
    // silence.
    processor.loadHostedPlugin (nullptr, false, nullptr, 0);
    EXPECT_EQ (processor.getHostedPlugin(), nullptr);
    EXPECT_EQ (playNote (processor, 48), 0.0f);
}

TEST_F (HostedInstrument, FailedCreationLogsAndKeepsThePreviousInstrument)
{
    processor.loadHostedPlugin (&description, false, nullptr, 0);
    const auto previous = processor.getHostedPlugin();
    ASSERT_NE (previous, nullptr);

    // Only the path of the copy changes, so the load fails on the missing file while the rest
    // still describes the synth.
    auto missing = description;
    missing.fileOrIdentifier = "/nonexistent/Missing.so";
    processor.loadHostedPlugin (&missing, false, nullptr, 0);

    // Compares identity: the very same instance must remain, not a new one made from the old
    // description.
    EXPECT_EQ (processor.getHostedPlugin(), previous);
    EXPECT_TRUE (logText().contains ("PLUGIN ERROR: "));
    EXPECT_GT (playNote (processor, 50), 0.0f);

    // The instrument that stays still reports its parameter changes.
    auto* proxy2 = processor.getModel().state.getParameter (ParameterIds::hostedParameter (2));
    ASSERT_NE (proxy2, nullptr);
    // No messages are pumped before the check, so the proxy has to follow within this call.
    previous->instance->getParameters()[2]->setValueNotifyingHost (0.625f);
    EXPECT_NEAR (proxy2->getValue(), 0.625f, 1.0e-4f);
}

TEST_F (HostedInstrument, AsynchronousCreationArrivesOnTheMessageThread)
{
    processor.loadHostedPlugin (&description, true, nullptr, 0);
    // A timeout is not checked here; the assertion below catches it, as the pointer is then still
    // null.
    testing_support::pumpMessagesUntil ([&] { return processor.getHostedPlugin() != nullptr; }, 5000);

    ASSERT_NE (processor.getHostedPlugin(), nullptr);
    EXPECT_FALSE (processor.isSuspended());
    EXPECT_GT (playNote (processor, 52), 0.0f);
}

TEST_F (HostedInstrument, ProxiesMirrorTheInstrumentsParametersBothWays)
{
    processor.loadHostedPlugin (&description, false, nullptr, 0);
    ASSERT_NE (processor.getHostedPlugin(), nullptr);
    auto& instrument = *processor.getHostedPlugin()->instance;
    // An index beyond a JUCE array's end gives a null pointer, so the size is checked before
    // parameter 3 is dereferenced.
    ASSERT_GT (instrument.getParameters().size(), 3);
    auto* proxy3 = processor.getModel().state.getParameter (ParameterIds::hostedParameter (3));
    ASSERT_NE (proxy3, nullptr);

    instrument.getParameters()[3]->setValueNotifyingHost (0.75f);
    EXPECT_NEAR (proxy3->getValue(), 0.75f, 1.0e-4f);

    // Differs from the 0.75 set above, so a value left over from the first direction cannot pass.
    proxy3->setValueNotifyingHost (0.25f);
    // This direction may need the message thread, hence the wait of up to 5 s; the check after it
    // reports the value reached if time runs out.
    testing_support::pumpMessagesUntil ([&] { return std::abs (instrument.getParameters()[3]->getValue() - 0.25f) < 1.0e-4f; }, 5000);
    EXPECT_NEAR (instrument.getParameters()[3]->getValue(), 0.25f, 1.0e-4f);
}

TEST_F (HostedInstrument, EditorIsTheInstrumentsOwnWithItsWindowPosition)
{
    // The editor opens a window: without a display the toolkit ends the
    // process. The test script runs the suite under Xvfb.
    QUORVANE_REQUIRE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty(), "a display (run under xvfb-run)");

    EXPECT_EQ (processor.createHostedPluginEditor(), nullptr);

    // Our own fixture: a third-party editor is not this test's subject.
    hostFixtureInstrument();
    ASSERT_NE (processor.getHostedPlugin(), nullptr);
    processor.getHostedPlugin()->windowPos = "10 20 300 200";
    // Owned by the test and deleted at the end of its body, before the fixture's processor and the
    // instrument go, as an editor must not outlive its processor.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createHostedPluginEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getProperties()["windowPos"].toString(), "10 20 300 200");
}

TEST_F (HostedInstrument, AToggleOfTheInstrumentGivesItsProxyABeginAndAnImmediateEnd)
{
    hostFixtureInstrument();
    ASSERT_NE (processor.getHostedPlugin(), nullptr);

    // Logs gesture calls in order with their parameter index; value changes are left out so that
    // they cannot disturb the comparison.
    struct Gestures : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { log.add ("begin " + juce::String (index)); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { log.add ("end " + juce::String (index)); }
        juce::StringArray log;
    } gestures;
    processor.addListener (&gestures);

    auto* proxy = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getModel().state.getParameter (ParameterIds::hostedParameter (4)));
    ASSERT_NE (proxy, nullptr);
    // Listeners are told the position in the processor's whole parameter list, which need not be
    // the instrument's own index 4.
    const auto proxyIndex = proxy->getParameterIndex();
    auto& instrument = *processor.getHostedPlugin()->instance;
    ASSERT_GT (instrument.getParameters().size(), 4);
    auto* sustain = instrument.getParameters()[4]; // the fixture's toggle, hosted as two steps
    ASSERT_TRUE (sustain->isDiscrete());
    ASSERT_EQ (sustain->getNumSteps(), 2);

    sustain->beginChangeGesture();
    // A copy taken between the two calls, to show that the proxy's end comes before the
    // instrument's own.
    const auto afterBegin = gestures.log;
    sustain->endChangeGesture();
    processor.removeListener (&gestures);

    const juce::String begin = "begin " + juce::String (proxyIndex), end = "end " + juce::String (proxyIndex);
    EXPECT_EQ (afterBegin.joinIntoString (", "), begin + ", " + end);
    // The instrument's own end is passed on as well, so the full log reads begin, end, end for the
    // one proxy.
    EXPECT_EQ (gestures.log.joinIntoString (", "), begin + ", " + end + ", " + end);
}

// The VST3 wrapper hands over channels of its own that keep what the last
// block left in them: outputs cleared once stay so only until an instrument
// writes, and channels other than the ones cleared are cleared again.
TEST (HostedInstrumentUnderVst3, OutputsTheWrapperKeepsAreSilentOnceTheInstrumentGoes)
{
    const auto description = testing_support::describeAmsynth();
    QUORVANE_REQUIRE (description.fileOrIdentifier.isNotEmpty(), "Debian's amsynth");

    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    QuorvaneAudioProcessor processor;
    // Reset straight away, since processors built later, the hosted instrument among them, would
    // otherwise take the VST3 type too.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ (processor.wrapperType, juce::AudioProcessor::wrapperType_VST3);
    processor.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> kept (2, 512); // the wrapper's channels, block after block
    const auto play = [&processor] (juce::AudioBuffer<float>& audio, int blocks, bool strike)
    {
        float loudest = 0.0f;
        for (int block = 0; block < blocks; ++block)
        {
            juce::MidiBuffer midi;
            // No note-off follows, so the key is still held when the instrument is removed.
            if (strike && block == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 120), 0);
            processor.processBlock (audio, midi);
            loudest = juce::jmax (loudest, audio.getMagnitude (0, audio.getNumSamples()));
        }
        return loudest;
    };

    // Two blocks, so that silence is checked both when the channels are first met and when they
    // come back already cleared.
    EXPECT_EQ (play (kept, 2, false), 0.0f);
    processor.loadHostedPlugin (&description, false, nullptr, 0);
    ASSERT_NE (processor.getHostedPlugin(), nullptr);
    EXPECT_GT (play (kept, 40, true), 0.0f);

    processor.loadHostedPlugin (nullptr, false, nullptr, 0);
    ASSERT_EQ (processor.getHostedPlugin(), nullptr);
    EXPECT_EQ (play (kept, 2, false), 0.0f) << "what the instrument left sounds on";

    // Other channels, or a longer block than the one cleared, hold anything.
    juce::AudioBuffer<float> other (2, 512);
    // A known level: any sample left uncleared shows up as a peak of 0.5.
    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill (other.getWritePointer (channel), 0.5f, 512);
    // Refers to the first 256 samples of the other buffer without copying them, so both share the
    // same channel pointers.
    juce::AudioBuffer<float> shorter (other.getArrayOfWritePointers(), 2, 256);
    EXPECT_EQ (play (shorter, 1, false), 0.0f);
    // Samples 256 to 511 still hold 0.5 here, so recognising the channel pointers is not enough:
    // the cleared length counts as well.
    EXPECT_EQ (play (other, 1, false), 0.0f) << "the samples beyond the shorter block";
}
