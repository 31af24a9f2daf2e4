/*
 * Runs the plugin editor against a live processor and checks the main view from layout to audio.
 * EditorFixture supplies the editor, processor and play head; MainViewTest adds parameter access,
 * and MainViewMouseTest adds runs of audio blocks that return the notes emitted. Many tests change
 * a parameter or click, pump the message loop until the view has followed, and then compare
 * controls, pixels or MIDI output. The pumping matters because much of the view is updated later
 * on the message thread. Other tests cover restoring state and running blocks on a second thread,
 * and closing windows.
 */
#include "core/ParameterIds.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/ui/EditorFixture.h"
#include "ui/lookandfeel/ComponentProperties.h"
#include "ui/views/BlackKeyboardComponent.h"
#include "ui/views/ChordProgressionComboBox.h"
#include "ui/views/FxChainComponent.h"
#include "ui/views/StepSequencerView.h"
#include "ui/views/TooltipView.h"
#include "ui/CustomMenus/KeySelectionMenu.h"
#include "ui/CustomMenus/SelectionComponent.h"
#include "ui/settings/ColourPropertyComponent.h"
#include "ui/views/HeaderView.h"
#include "ui/views/SettingsWindow.h"
#include "engine/theory/ChordProgressionTable.h"
#include "tests/support/TestRequirements.h"
#include "tests/support/AllocationCounter.h"
#include <optional>
#include <thread>

#include <gtest/gtest.h>

using editor_test::EditorFixture;

namespace
{
// The literals hold UTF-8 bytes for the dash. juce::String's plain char constructor expects ASCII,
// so these texts must go through fromUTF8.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

struct MainViewTest : ::testing::Test, EditorFixture
{
    // Returns the value in the parameter's own units, not the normalised 0 to 1 one. The id must
    // exist, because the looked-up pointer is used without a check.
    float value (const juce::Identifier& id) { return processor.getModel().state.getRawParameterValue (id.toString())->load(); }
    // Also takes plain units, with the value ahead of the id in the model's call.
    void set (const juce::Identifier& id, float plain) { processor.getModel().setParameterValue (plain, id); }

    // Counts the whole numbers in the parameter's range that have a text. A range of 0 to 3 with a
    // text for every value gives 4. An unknown id gives -1, which no item count can equal.
    int numValues (const juce::String& parameterId)
    {
        auto* parameter = processor.getModel().state.getParameter (parameterId);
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
        // GoogleTest calls TearDown after a failed assertion too, and before the fixture is
        // destroyed, so the processor can still be used here.
        processor.getSettings().getHideKeyboard().setValue (false);
        processor.getSettings().getHideTooltips().setValue (false);
    }
};
} // namespace

TEST_F (MainViewTest, LayoutIdsTooltipsAndOrderAsTheEditorShowsThem)
{
    auto& v = view();
    // An ASSERT, because the rows below are absolute positions inside this size and would all be
    // misleading with another one.
    ASSERT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 992, 531));
    EXPECT_EQ (v.getComponentID(), "main");
    EXPECT_EQ (v.getBounds(), editor->getLocalBounds());

    // The two mute buttons share one id and several children have none, so children are taken from
    // getters, except for the header.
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
        // The bounds are part of the trace because an id alone can be empty or shared.
        SCOPED_TRACE ((row.id + " " + row.bounds.toString()).toStdString());
        EXPECT_EQ (row.child->getParentComponent(), &v);
        EXPECT_EQ (row.child->getComponentID(), row.id);
        EXPECT_EQ (row.child->getBounds(), row.bounds);
        EXPECT_EQ (row.child->isVisible(), row.visible);
        // A tooltip is compared where the child can hold one; for other children the empty entry
        // in the table goes unused.
        if (auto* client = dynamic_cast<juce::SettableTooltipClient*> (row.child))
        {
            EXPECT_EQ (client->getTooltip(), row.tooltip);
        }
    }

    // The picture lies under everything; the chord editor above the chain it replaces.
    ASSERT_GT (v.getNumChildComponents(), 0);
    // In JUCE child 0 is the rearmost, and a higher index is drawn in front. The two index
    // comparisons below rest on the same order.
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
    // The property holds a colour id, not a colour value: the first track's id for the chord
    // button and the second's for the melody button.
    EXPECT_EQ ((int) v.getChordMuteButton().getProperties()[ComponentProperties::colour], ComponentProperties::trackColourIds[0]);
    EXPECT_EQ ((int) v.getMelodyMuteButton().getProperties()[ComponentProperties::colour], ComponentProperties::trackColourIds[1]);

    auto& keys = v.getBlackKeyboard();
    // The division is done on integers before the cast: 968 / 46 gives 21, plus 1 makes a key
    // width of 22.
    EXPECT_FLOAT_EQ (keys.getKeyWidth(), (float) ((992 - 24) / 46 + 1));
    EXPECT_FLOAT_EQ (keys.getLowestVisibleKey(), 35.0f);

    // The picture and the component tree are written for people to look at; nothing compares them.
    GuiTest::savePng (GuiTest::render (*editor), "tree");
    GuiTest::artefactFolder().getChildFile ("MainViewTest.tree.txt").replaceWithText (GuiTest::dumpTree (*editor));
}

TEST_F (MainViewTest, EveryBoundBoxHoldsOneItemPerParameterValue)
{
    auto& v = view();
    auto& c = v.getChordChain();
    auto& m = v.getMelodyChain();
    struct Row { juce::ComboBox* box; juce::String parameterId; };
    // A trailing 0 in ids such as "key0" is the index of the group on display, while "mapping" and
    // "chordProgression" have no index. Chord and melody chains bind to different parameters for
    // the same kind of box.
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
        // Item ids are the parameter value plus 1, since a JUCE ComboBox uses id 0 for "nothing
        // selected". Value 0 is therefore id 1.
        EXPECT_EQ (row.box->getSelectedId(), current + 1);
    }
    for (auto* box : std::initializer_list<juce::Component*> { &v.getKeyBox(), &v.getScaleBox(), &v.getMappingBox(), &v.getProgressionBox(),
                                                               &v.getChordMuteButton(), &v.getMelodyMuteButton() })
        EXPECT_EQ ((int) box->getProperties()[ComponentProperties::fontSize], 14);
}

