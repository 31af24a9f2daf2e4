#include "core/ParameterIds.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/ui/EditorFixture.h"
#include "ui/lookandfeel/ComponentProperties.h"
#include "ui/views/BlackKeyboardComponent.h"
#include "ui/views/ChordProgressionComboBox.h"
#include "ui/views/FxChainComponent.h"
#include "ui/views/StepSequencerView.h"
#include "ui/views/TooltipView.h"

#include <gtest/gtest.h>

using editor_test::EditorFixture;

namespace
{
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

struct MainViewTest : ::testing::Test, EditorFixture
{
    float value (const juce::Identifier& id) { return processor.model.state.getRawParameterValue (id.toString())->load(); }
    void set (const juce::Identifier& id, float plain) { processor.model.setParameterValue (plain, id); }

    int numValues (const juce::String& parameterId)
    {
        auto* parameter = processor.model.state.getParameter (parameterId);
        if (parameter == nullptr)
            return -1;
        const auto& range = parameter->getNormalisableRange();
        int count = 0;
        for (int v = juce::roundToInt (range.start); v <= juce::roundToInt (range.end); ++v)
            if (parameter->getText (parameter->convertTo0to1 ((float) v), 1024).isNotEmpty())
                ++count;
        return count;
    }

    // Preferences are shared by every instance of the process: put them back.
    void TearDown() override
    {
        processor.settings->getHideKeyboard().setValue (false);
        processor.settings->getHideTooltips().setValue (false);
    }
};
} // namespace

TEST_F (MainViewTest, LayoutIdsTooltipsAndOrderAsTheEditorShowsThem)
{
    auto& v = view();
    ASSERT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 992, 531));
    EXPECT_EQ (v.getComponentID(), "main");
    EXPECT_EQ (v.getBounds(), editor->getLocalBounds());

    struct Row { juce::Component* child; juce::String id; juce::Rectangle<int> bounds; bool visible; juce::String tooltip; };
    const std::vector<Row> rows {
        { GuiTest::findById (v, "header"), "header", { 0, 0, 992, 52 }, true, {} },
        { &v.getKeyBox(), "key", { 168, 58, 36, 24 }, true, utf8 ("Key \xe2\x80\x93 Defines which tone will serve as the lowest tone in your composition.") },
        { &v.getScaleBox(), "scale", { 212, 58, 142, 24 }, true, utf8 ("Scale \xe2\x80\x93 Defines which seven tones will be used for creating chords and melodies") },
        { &v.getProgressionBox(), {}, { 360, 58, 94, 24 }, true,
          "Chord Progression - Aligns the Chord Generator keys in the order of selected chord progression.  Selecting \"All Chords\" will order chords in their normal positions relative to the selected Key, Scale and Mapping." },
        { &v.getChordMuteButton(), "mute", { 458, 58, 24, 24 }, true,
          "Mute midi output from Chord Generator.  Useful when playing multiple DAW tracks at the same time, with another Quorvane track muting the Smart Scale / Multi Arp." },
        { &v.getMappingBox(), "mapping", { 787, 58, 160, 24 }, true,
          utf8 ("Mapping \xe2\x80\x93 Defines how chords and scales are organized within the Chord Generator and Smart Scale.  For beginners the Chord Tones and Dynamic Scale mappings transpose the scale to each chord selection, allowing you to keep your hand in the same position.") },
        { &v.getMelodyMuteButton(), "mute", { 953, 58, 24, 24 }, true,
          "Mute midi output from Smart Scale / Multi Arp.  Useful when playing multiple DAW tracks at the same time, with another Quorvane track muting the Chord Generator." },
        { &v.getChordView(), {}, { 14, 96, 467, 128 }, true, {} },
        { &v.getMelodyView(), {}, { 510, 96, 467, 128 }, true, {} },
        { &v.getChordChain(), "CG", { 15, 237, 467, 108 }, true, {} },
        { &v.getMelodyChain(), "ML", { 510, 237, 467, 108 }, true, {} },
        { &v.getChordEditor(), "CE", { 15, 236, 401, 108 }, false, {} },
        { &v.getChordStepView(), {}, { 12, 356, 473, 85 }, true, {} },
        { &v.getMelodyStepView(), {}, { 507, 356, 473, 85 }, true, {} },
        { &v.getTooltipView(), {}, { 12, 447, 968, 38 }, true, {} },
        { &v.getBlackKeyboard(), {}, { 0, 492, 992, 39 }, true, {} },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE ((row.id + " " + row.bounds.toString()).toStdString());
        EXPECT_EQ (row.child->getParentComponent(), &v);
        EXPECT_EQ (row.child->getComponentID(), row.id);
        EXPECT_EQ (row.child->getBounds(), row.bounds);
        EXPECT_EQ (row.child->isVisible(), row.visible);
        if (auto* client = dynamic_cast<juce::SettableTooltipClient*> (row.child))
        {
            EXPECT_EQ (client->getTooltip(), row.tooltip);
        }
    }

    // The picture lies under everything; the chord editor above the chain it replaces.
    ASSERT_GT (v.getNumChildComponents(), 0);
    EXPECT_NE (dynamic_cast<juce::DrawableImage*> (v.getChildComponent (0)), nullptr);
    EXPECT_EQ (v.getChildComponent (0)->getBoundsInParent(), juce::Rectangle<int> (0, 0, 992, 531));
    EXPECT_GT (v.getIndexOfChildComponent (&v.getChordEditor()), v.getIndexOfChildComponent (&v.getChordChain()));
    EXPECT_LT (v.getIndexOfChildComponent (&v.getMelodyView()), v.getIndexOfChildComponent (&v.getChordView()));

    for (auto* button : { &v.getChordMuteButton(), &v.getMelodyMuteButton() })
    {
        EXPECT_EQ (button->getButtonText(), "M");
        EXPECT_TRUE (button->getClickingTogglesState());
        EXPECT_EQ (button->findColour (juce::TextButton::buttonColourId), juce::Colour (0xff211f21));
        EXPECT_EQ (button->findColour (juce::TextButton::buttonOnColourId), juce::Colour (0xff211f21));
    }
    EXPECT_EQ ((int) v.getChordMuteButton().getProperties()[ComponentProperties::colour], ComponentProperties::trackColourIds[0]);
    EXPECT_EQ ((int) v.getMelodyMuteButton().getProperties()[ComponentProperties::colour], ComponentProperties::trackColourIds[1]);

    auto& keys = v.getBlackKeyboard();
    EXPECT_FLOAT_EQ (keys.getKeyWidth(), (float) ((992 - 24) / 46 + 1));
    EXPECT_FLOAT_EQ (keys.getLowestVisibleKey(), 35.0f);

    GuiTest::savePng (GuiTest::render (*editor), "tree");
    GuiTest::artefactFolder().getChildFile ("MainViewTest.tree.txt").replaceWithText (GuiTest::dumpTree (*editor));
}

