#include "core/ParameterIds.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/ScopedDefaultLook.h"
#include "tests/ui/EditorFixture.h"
#include "ui/lookandfeel/ComponentProperties.h"
#include "ui/lookandfeel/EmbeddedResources.h"
#include "ui/views/FxChainComponent.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>

using editor_test::EditorFixture;

namespace
{
juce::Colour trackColourOf (juce::Component& c, int index)
{
    return c.findColour (ComponentProperties::trackColourIds[(size_t) index]);
}

// Runs `work` on a thread of its own while this (the message) thread keeps
// dispatching, as a host's worker would while its GUI stays alive.
void onWorkerThread (std::function<void()> work)
{
    std::atomic<bool> done { false };
    std::thread worker ([&] { work(); done = true; });
    const bool finished = GuiTest::pumpUntil ([&] { return done.load(); }, 10000);
    worker.join();
    ASSERT_TRUE (finished);
}
} // namespace

TEST (QuorvaneAudioProcessorEditor, TrackColourTextsReadAsHexAndSkipOtherCharacters)
{
    struct Case { const char* text; juce::uint32 argb; };
    const Case cases[] = {
        { "ff00b050", 0xff00b050 }, { "FFF73838", 0xfff73838 }, { "#ff-00 b0x50", 0xff00b050 },
        { "0x80123456", 0x80123456 }, { "", 0x00000000 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (QuorvaneAudioProcessorEditor::parseTrackColour (c.text).getARGB(), c.argb) << c.text;
}

TEST (QuorvaneAudioProcessorEditor, AppliesStoredColoursBeforeThePaintAndRecoloursOnlyItsOwnInstance)
{
    EditorFixture first, second;
    auto& model = first.processor.getModel();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ (trackColourOf (first.view().getMelodyChain(), i),
                   QuorvaneAudioProcessorEditor::parseTrackColour (model.getTrackColour (i)))
            << i;

    const auto secondsBefore = trackColourOf (second.view().getMelodyChain().velocityBox, 1);
    model.setTrackColour (1, "ff00b050");
    EXPECT_EQ (trackColourOf (first.view().getMelodyChain().velocityBox, 1), juce::Colour (0xff00b050));
    EXPECT_EQ (trackColourOf (first.view().getMelodyMuteButton(), 1), juce::Colour (0xff00b050));
    EXPECT_EQ (trackColourOf (second.view().getMelodyChain().velocityBox, 1), secondsBefore);

    // The change reaches the pixels: the melody mute's "M" is drawn in it.
    auto& mute = first.view().getMelodyMuteButton();
    mute.setToggleState (true, juce::dontSendNotification);
    const auto image = GuiTest::render (mute);
    GuiTest::savePng (image, "melody-mute");
    EXPECT_GT (GuiTest::shareNear (image, image.getBounds(), juce::Colour (0xff00b050), 40), 0.0f);
}

TEST (QuorvaneAudioProcessorEditor, CopiesTheBlackKeyPreferencesIntoTheModel)
{
    EditorFixture fixture;
    auto& settings = fixture.processor.getSettings();
    auto& model = fixture.processor.getModel();
    struct Case { bool toggle, chordGroups; };
    for (const auto& c : { Case { true, false }, Case { false, true }, Case { false, false } })
    {
        settings.getKeyShifterFormat().setValue (c.toggle);
        settings.getBlackKeysFunction().setValue (c.chordGroups);
        ASSERT_TRUE (GuiTest::pumpUntil ([&] { return model.keyShifterToggle == c.toggle && model.blackKeysSelectChordGroups == c.chordGroups; }, 2000));
    }
}

TEST (QuorvaneAudioProcessorEditor, FiftyOpeningsLeaveNoListenerBehind)
{
    EditorFixture fixture;
    fixture.close();
    auto& processor = fixture.processor;
    const auto listenersBefore = editor_test::countProcessorListeners (processor);

    for (int i = 0; i < 50; ++i)
    {
        fixture.open();
        ASSERT_NE (fixture.editor, nullptr);
        EXPECT_GT (editor_test::countProcessorListeners (processor), listenersBefore);
        fixture.close();
    }
    EXPECT_EQ (editor_test::countProcessorListeners (processor), listenersBefore);

    // A listener left on the preferences or the state tree would be called here on a deleted editor.
    processor.getSettings().getHideTooltips().setValue (true);
    processor.getSettings().getHideTooltips().setValue (false);
    processor.getModel().setTrackColour (0, "ff112233");
    processor.getModel().loadProgramXml (*processor.getModel().createProgramXml (false), false);
    EXPECT_TRUE (GuiTest::pumpQueuedMessages() && fixture.pumpUntilParametersSettled());
}

TEST (QuorvaneAudioProcessorEditor, RestoreOnAnotherThreadAppliesColoursOnTheMessageThread)
{
    EditorFixture fixture;
    auto& model = fixture.processor.getModel();
    auto& probe = fixture.view().getChordMuteButton();

    // A restore of a state whose chord colour differs, from a host's worker.
    model.setTrackColour (0, "ff0000ff");
    juce::MemoryBlock state;
    fixture.processor.getStateInformation (state);
    model.setTrackColour (0, "ff00ff00");
    ASSERT_EQ (trackColourOf (probe, 0), juce::Colour (0xff00ff00));

    onWorkerThread ([&] { fixture.processor.setStateInformation (state.getData(), (int) state.getSize()); });
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return trackColourOf (probe, 0) == juce::Colour (0xff0000ff); }, 2000));

    // The tree replaced on a worker: the colours follow later, on this thread.
    std::thread ([&] { fixture.editor->valueTreeRedirected (model.state.state); }).join();
    model.state.state.setPropertyExcludingListener (fixture.editor.get(), StateIds::trackColor (0), "ffabcdef", nullptr);
    EXPECT_EQ (trackColourOf (probe, 0), juce::Colour (0xff0000ff)) << "applied on the worker";
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return trackColourOf (probe, 0) == juce::Colour (0xffabcdef); }, 2000));

    // Closing the editor before the posted call runs leaves it harmless.
    std::thread ([&] { fixture.editor->valueTreeRedirected (model.state.state); }).join();
    fixture.close();
    EXPECT_TRUE (GuiTest::pumpQueuedMessages());
}

// Text measured before the first editor opens (a host's own look was the
// desktop's then) is measured in the embedded typeface once one has opened:
// the framework's cache of typefaces by name must not keep the old ones.
TEST (QuorvaneAudioProcessorEditor, OpeningInstallsTheEmbeddedTypefaceForTextMeasuredBefore)
{
    const GuiTest::ScopedDefaultLook frameworksOwn (nullptr);
    const juce::String text ("Quorvane Chord Generator");
    const auto data = EmbeddedResources::uiTypefaceTtf();
    const juce::Font embedded (juce::Typeface::createSystemTypefaceFor (data.data, (size_t) data.size));
    const auto embeddedWidth = embedded.withHeight (20.0f).getStringWidthFloat (text);
    ASSERT_NE (juce::Font (20.0f).getStringWidthFloat (text), embeddedWidth) << "the framework's look draws another typeface";

    EditorFixture fixture;
    EXPECT_FLOAT_EQ (juce::Font (20.0f).getStringWidthFloat (text), embeddedWidth);
    EXPECT_FLOAT_EQ (juce::Font ("DejaVu Sans", 20.0f, juce::Font::plain).getStringWidthFloat (text), embeddedWidth);
}