TEST_F (MainViewTest, StripsSetTheSizeAndTheEditorFollowsWithoutMoving)
{
    // An origin other than 0, 0 makes a jump back to the corner visible in the bounds check.
    editor->setTopLeftPosition (7, 9);
    struct Case { bool hideKeyboard, hideTooltips; int height; };
    // Hiding the keyboard takes off 39 pixels (531 to 492) and hiding the tooltips 42 (531 to
    // 489); both together leave 450. Each height differs from the one before it, so waiting for
    // the height is enough to see the change arrive.
    const Case cases[] = { { true, false, 492 }, { false, true, 489 }, { true, true, 450 }, { false, false, 531 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.height);
        processor.getSettings().getHideKeyboard().setValue (c.hideKeyboard);
        processor.getSettings().getHideTooltips().setValue (c.hideTooltips);
        ASSERT_TRUE (GuiTest::pumpUntil ([&] { return view().getHeight() == c.height; }, 2000));
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (7, 9, 992, c.height));
        EXPECT_EQ (view().getBlackKeyboard().isVisible(), ! c.hideKeyboard);
        EXPECT_EQ (view().getTooltipView().isVisible(), ! c.hideTooltips);
        // The keyboard stays attached to the bottom edge even while hidden. At height 450 its top
        // is at y 411.
        EXPECT_EQ (view().getBlackKeyboard().getBounds(), juce::Rectangle<int> (0, c.height - 39, 992, 39));
        if (c.height == 450)
            GuiTest::savePng (GuiTest::render (*editor), "992x450");
    }
}

//==============================================================================
namespace
{
struct MenuItem { int id; juce::String text; bool ticked; };

// Copies the entries out so that they can be indexed and compared. The iterator does not enter
// submenus by default, so these are the top-level entries.
std::vector<MenuItem> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuItem> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.push_back ({ it.getItem().itemID, it.getItem().text, it.getItem().isTicked });
    return items;
}

// Every host parameter's value, to show that something changed nothing.
std::vector<float> parameterSnapshot (QuorvaneAudioProcessor& processor)
{
    // These are normalised values in the processor's parameter order, so two snapshots of one
    // processor can be compared entry by entry.
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getValue());
    return values;
}
} // namespace

TEST_F (MainViewTest, ChordKeyMenusListTheirChoicesAndApplyTheResult)
{
    auto& v = view();
    auto& model = processor.getModel();

    // `result` is the item id handed back by the menu and `expectedValue` the plain parameter
    // value it must lead to, one less than the id.
    struct Case
    {
        const char* name;
        int pitchClass;
        bool upper;
        bool chordGroups;
        juce::String parameterId; // black keys: the parameter the menu edits
        int result;
        int expectedValue;
    };
    // The parameter follows from the pitch class and the mode: C# gives scale1 as a key shifter
    // and chordGroup1 in chord group mode. `upper` goes to the menu calls but not to the parameter
    // lookup.
    const Case cases[] = {
        { "C# key shifter", 1, false, false, "scale1", 6, 5 },
        { "D# key shifter", 3, true, false, "key1", 3, 2 },
        { "A# key shifter", 10, false, false, "scale3", 2, 1 },
        { "C# chord group", 1, false, true, "chordGroup1", 6, 5 },
        { "G# chord group", 8, true, true, "chordGroup4", 2, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The mode is a plain field of the model and not a host parameter, so it is set directly
        // and must be set back by hand after the loop.
        model.blackKeysSelectChordGroups = c.chordGroups;
        EXPECT_EQ (v.getBlackKeyParameterId (c.pitchClass), c.parameterId);

        auto* parameter = model.state.getParameter (c.parameterId);
        ASSERT_NE (parameter, nullptr);
        const auto& range = parameter->getNormalisableRange();
        const auto current = juce::roundToInt (value (c.parameterId));
        const auto items = itemsOf (v.createChordKeyMenu (c.pitchClass, c.upper));
        // Both ends of the range are included: a range of 0 to 6 would need 7 items.
        ASSERT_EQ ((int) items.size(), juce::roundToInt (range.end) - juce::roundToInt (range.start) + 1);
        for (const auto& item : items)
        {
            // Undoes the offset of 1 in the item ids. The tick must be on the current value's item
            // and on no other.
            const auto v0 = item.id - 1;
            EXPECT_EQ (item.text, parameter->getText (parameter->convertTo0to1 ((float) v0), 1024));
            EXPECT_EQ (item.ticked, v0 == current) << item.id;
        }

        const auto before = parameterSnapshot (processor);
        // JUCE reports 0 for a menu closed without a choice. The snapshot covers every host
        // parameter, so a change to an unrelated one would show as well.
        v.handleChordKeyMenuResult (c.pitchClass, c.upper, 0);
        EXPECT_EQ (parameterSnapshot (processor), before) << "a dismissed menu changed something";

        v.handleChordKeyMenuResult (c.pitchClass, c.upper, c.result);
        EXPECT_EQ (juce::roundToInt (value (c.parameterId)), c.expectedValue);
    }
    model.blackKeysSelectChordGroups = false;

    // A white key's upper area: the chord shapes, written into the key's chord steps.
    const juce::StringArray shapes { "Root", "5th", "Triad", "7th", "9th", "9th rootless", "11th",
                                     "13th", "Sus2", "Sus4", "6th", "7Sus2", "7Sus4" };
    const auto shapeItems = itemsOf (v.createChordKeyMenu (0, true));
    // Nothing is ticked in this menu: a shape is an action that writes chord steps, not a value
    // that is stored and shown again.
    ASSERT_EQ ((int) shapeItems.size(), shapes.size());
    for (int i = 0; i < shapes.size(); ++i)
    {
        EXPECT_EQ (shapeItems[(size_t) i].id, i + 1);
        EXPECT_EQ (shapeItems[(size_t) i].text, shapes[i]);
        EXPECT_FALSE (shapeItems[(size_t) i].ticked);
    }
    // "7th" comes first and turns steps 5 and 7 on; "Root" must then turn them off again. In the
    // other order the clearing could pass without having anything to clear.
    for (const auto shape : { 4, 1 })
    {
        SCOPED_TRACE (shapes[shape - 1].toStdString());
        v.handleChordKeyMenuResult (0, true, shape);
        const bool seventh = value (ParameterIds::chordStepActive (0, 0, 7)) > 0.5f;
        const bool fifth = value (ParameterIds::chordStepActive (0, 0, 5)) > 0.5f;
        EXPECT_EQ (seventh, shape == 4);
        EXPECT_EQ (fifth, shape == 4);
        // Step 1, the root, stays on for both shapes.
        EXPECT_TRUE (value (ParameterIds::chordStepActive (0, 0, 1)) > 0.5f);
    }

    // Its lower area: every Roman numeral once, the choice mapping the key.
    const auto labels = processor.getChordGenerator (0)->getRomanNumeralsForKeys();
    const auto mappingItems = itemsOf (v.createChordKeyMenu (2, false));
    juce::StringArray listed;
    for (const auto& item : mappingItems)
        listed.add (item.text);
    // Rebuilds the expected menu from the labels of the keys. The false argument makes the
    // comparison case-sensitive, so numerals that differ only in case stay separate, and the first
    // occurrence keeps its place.
    juce::StringArray unique (labels);
    unique.removeDuplicates (false);
    EXPECT_LT (unique.size(), labels.size()) << "black keys repeat the numeral below them";
    EXPECT_EQ (listed, unique);

    const auto before = parameterSnapshot (processor);
    v.handleChordKeyMenuResult (2, false, 0);
    EXPECT_EQ (parameterSnapshot (processor), before);
    v.handleChordKeyMenuResult (2, false, 1);
    // The stored value is an index into the full label list with its repeats, not into the
    // shortened menu. The two agree for the first numeral, where both are 0.
    EXPECT_EQ (juce::roundToInt (value (ParameterIds::keyMapping (2))), labels.indexOf (unique[0]));
}

TEST_F (MainViewTest, MelodyRightClickChoosesTheDisplayedArpPresetExceptInChromaticMode)
{
    GuiTest::OnDesktop window (*editor);
    QUORVANE_REQUIRE (window.isShowing(), "a display");
    auto& keys = *view().getMelodyView().keyboardView;
    GuiTest::Mouse mouse (keys);
    // y 30 is inside the black keys' length. For E the centre still lies beside the neighbouring
    // black key, so the white key is hit.
    const auto at = [&keys] (int pc) { return keys.getRectangleForKey (36 + pc).getCentre().withY (30.0f).toInt(); };

    struct Case { int pitchClass; float expected; };
    // The black keys C#, D# and A# choose presets 0, 1 and 4, while a right click on the white key
    // E gives 5. From the second case on, the expected value differs from the one before, so each
    // wait needs a real change.
    const Case cases[] = { { 3, 1.0f }, { 10, 4.0f }, { 1, 0.0f }, { 4, 5.0f } };
    set (ParameterIds::mapping(), 1.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pitchClass);
        mouse.click (at (c.pitchClass), GuiTest::Mouse::right());
        ASSERT_TRUE (GuiTest::pumpUntil ([&] { return value (ParameterIds::dispArp()) == c.expected; }, 1000));
    }

    // The view handles the click as it comes and sets the parameter then:
    // nothing is left to wait for.
    set (ParameterIds::mapping(), 4.0f);
    mouse.click (at (6), GuiTest::Mouse::right());
    // The value 5 is left from the last case above. F# would have set preset 2, so an unchanged 5
    // shows that the click had no effect.
    EXPECT_EQ (value (ParameterIds::dispArp()), 5.0f) << "mode 4 ignores the right click";
}