TEST_F (MainViewTest, EveryBoundBoxHoldsOneItemPerParameterValue)
{
    auto& v = view();
    auto& c = v.getChordChain();
    auto& m = v.getMelodyChain();
    struct Row { juce::ComboBox* box; juce::String parameterId; };
    const Row rows[] = {
        { &v.getKeyBox(), "key0" }, { &v.getScaleBox(), "scale0" }, { &v.getMappingBox(), "mapping" },
        { &v.getProgressionBox(), "chordProgression" },
        { &c.strumModeBox, ParameterIds::cgStrumMode (0).toString() }, { &c.strumRateBox, ParameterIds::cgStrumDuration (0).toString() },
        { &c.chordGroupBox, "chordGroup0" }, { &c.octaveBox, ParameterIds::outputOctave (0, 0).toString() },
        { &c.stackBox, ParameterIds::cgStackMode (0).toString() }, { &c.repeatBox, ParameterIds::cgRepeatRate (0).toString() },
        { &c.velocityBox, ParameterIds::cgVelAlgo (0).toString() },
        { &m.velocityBox, ParameterIds::mlVelAlgo (0).toString() }, { &m.octaveBox, ParameterIds::outputOctave (1, 0).toString() },
        { &m.stackBox, ParameterIds::mlStackMode (0).toString() },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.parameterId.toStdString());
        EXPECT_EQ (row.box->getNumItems(), numValues (row.parameterId));
        const auto current = juce::roundToInt (value (row.parameterId));
        EXPECT_EQ (row.box->getSelectedId(), current + 1);
    }
    for (auto* box : std::initializer_list<juce::Component*> { &v.getKeyBox(), &v.getScaleBox(), &v.getMappingBox(), &v.getProgressionBox(),
                                                               &v.getChordMuteButton(), &v.getMelodyMuteButton() })
        EXPECT_EQ ((int) box->getProperties()[ComponentProperties::fontSize], 14);
}

TEST_F (MainViewTest, StripsSetTheSizeAndTheEditorFollowsWithoutMoving)
{
    editor->setTopLeftPosition (7, 9);
    struct Case { bool hideKeyboard, hideTooltips; int height; };
    const Case cases[] = { { true, false, 492 }, { false, true, 489 }, { true, true, 450 }, { false, false, 531 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.height);
        processor.settings->getHideKeyboard().setValue (c.hideKeyboard);
        processor.settings->getHideTooltips().setValue (c.hideTooltips);
        ASSERT_TRUE (GuiTest::pumpUntil ([&] { return view().getHeight() == c.height; }, 2000));
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (7, 9, 992, c.height));
        EXPECT_EQ (view().getBlackKeyboard().isVisible(), ! c.hideKeyboard);
        EXPECT_EQ (view().getTooltipView().isVisible(), ! c.hideTooltips);
        EXPECT_EQ (view().getBlackKeyboard().getBounds(), juce::Rectangle<int> (0, c.height - 39, 992, 39));
        if (c.height == 450)
            GuiTest::savePng (GuiTest::render (*editor), "992x450");
    }
}