TEST_F (MainViewTest, ChordKeyReportsWithinOneTickGiveOneRefreshWithTheLastKey)
{
    auto& v = view();
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return v.getChordKeyRefreshCount() > 0; }, 1000)) << "the opening's chord of C";
    // The refresh looks for reports every 30 ms, three of the clock's passes.
    constexpr int refreshPasses = 4;
    // Reports from the opening must be used up before the counter is read. A late one would
    // otherwise add a refresh of its own and spoil the count of exactly one.
    ASSERT_TRUE (GuiTest::pumpClockPasses (refreshPasses)) << "no report of the opening left";
    const auto before = v.getChordKeyRefreshCount();

    // The five reports are made without pumping in between, so no timer tick can run among them. A
    // single refresh must then use the last key, 5.
    for (int key : { 1, 4, 2, 7, 5 })
        v.currentChordKeyChanged (processor, key);
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return v.getChordKeyRefreshCount() > before; }, 5000));
    // The first wait ends as soon as the count goes up. These further passes give a wrongly queued
    // second refresh the time to appear.
    ASSERT_TRUE (GuiTest::pumpClockPasses (refreshPasses)) << "time for a second refresh";

    EXPECT_EQ (v.getChordKeyRefreshCount(), before + 1);
    const auto& selected = v.getChordView().keyboardView->selectedKeys;
    // Checks all twelve marks, so a mark left over from keys 1, 4, 2 or 7 is found too.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (selected[(size_t) i], i == 5) << i;
}

TEST_F (MainViewTest, KeyLabelsFollowOnlyTheDisplayedGroup)
{
    auto& v = view();
    juce::StringArray labels;
    for (int i = 0; i < 12; ++i)
        labels.add ("label " + juce::String (i));

    for (auto* keyboard : { &v.getChordView(), &v.getMelodyView() })
    {
        const bool chord = keyboard == &v.getChordView();
        SCOPED_TRACE (chord ? "CHORD" : "MELODY LOCK");
        // `shown` is a reference to the live labels and `before` a copy. With a second reference
        // the first comparison would hold whatever the callback did.
        auto& shown = keyboard->keyboardView->keyLabels;
        const auto before = shown;
        if (chord)
            v.chordKeyLabelsChanged (processor, 1, labels);
        else
            v.melodyKeyLabelsChanged (processor, 1, labels);
        // Group 1 is not the group on display, so its labels must leave the keyboard unchanged.
        // The same labels sent for group 0 must then appear at once, without pumping.
        EXPECT_EQ (shown, before);

        if (chord)
            v.chordKeyLabelsChanged (processor, 0, labels);
        else
            v.melodyKeyLabelsChanged (processor, 0, labels);
        EXPECT_EQ (shown, labels);
    }
}

TEST_F (MainViewTest, ProgressionMarksFollowTheProgressionAndTheKey)
{
    auto& marks = view().getChordView().keyboardView->chordToneKeys;
    // Writes the seven white keys from C to B as one text, "x" for marked and "." for unmarked, so
    // a mismatch can be read in the failure message.
    const auto whiteMarks = [&marks]
    {
        juce::String s;
        for (int pc : { 0, 2, 4, 5, 7, 9, 11 })
            s << (marks[(size_t) pc] ? "x" : ".");
        return s;
    };

    // The expected marks start at C, which holds for a white key offset of 0.
    ASSERT_EQ (processor.getModel().getWhiteKeyOffset(), 0);
    set (ParameterIds::chordProgression(), 1.0f);
    // Progression 1 has four chords, so the first four white keys C, D, E and F are marked, as in
    // "xxxx...". Progression 0 removes the marks again.
    ASSERT_EQ (getChordProgression (1).size(), 4);
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return whiteMarks() == "xxxx..."; }, 1000)) << whiteMarks();

    set (ParameterIds::chordProgression(), 0.0f);
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return whiteMarks() == "......."; }, 1000)) << whiteMarks();
}

TEST_F (MainViewTest, VelocityPatternProposesItsRangeWithoutTouchingTheParameter)
{
    for (int engine = 0; engine < 2; ++engine)
    {
        SCOPED_TRACE (engine);
        // Engine 0 is the chord side and engine 1 the melody side. Both go through the same steps
        // with their own slider and parameters.
        auto& chain = engine == 0 ? view().getChordChain() : view().getMelodyChain();
        const auto& algo = engine == 0 ? ParameterIds::cgVelAlgo (0) : ParameterIds::mlVelAlgo (0);
        const auto& range = engine == 0 ? ParameterIds::cgVelRange (0) : ParameterIds::mlVelRange (0);
        const auto rangeBefore = value (range);

        set (algo, 2.0f);
        ASSERT_TRUE (GuiTest::pumpUntil ([&] { return chain.velocityRangeSlider.getMaximum() == 30.0; }, 1000));
        EXPECT_EQ (chain.velocityRangeSlider.getMinimum(), 0.0);
        EXPECT_EQ (chain.velocityRangeSlider.getInterval(), 1.0);
        // The pattern changes the slider's limits to 0 to 30 and must not write to the range
        // parameter that the host sees.
        EXPECT_EQ (value (range), rangeBefore);

        // 17 serves as a marker: if pattern 0 set limits of its own, the maximum would no longer
        // be 17.
        chain.velocityRangeSlider.setRange (0.0, 17.0, 1.0);
        set (algo, 0.0f);
        // No visible change is expected here that could be waited for, so the test waits until the
        // parameter updates have been worked through.
        ASSERT_TRUE (pumpUntilParametersSettled());
        EXPECT_EQ (chain.velocityRangeSlider.getMaximum(), 17.0) << "pattern 0 leaves the range alone";
    }
}

TEST_F (MainViewTest, ChromaticModeDisablesTheArpControlsAndLeavingItMarksThePresetAgain)
{
    auto& chain = view().getMelodyChain();
    auto& selected = view().getMelodyView().keyboardView->selectedKeys;
    // A mark must exist before the mode changes, or its removal and its return could not be seen.
    set (ParameterIds::dispArp(), 2.0f);
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return selected[6]; }, 1000)) << "preset 2 is F#";

    set (ParameterIds::mapping(), 4.0f);
    // The type box serves as the signal. The other controls and the marks are then read without
    // another wait, so they must change in the same update.
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return ! chain.arpTypeBox.isEnabled(); }, 1000));
    for (auto* control : std::initializer_list<juce::Component*> { &chain.arpTypeBox, &chain.arpRateBox, &chain.arpRangeBox,
                                                                   &chain.arpChordBox, &chain.gateSlider })
        EXPECT_FALSE (control->isEnabled());
    EXPECT_EQ (std::count (selected.begin(), selected.end(), true), 0);
    GuiTest::savePng (GuiTest::render (*editor), "chromatic");

    set (ParameterIds::mapping(), 1.0f);
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return chain.arpTypeBox.isEnabled(); }, 1000));
    EXPECT_TRUE (chain.gateSlider.isEnabled());
    // Preset 2 was not chosen again, so leaving the mode must restore the mark of F# from the
    // stored parameter, and no other mark with it.
    EXPECT_TRUE (selected[6]);
    EXPECT_EQ (std::count (selected.begin(), selected.end(), true), 1);
}

TEST_F (MainViewTest, KeyGridOpenedFromTheKeyBoxSetsTheKeyAndClosesWithTheEditor)
{
    GuiTest::OnDesktop window (*editor);
    QUORVANE_REQUIRE (window.isShowing(), "a display");
    auto& box = view().getKeyBox();
    GuiTest::Mouse (box).click (box.getLocalBounds().getCentre());
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return box.getOpenCallOut() != nullptr && box.getOpenCallOut()->isShowing(); }, 2000));
    // A SafePointer turns null when its component is deleted, so the call-out can still be asked
    // about after it has closed itself.
    juce::Component::SafePointer<juce::CallOutBox> callOut (box.getOpenCallOut());

    auto* grid = callOut->getChildComponent (0);
    ASSERT_NE (grid, nullptr);
    auto* menu = dynamic_cast<CustomMenus::KeySelectionMenu*> (grid);
    ASSERT_NE (menu, nullptr);
    ASSERT_EQ (menu->getCells().size(), 12);
    // Cell 4 stands for key value 4, so cells are numbered from 0 like the parameter.
    auto& cell = *menu->getCells()[4];
    GuiTest::Mouse (cell).click (cell.getLocalBounds().getCentre());
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return juce::roundToInt (value (ParameterIds::key (0))) == 4; }, 1000));

    // The chosen cell closes the grid. Open it again, then close the editor:
    // the grid's window goes with it.
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return callOut == nullptr || ! callOut->isShowing(); }, 2000));
    GuiTest::Mouse (box).click (box.getLocalBounds().getCentre());
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return box.getOpenCallOut() != nullptr && box.getOpenCallOut()->isShowing(); }, 2000));
    callOut = box.getOpenCallOut();
    // From here on only the safe pointer is used, since the key box belongs to the editor being
    // closed.
    close();
    // The call-out must be off the desktop as soon as close returns. Its deletion may come later
    // from the message loop, which is why the next check pumps.
    EXPECT_TRUE (callOut == nullptr || ! callOut->isOnDesktop());
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return callOut == nullptr; }, 2000)) << "the framework deletes the call-out";
}

//==============================================================================
namespace
{
// A point of a panel key in editor coordinates; `y` from the key's top.
juce::Point<int> keyPoint (juce::Component& editor, KeyboardView& keys, int note, float y)
{
    // x is the middle of the key, and the point is converted from the keyboard's coordinates to
    // the editor's. For note 36 of the chord panel at (14, 96) with y 3 this gives 33.5 + 14 and 3
    // + 96, cut to (47, 99).
    const auto r = keys.getRectangleForKey (note);
    return editor.getLocalPoint (&keys, juce::Point<float> (r.getCentreX(), r.getY() + y)).toInt();
}

juce::Colour pixelAt (const juce::Image& image, juce::Point<int> p) { return image.getPixelAt (p.x, p.y); }
} // namespace

TEST_F (MainViewTest, ScreenshotsShowTheStripKeysMarksAndHeldChord)
{
    auto& v = view();
    const auto chordColour = QuorvaneAudioProcessorEditor::parseTrackColour (processor.getModel().getTrackColour (0));
    // The mark on C is painted from this refresh, so a picture taken earlier could lack it.
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return v.getChordKeyRefreshCount() > 0; }, 1000)) << "the opening's chord of C";

    auto image = GuiTest::render (*editor);
    GuiTest::savePng (image, "default");
    auto& chordKeys = *v.getChordView().keyboardView;
    auto& melodyKeys = *v.getMelodyView().keyboardView;

    EXPECT_GT (GuiTest::shareNear (image, { 400, 455, 500, 25 }, juce::Colour (0xff171517)), 0.95f) << "tooltip strip fill";
    // The tooltip strip starts at x 12 and is 968 wide, so 12 and 979 are its outer columns; y 447
    // is its top row. The three probes check the border on the left, right and top.
    EXPECT_TRUE (GuiTest::pixelNear (image, 12, 466, juce::Colour (0xff3f3b40)));
    EXPECT_TRUE (GuiTest::pixelNear (image, 979, 466, juce::Colour (0xff3f3b40)));
    EXPECT_TRUE (GuiTest::pixelNear (image, 500, 447, juce::Colour (0xff3f3b40)));
    for (auto* keys : { &chordKeys, &melodyKeys })
    {
        EXPECT_TRUE (GuiTest::pixelNear (image, keyPoint (*editor, *keys, 40, 60.0f).x, keyPoint (*editor, *keys, 40, 60.0f).y,
                                         juce::Colour (0xfff2f2f2)))
            << "white key body";
        EXPECT_TRUE (GuiTest::pixelNear (image, keyPoint (*editor, *keys, 37, 20.0f).x, keyPoint (*editor, *keys, 37, 20.0f).y,
                                         juce::Colour (0xff2e272e)))
            << "black key face";
    }
    EXPECT_LT (GuiTest::channelDistance (pixelAt (image, keyPoint (*editor, chordKeys, 36, 3.0f)), chordColour), 8)
        << "top mark of C on CHORD";
    EXPECT_GT (GuiTest::shareNear (image, { 379, 10, 96, 34 }, juce::Colour (0xff6e6e6e), 8), 0.01f) << "export button disabled";

    // A host holding key 48.
    juce::MidiBuffer noteOn;
    noteOn.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 127), 0);
    runBlock (noteOn);
    // The output notes the blocks are expected to hold for host key 48. The wait below needs all
    // four on channel 1 before it goes on.
    const std::vector<int> chord { 60, 63, 67, 70 };
    ASSERT_TRUE (GuiTest::pumpUntil ([&]
                                     {
                                         // Output advances when a block is run, so the condition
                                         // runs one each time it is tried.
                                         runBlock();
                                         for (int note : chord)
                                             if (! processor.getOutputKeyboardState().isNoteOn (1, note))
                                                 return false;
                                         // A held key below 0 means that no mouse press is
                                         // involved, so the lit key comes from the host's note.
                                         return chordKeys.getHeldKey() < 0 && v.chordLitKeys.load() > 0;
                                     },
                                     2000));
    auto& strip = v.getBlackKeyboard();
    const auto stripPoint = [&] (int note)
    {
        // Picks a point that shows the plain key colour. Black keys are sampled in the middle, 10
        // pixels down.
        const auto r = strip.getRectangleForKey (note);
        const bool black = juce::MidiMessage::isMidiNoteBlack (note);
        // White keys: below the black keys, clear of the separator and the octave label.
        const juce::Point<float> at (black ? r.getCentreX() : r.getX() + 6.0f,
                                     black ? r.getY() + 10.0f : r.getY() + strip.getBlackNoteLength() + 4.0f);
        return editor->getLocalPoint (&strip, at).toInt();
    };
    // The keyboards take the lit keys at their next 50 ms tick.
    const auto lit = [&]
    {
        // Renders into the outer `image` on each try, so the saved picture and the checks after
        // the wait use the last attempt.
        image = GuiTest::render (*editor);
        for (int note : chord)
            if (GuiTest::channelDistance (pixelAt (image, stripPoint (note)), chordColour) >= 8)
                return false;
        return GuiTest::channelDistance (pixelAt (image, keyPoint (*editor, chordKeys, 36, 60.0f)), chordColour) < 8;
    };
    // The result is not checked here. After a timeout the checks below name the keys that have the
    // wrong colour, and the picture has been saved by then.
    GuiTest::pumpUntil (lit, 5000);
    GuiTest::savePng (image, "key48held");
    EXPECT_LT (GuiTest::channelDistance (pixelAt (image, keyPoint (*editor, chordKeys, 36, 60.0f)), chordColour), 8)
        << "C of CHORD filled";
    for (int note : chord)
        EXPECT_LT (GuiTest::channelDistance (pixelAt (image, stripPoint (note)), chordColour), 8) << "black keyboard key " << note;

    juce::MidiBuffer noteOff;
    noteOff.addEvent (juce::MidiMessage::noteOff (1, 48), 0);
    runBlock (noteOff);

    // The editor covers the chord chain, so it is shown after the held chord has been
    // photographed.
    v.getChordChain().setChordEditorShown (true);
    ASSERT_TRUE (v.getChordEditor().isVisible());
    GuiTest::savePng (GuiTest::render (*editor), "chord-editor");
}

// The keyboards are opaque and draw the background themselves where their
// keys leave it showing: pixel for pixel what the see-through keyboards show
// over the background, with keys idle, lit, marked and labelled.
TEST_F (MainViewTest, OpaqueKeyboardsLookAsSeeThroughOnesOverTheBackground)
{
    auto& v = view();
    auto& chordKeys = *v.getChordView().keyboardView;
    auto& melodyKeys = *v.getMelodyView().keyboardView;
    auto& strip = v.getBlackKeyboard();
    // Covers the panels, the keyboards inside them and the strip, so the opaque state is confirmed
    // before the first picture.
    for (auto* opaque : std::initializer_list<juce::Component*> { &v.getChordView(), &chordKeys, &v.getMelodyView(), &melodyKeys, &strip })
        EXPECT_TRUE (opaque->isOpaque());

    // Entries that are not listed become false, so the marks are C, D and F# here and C, D#, E and
    // G on the melody side.
    chordKeys.selectedKeys = { true, false, true, false, false, false, true };
    melodyKeys.chordToneKeys = { true, false, false, true, true, false, false, true };
    v.getChordView().getKeyboardState().noteOn (1, 40, 1.0f);  // E
    v.getChordView().getKeyboardState().noteOn (1, 39, 1.0f);  // D#
    v.getMelodyView().getKeyboardState().noteOn (2, 47, 1.0f); // B, the last key
    // The strip shows the output state. Channels 1 and 3 give it lit keys from two channels, one
    // white and one black.
    processor.getOutputKeyboardState().noteOn (1, 60, 1.0f);
    processor.getOutputKeyboardState().noteOn (3, 61, 1.0f);
    const auto opaque = GuiTest::render (*editor);
    GuiTest::savePng (opaque, "opaque");

    // Without a backdrop the keyboards stop being opaque and the parent is painted behind them.
    // Marks and held notes are left as they were, so the way of painting is all that differs
    // between the two pictures.
    v.getChordView().setBackdrop (nullptr);
    v.getMelodyView().setBackdrop (nullptr);
    strip.setBackdrop (nullptr);
    EXPECT_FALSE (v.getChordView().isOpaque());
    EXPECT_FALSE (strip.isOpaque());
    const auto seeThrough = GuiTest::render (*editor);

    for (auto* keys : std::initializer_list<juce::Component*> { &v.getChordView(), &v.getMelodyView(), &strip })
    {
        const auto area = editor->getLocalArea (keys, keys->getLocalBounds());
        // The tolerance is 0, so a single differing pixel counts. Going keyboard by keyboard first
        // names the one at fault, and the comparison of the whole editor then covers everything
        // around them.
        const auto d = GuiTest::difference (opaque, seeThrough, area, 0);
        EXPECT_EQ (d.inside, 0) << "differing pixels within " << d.bounds.toString() << " of " << area.toString();
    }
    EXPECT_EQ (GuiTest::difference (opaque, seeThrough, editor->getLocalBounds(), 0).inside, 0);
}

//==============================================================================
namespace
{
// Note-ons and note-offs of a run of blocks, in order, without their sample positions.
juce::StringArray notesOf (const juce::MidiBuffer& midi)
{
    // Entries look like "on 1/60/100" and "off 1/60": channel, note and, for a note-on, velocity.
    // JUCE treats a note-on with velocity 0 as a note-off, so it is listed as "off". Other
    // messages are left out.
    juce::StringArray notes;
    for (const auto metadata : midi)
    {
        const auto m = metadata.getMessage();
        if (m.isNoteOn())
            notes.add ("on " + juce::String (m.getChannel()) + "/" + juce::String (m.getNoteNumber()) + "/" + juce::String (m.getVelocity()));
        else if (m.isNoteOff())
            notes.add ("off " + juce::String (m.getChannel()) + "/" + juce::String (m.getNoteNumber()));
    }
    return notes;
}
} // namespace

// Adds helpers that collect the notes of several blocks, so that a click on a panel can be
// compared with the same key played by a host.
struct MainViewMouseTest : MainViewTest
{
    // `first` goes into the first block and the remaining count - 1 blocks get no input. The notes
    // are joined in block order. A count of 20 therefore means one block with the event and 19 in
    // which its effects can follow.
    juce::StringArray runBlocks (int count, const juce::MidiBuffer& first = {})
    {
        juce::StringArray notes;
        notes.addArray (notesOf (runBlock (first)));
        for (int i = 1; i < count; ++i)
        {
            GuiTest::pumpFor (1); // the loop runs between blocks, as beside a host's; nothing waits on it
            notes.addArray (notesOf (runBlock()));
        }
        return notes;
    }

    // What a host's key makes the blocks emit: pressed, then released.
    std::pair<juce::StringArray, juce::StringArray> hostKey (int note)
    {
        juce::MidiBuffer on, off;
        on.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 127), 0);
        off.addEvent (juce::MidiMessage::noteOff (1, note), 0);
        // The press must be run to its end before the release. The key is up again afterwards, so
        // the next measurement starts without a held note.
        auto pressed = runBlocks (20, on);
        auto released = runBlocks (20, off);
        return { pressed, released };
    }
};

TEST_F (MainViewMouseTest, ClicksOnThePanelsPlayWhatTheHostsKeysPlay)
{
    GuiTest::OnDesktop window (*editor);
    QUORVANE_REQUIRE (window.isShowing(), "a display");

    struct Case { const char* name; bool chordPanel; int pitchClass; int hostNote; };
    // Names the host note that matches a panel key: 48 for C on the chord panel and 64 for E on
    // the melody panel.
    const Case cases[] = { { "C of CHORD", true, 0, 48 }, { "E of MELODY LOCK", false, 4, 64 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto [hostPressed, hostReleased] = hostKey (c.hostNote);
        // With an empty reference, a click that plays nothing would compare as equal.
        ASSERT_FALSE (hostPressed.isEmpty());

        auto& keys = *(c.chordPanel ? view().getChordView() : view().getMelodyView()).keyboardView;
        GuiTest::Mouse mouse (keys);
        const auto at = keys.getRectangleForKey (36 + c.pitchClass).getCentre().withY (110.0f).toInt();
        mouse.down (at);
        // Uses the same 20 blocks as hostKey, so notes that come later are collected over an equal
        // span.
        const auto clickPressed = runBlocks (20);
        mouse.up (at);
        const auto clickReleased = runBlocks (20);

        // Compares order, channel, note and velocity, so a click must be as loud as the host's key
        // with velocity 127.
        EXPECT_EQ (clickPressed, hostPressed);
        EXPECT_EQ (clickReleased, hostReleased);
    }
}

TEST_F (MainViewMouseTest, DragFromCToDChangesTheChord)
{
    GuiTest::OnDesktop window (*editor);
    QUORVANE_REQUIRE (window.isShowing(), "a display");

    // Host note 50 is the D next to the C at 48. Its output is taken first as the reference and
    // has been released before the mouse goes down.
    const auto [dPressed, dReleased] = hostKey (50);
    ASSERT_FALSE (dPressed.isEmpty());

    auto& keys = *view().getChordView().keyboardView;
    GuiTest::Mouse mouse (keys);
    const auto c = keys.getRectangleForKey (36).getCentre().withY (110.0f).toInt();
    const auto d = keys.getRectangleForKey (38).getCentre().withY (110.0f).toInt();
    mouse.down (c);
    const auto onC = runBlocks (20);
    mouse.drag (d);
    const auto afterDrag = runBlocks (20);
    mouse.up (d);
    const auto released = runBlocks (20);

    // The drag also releases the chord of C, and those note-offs are not in the reference. The
    // comparison is therefore limited to the note-ons.
    juce::StringArray dChordOns;
    for (const auto& n : dPressed)
        if (n.startsWith ("on "))
            dChordOns.add (n);
    juce::StringArray ons;
    for (const auto& n : afterDrag)
        if (n.startsWith ("on "))
            ons.add (n);
    EXPECT_EQ (ons, dChordOns) << afterDrag.joinIntoString (", ");
    // C and D must sound different, or the match above would not show that the drag changed the
    // chord.
    EXPECT_NE (onC, dPressed);
    EXPECT_EQ (released, dReleased);
}

//==============================================================================
// The blocks of a host's audio thread while the editor is open: notes that
// light keys on both panels and automation of what the editor shows. The
// editor's share must neither allocate nor post from there.
TEST_F (MainViewTest, BlocksWithTheEditorOpenDoNotAllocate)
{
    QUORVANE_REQUIRE (testing_support::ScopedAllocationCounter::isActive(), "the counting allocator (not under a sanitizer)");
    // With the transport running, the blocks also cover work that depends on the play position,
    // which the lambda below moves on after each block.
    playHead.playing = true;

    juce::StringArray shown { "scale0", "key0", "chordProgression", "mapping", "dispArp" };
    for (const auto& id : { ParameterIds::cgStrumMode (0), ParameterIds::cgStrumDuration (0), ParameterIds::chordGroup (0),
                            ParameterIds::outputOctave (0, 0), ParameterIds::cgStackMode (0), ParameterIds::holdActive (0, 0),
                            ParameterIds::cgRepeatRate (0), ParameterIds::cgRepeatGate (0), ParameterIds::cgVelAlgo (0),
                            ParameterIds::cgVelPeak (0), ParameterIds::cgVelRange (0), ParameterIds::mlInversions (0),
                            ParameterIds::mlVelAlgo (0), ParameterIds::mlVelPeak (0), ParameterIds::mlVelRange (0),
                            ParameterIds::outputOctave (1, 0), ParameterIds::mlStackMode (0), ParameterIds::holdActive (1, 0),
                            ParameterIds::mlArpMode (0, 0), ParameterIds::mlArpAlgo (0, 0), ParameterIds::mlArpGate (0, 0),
                            ParameterIds::cgMute (0), ParameterIds::mlMute (0), ParameterIds::pattern (0) })
        shown.add (id.toString());

    std::vector<juce::AudioProcessorParameter*> automated;
    // Ids without a parameter, or with one that cannot be automated, are skipped. The check for at
    // least 10 keeps the list from shrinking to almost nothing unnoticed.
    for (const auto& id : shown)
        if (auto* parameter = processor.getModel().state.getParameter (id); parameter != nullptr && parameter->isAutomatable())
            automated.push_back (parameter);
    ASSERT_GE (automated.size(), 10u);

    juce::MidiBuffer midi;
    // Reserves the room up front, so the events of a block can be added without growing the buffer
    // inside the guarded section.
    midi.ensureSize (64 * 1024);
    // The opening can already have lit chord keys, so the maximum for the chord side is counted
    // from this value.
    const int lit0 = view().chordLitKeys.load();
    int maxChordLit = 0, maxMelodyLit = 0;
    for (int block = 0; block < 160; ++block)
    {
        midi.clear();
        // A cycle has 16 blocks: notes start at step 0 and end at step 8. The chord key moves on
        // with each cycle, 48 for blocks 0 to 15, then 50, then 52, then 48 again. Note 64 is
        // played in every cycle.
        const int step = block % 16;
        if (step == 0)
        {
            midi.addEvent (juce::MidiMessage::noteOn (1, 48 + (block / 16) % 3 * 2, (juce::uint8) 100), 0);
            midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 8);
        }
        else if (step == 8)
        {
            midi.addEvent (juce::MidiMessage::noteOff (1, 48 + (block / 16) % 3 * 2), 0);
            midi.addEvent (juce::MidiMessage::noteOff (1, 64), 8);
        }

        // Each block runs on a thread other than the message thread. The join comes before the
        // pumping, so block and message loop take turns and the captured references stay valid.
        std::thread audioThread ([&]
        {
            std::optional<testing_support::ScopedAllocationGuard> guard;
            // The first 48 blocks, one round of the three chord keys, run unguarded so that
            // first-time allocations can happen there. The guard is created on the audio thread
            // itself and ends with the lambda.
            if (block >= 48)
                guard.emplace();
            // Host automation arrives inside the block, as the wrappers deliver it.
            auto* parameter = automated[(size_t) block % automated.size()];
            // Even blocks send 1 and odd blocks 0, both normalised, while the index steps through
            // the list of parameters. The call is inside the guard, so the editor's listeners must
            // not allocate either.
            parameter->setValueNotifyingHost (block % 2 == 0 ? 1.0f : 0.0f);
            processor.processBlock (audio, midi);
            playHead.samples += blockSize;
        });
        audioThread.join();
        GuiTest::pumpFor (2); // the loop runs between blocks, as beside a host's; the maxima span all of them
        maxChordLit = juce::jmax (maxChordLit, view().chordLitKeys.load() - lit0);
        maxMelodyLit = juce::jmax (maxMelodyLit, view().melodyLitKeys.load());
        // Stops at the first failing block instead of repeating the same failure for the rest of
        // the 160.
        if (HasFailure())
            return;
    }
    // Without lit keys the blocks would not have passed through the code that reports keys to the
    // editor.
    EXPECT_GT (maxChordLit, 0) << "no chord key was lit";
    EXPECT_GT (maxMelodyLit, 0) << "no melody key was lit";

    // The views catch up on the message thread.
    const auto caughtUp = [&]
    {
        return view().getMappingBox().getSelectedId() == juce::roundToInt (value (ParameterIds::mapping())) + 1
               && view().getKeyBox().getSelectedId() == juce::roundToInt (value (ParameterIds::key (0))) + 1;
    };
    // The result is ignored because the two checks below repeat the condition and print the values
    // on failure.
    GuiTest::pumpUntil (caughtUp, 5000);
    EXPECT_EQ (view().getMappingBox().getSelectedId(), juce::roundToInt (value (ParameterIds::mapping())) + 1);
    EXPECT_EQ (view().getKeyBox().getSelectedId(), juce::roundToInt (value (ParameterIds::key (0))) + 1);
}

//==============================================================================
namespace
{
// Lists the visible top-level windows in desktop order. Comparing two lists compares pointers and
// order, so the same windows must be left and not just the same number.
juce::Array<juce::Component*> visibleDesktopWindows()
{
    juce::Array<juce::Component*> windows;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->isVisible())
            windows.add (c);
    return windows;
}

// Searches depth first, starting with the root itself, and returns the first match or null. The
// caller does not own the result.
template <typename Type>
Type* findChildOfType (juce::Component& root)
{
    if (auto* found = dynamic_cast<Type*> (&root))
        return found;
    for (auto* child : root.getChildren())
        if (auto* found = findChildOfType<Type> (*child))
            return found;
    return nullptr;
}
} // namespace

TEST_F (MainViewTest, EverythingTheEditorOpenedClosesWithIt)
{
    // Windows that are already open before the editor is shown must not be counted as left over at
    // the end.
    const auto before = visibleDesktopWindows();
    // Held by pointer so that it can be ended below, ahead of close(), while the test goes on.
    auto window = std::make_unique<GuiTest::OnDesktop> (*editor);
    QUORVANE_REQUIRE (window->isShowing(), "a display");

    // The scale grid, the preferences and one of their colour dialogs.
    auto& box = view().getScaleBox();
    GuiTest::Mouse (box).click (box.getLocalBounds().getCentre());
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return box.getOpenCallOut() != nullptr; }, 2000));

    view().getHeader().openSettingsWindow();
    auto* settingsWindow = view().getHeader().getSettingsWindow();
    ASSERT_NE (settingsWindow, nullptr);
    auto* colourRow = findChildOfType<ColourPropertyComponent> (*settingsWindow);
    ASSERT_NE (colourRow, nullptr);
    // triggerClick delivers the click later through the message loop, so the dialog cannot be open
    // when this returns and has to be waited for.
    colourRow->getButton().triggerClick();
    const auto colourDialogShown = []
    {
        for (auto* c : visibleDesktopWindows())
            if (dynamic_cast<juce::DialogWindow*> (c) != nullptr && c->getName() == "Color")
                return true;
        return false;
    };
    ASSERT_TRUE (GuiTest::pumpUntil (colourDialogShown, 2000));
    EXPECT_GE (visibleDesktopWindows().size(), before.size() + 4) << "editor, grid, preferences and colour dialog";

    // The desktop wrapper refers to the editor and therefore has to go before the editor is
    // closed.
    window.reset();
    close();
    // The wait's result is not used; the comparison after it reports which windows are still
    // there.
    GuiTest::pumpUntil ([&] { return visibleDesktopWindows() == before; }, 5000);
    EXPECT_EQ (visibleDesktopWindows(), before);
}

//==============================================================================
// A host's restore replaces the "stepsequencer" nodes: the step views must
// follow the restored patterns, and a step clicked afterwards must be in the
// next saved state rather than in the replaced tree.
TEST_F (MainViewTest, StepViewsFollowAHostRestoreOnAnotherThread)
{
    GuiTest::OnDesktop window (*editor);
    QUORVANE_REQUIRE (window.isShowing(), "a display");
    auto& model = processor.getModel();
    // A child index out of range gives an invalid ValueTree, whose missing property reads as
    // false, so the lookup itself does not fail.
    const auto isOn = [] (const juce::ValueTree& patterns, int pattern, int step)
    { return (bool) patterns.getChild (pattern).getChild (step)[StateIds::isOn()]; };

    // The state to restore: chord pattern 1 with step 5 flipped, melody pattern 2.
    set (ParameterIds::pattern (0), 1.0f);
    set (ParameterIds::pattern (1), 2.0f);
    // Flipping the present value makes the saved state differ from the starting one whatever the
    // default pattern holds.
    const bool restoredStep5 = ! isOn (model.getCgPatterns(), 1, 5);
    model.getCgPatterns().getChild (1).getChild (5).setProperty (StateIds::isOn(), restoredStep5, nullptr);
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    // Turns the step back and selects other patterns, so the live state differs from the saved one
    // and the views cannot pass without following the restore.
    model.getCgPatterns().getChild (1).getChild (5).setProperty (StateIds::isOn(), ! restoredStep5, nullptr);
    set (ParameterIds::pattern (0), 0.0f);
    set (ParameterIds::pattern (1), 0.0f);
    ASSERT_TRUE (pumpUntilParametersSettled()) << "the step views back on pattern 0";

    // Set by the host thread and read by this one, hence atomic.
    std::atomic<bool> restored { false };
    std::thread host ([&] { processor.setStateInformation (state.getData(), (int) state.getSize()); restored = true; });
    // Pumps while the host thread works instead of joining at once, so the message loop keeps
    // running during the restore.
    const bool finished = GuiTest::pumpUntil ([&] { return restored.load(); }, 10000);
    // Must come before the ASSERT: leaving the test with a thread that has not been joined would
    // end the process through std::terminate.
    host.join();
    ASSERT_TRUE (finished);

    auto& chordSteps = view().getChordStepView();
    auto& melodySteps = view().getMelodyStepView();
    const auto follows = [&]
    {
        // Asks the model for its pattern trees on each comparison. A tree kept from before the
        // restore would still hold the replaced nodes.
        for (int s = 0; s < 16; ++s)
            if (chordSteps.getStepButton (s).getToggleState() != isOn (model.getCgPatterns(), 1, s)
                || melodySteps.getStepButton (s).getToggleState() != isOn (model.getMlPatterns(), 2, s))
                return false;
        return true;
    };
    ASSERT_TRUE (GuiTest::pumpUntil (follows, 2000));
    EXPECT_EQ (chordSteps.getStepButton (5).getToggleState(), restoredStep5);

    // A click on step 7 reaches the tree the next save writes.
    set (ParameterIds::sequencerOn (0), 1.0f);
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return chordSteps.getStepButton (7).isEnabled(); }, 1000));
    const bool step7Before = isOn (model.getCgPatterns(), 1, 7);
    auto& step = chordSteps.getStepButton (7);
    // The mouse acts on the step view, so the button's centre is converted to that view's
    // coordinates.
    const auto at = chordSteps.getLocalPoint (&step, step.getLocalBounds().getCentre());
    GuiTest::Mouse mouse (chordSteps);
    mouse.move (at);
    mouse.click (at);
    // Waits for the button to change before saving, so that a click without effect is reported
    // here and not as a fault in the saved state.
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return step.getToggleState() != step7Before; }, 1000));

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    // Loads the saved data into a second processor, so the values checked come from the bytes and
    // not from the live trees. Step 7 must hold the click and step 5 the restored value.
    QuorvaneAudioProcessor reader;
    reader.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (isOn (reader.getModel().getCgPatterns(), 1, 7), ! step7Before);
    EXPECT_EQ (isOn (reader.getModel().getCgPatterns(), 1, 5), restoredStep5);
}
