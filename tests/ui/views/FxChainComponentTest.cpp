/*
 * Checks the effects chain panel in its two forms, one built with 0 for chords and one built with
 * 1 for melodies. Two table tests fix the layout, texts and item lists of the unbound controls;
 * the others click, switch arpeggio presets, or attach controls to parameters and compare both
 * sides. The two chains share one chord editor, which the chord chain's editor button shows and
 * hides. Attachments are made inside the tests and last as long as the local that holds them. A
 * parameter changed on another thread reaches its control only through the message loop, so those
 * tests pump it before they look.
 */
#include "core/ParameterIds.h"
#include "core/QuorvaneAudioProcessor.h"
#include "ui/lookandfeel/LookAndFeelGlobal.h"
#include "ui/views/ChordEditorView.h"
#include "ui/views/FxChainComponent.h"
#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>
#include <thread>

namespace
{
// For texts with dashes or curly quotes: these are not ASCII, which is what juce::String expects
// from a plain char pointer.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// A chord chain and a melody chain as the main view holds them, placed at their size.
struct FxChains : ::testing::Test
{
    LookAndFeelGlobal lookAndFeel; // the editor's, which the panels inherit there
    QuorvaneAudioProcessor processor;
    // Declared before the chains, which are given it in their constructors, so it is destroyed
    // after them.
    ChordEditorView chordEditor { processor };
    // The last argument picks the form: 0 places the chord, strum and repeat boxes, 1 the arpeggio
    // boxes. The tables below list the same sixteen controls for both, with four hidden in each.
    FxChainComponent chords { chordEditor, processor, 0 };
    FxChainComponent melody { chordEditor, processor, 1 };

    void SetUp() override
    {
        // The tests start with the editor hidden, the state in which the chord chain shows its own
        // controls.
        chordEditor.setVisible (false);
        for (auto* chain : { &chords, &melody })
        {
            chain->setLookAndFeel (&lookAndFeel);
            // The expected bounds fill this size exactly: the buttons on the right end at 406 + 61
            // = 467 across and 56 + 52 = 108 down.
            chain->setBounds (0, 0, 467, 108);
        }
    }

    // Writes each item as its text, a # and its id, such as Off#1, so one string comparison covers
    // texts, ids and order.
    static juce::StringArray itemTexts (const juce::ComboBox& box)
    {
        juce::StringArray texts;
        for (int i = 0; i < box.getNumItems(); ++i)
            texts.add (box.getItemText (i) + "#" + juce::String (box.getItemId (i)));
        return texts;
    }
};

// One row per control, shown or hidden. Empty bounds say two things at once: the control has the
// default empty rectangle, and it is not visible.
struct Expected
{
    juce::Component* control;
    juce::String id;
    juce::Rectangle<int> bounds; // empty: hidden in this mode
    int items;                   // -1: not a box
    juce::String nothingSelected;
    juce::String tooltip;
};

// The casts decide which checks a row gets: the tooltip for controls that can hold one, the item
// checks for combo boxes. For sliders and buttons, items and nothingSelected are not looked at.
void checkTable (const std::vector<Expected>& table)
{
    for (const auto& e : table)
    {
        // Controls without an id are named in a failure by the first 20 characters of their
        // tooltip.
        SCOPED_TRACE ((e.id.isEmpty() ? e.tooltip.substring (0, 20) : e.id).toStdString());
        EXPECT_EQ (e.control->getComponentID(), e.id);
        EXPECT_EQ (e.control->getBounds(), e.bounds);
        // isVisible is the control's own flag and needs no window. isShowing would be false here,
        // as the fixture puts nothing on the desktop.
        EXPECT_EQ (e.control->isVisible(), ! e.bounds.isEmpty());
        if (auto* client = dynamic_cast<juce::SettableTooltipClient*> (e.control))
        {
            EXPECT_EQ (client->getTooltip(), e.tooltip);
        }
        if (auto* box = dynamic_cast<juce::ComboBox*> (e.control))
        {
            EXPECT_EQ (box->getNumItems(), e.items);
            EXPECT_EQ (box->getTextWhenNothingSelected(), e.nothingSelected);
            EXPECT_FALSE (box->isTextEditable());
            EXPECT_EQ ((int) box->getProperties()["fontSize"], 13);
        }
    }
}
} // namespace

TEST_F (FxChains, ChordChainStructure)
{
    auto& c = chords;
    // The boxes and sliders in use lie in two rows, at y 21 and y 77, with the two large buttons
    // at the right edge. The last four entries are the arpeggio boxes: hidden in this form, but
    // still filled, so their item counts are checked too.
    const std::vector<Expected> table {
        { &c.chordGroupBox, "chordT", { 4, 21, 125, 31 }, 35, {}, "Organizes chords into groupings that work well with each other.  Defines Step and Octave parameter values within Chord Editor." },
        { &c.strumModeBox, "strumT", { 140, 21, 58, 31 }, 5, {}, utf8 ("Strum Direction – Spaces out tones of each selected chord, so they do not occur at the same time.") },
        { &c.strumRateBox, "strumRate", { 205, 21, 58, 31 }, 15, {}, utf8 ("Strum Rate – Controls the time in between each note of the strum.") },
        { &c.repeatBox, "repeat", { 274, 21, 58, 31 }, 12, {}, "Determines the rate at which selected chords are replayed." },
        { &c.gateSlider, {}, { 339, 21, 58, 31 }, -1, {}, "Determines how long each chord repetition sustains for." },
        { &c.editorButton, {}, { 406, 0, 61, 52 }, -1, {}, utf8 ("Editor – Switch to Chord Editor Window for customization of individual chords on a step by step basis.") },
        { &c.octaveBox, "octave", { 4, 77, 59, 31 }, 11, {}, utf8 ("Octave – Defines the octave of Chord Generator output.") },
        { &c.stackBox, "stack", { 70, 77, 59, 31 }, 4, {}, utf8 ("Stack – Duplicates specified chords in higher octaves.") },
        { &c.velocityBox, "velocity", { 140, 77, 127, 31 }, 14, {}, utf8 ("Velocity Pattern – Defines a pattern of how velocities are distributed within a bar.") },
        { &c.velocityPeakSlider, {}, { 274, 77, 58, 31 }, -1, {}, utf8 ("Velocity Peak – Defines the maximum velocity.") },
        { &c.velocityRangeSlider, {}, { 339, 77, 58, 31 }, -1, {}, utf8 ("Velocity Range – Defines the range between different velocity steps.") },
        { &c.holdButton, "hold", { 406, 56, 61, 52 }, -1, {}, utf8 ("Hold – Sustains selections after they are deselected.  Selections are ended by a different selection, the end of a bar or stopping playback within your DAW.  When DAW playback is stopped, reselections end the active selection.") },
        { &c.arpTypeBox, "arpType", {}, 14, {}, {} },
        { &c.arpChordBox, "arpChord", {}, 6, "-", {} },
        { &c.arpRangeBox, "arpRange", {}, 3, "-", {} },
        { &c.arpRateBox, "arpRate", {}, 11, {}, {} },
    };
    checkTable (table);

    // Ids are the index plus one, so a rate inserted in the middle would shift the ids after it
    // and fail here.
    EXPECT_EQ (itemTexts (c.strumRateBox).joinIntoString (" "),
               "1/2#1 1/4D#2 1/4#3 1/8D#4 1/8#5 1/8T#6 1/16#7 1/16T#8 1/32#9 1/32T#10 1/64#11 1/64T#12 1/128#13 1/128T#14 1/256#15");
    // The text is the id minus 3: id 1 is -2 and id 11 is 8.
    EXPECT_EQ (itemTexts (c.octaveBox).joinIntoString (" "), "-2#1 -1#2 0#3 1#4 2#5 3#6 4#7 5#8 6#9 7#10 8#11");
    EXPECT_EQ (itemTexts (c.repeatBox)[0], "Off#1");
    EXPECT_EQ (itemTexts (c.repeatBox)[11], "1/64#12");
    EXPECT_EQ (c.velocityBox.getItemText (13), "Down/Up");
    // Shown when a box has no items to offer, which is a different case from the nothingSelected
    // text in the table.
    EXPECT_EQ (c.strumRateBox.getTextWhenNoChoicesAvailable(), "(no choices)");
    EXPECT_EQ (c.editorButton.getButtonText(), "Editor");
    // checkTable reads fontSize from combo boxes only, so the buttons are checked here.
    EXPECT_EQ ((int) c.editorButton.getProperties()["fontSize"], 13);
    EXPECT_EQ ((int) c.holdButton.getProperties()["fontSize"], 13);

    // Sliders before binding, and the gate's " %" suffix.
    EXPECT_EQ (c.gateSlider.getRange(), juce::Range<double> (1.0, 100.0));
    EXPECT_EQ (c.gateSlider.getTextValueSuffix(), " %");
    EXPECT_EQ (c.velocityPeakSlider.getValue(), 100.0);
    EXPECT_EQ (c.velocityRangeSlider.getValue(), 15.0); // 30 limited by the range 0..15
    EXPECT_EQ (c.gateSlider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);

    GuiTest::savePng (GuiTest::render (c), "chords");
}

TEST_F (FxChains, MelodyChainStructure)
{
    auto& m = melody;
    // The same controls as in the chord table with the roles swapped: the arpeggio boxes are
    // placed and the chord, strum and repeat boxes are hidden. The hidden strum rate box holds 11
    // items here, against 15 in the chord chain.
    const std::vector<Expected> table {
        { &m.arpTypeBox, "arpType", { 4, 21, 130, 31 }, 14, {}, utf8 ("Arp Algorithm – Determines the direction of arpeggio actively displayed in effects chain.  Note repeat can also be applied to scale tones by right clicking on any white key. ") },
        { &m.arpChordBox, "arpChord", { 141, 21, 59, 31 }, 6, "-", utf8 ("Arp Chord – Defines how many chord tones will be present in the arpeggio.") },
        { &m.arpRateBox, "arpRate", { 207, 21, 59, 31 }, 11, {}, utf8 ("Arp Rate – Determines the rate of arpeggio.  Also applied to Note Repeat on Scale Tones.") },
        { &m.arpRangeBox, "arpRange", { 273, 21, 59, 31 }, 3, "-", utf8 ("Arp Range – Defines how many octaves the arpeggio will span.") },
        { &m.gateSlider, {}, { 339, 21, 59, 31 }, -1, {}, utf8 ("Arp Gate – Determines how long Arpeggio tones sustain for.  Also applied to Note Repeat on Scale Tones. ") },
        { &m.editorButton, {}, { 406, 0, 61, 52 }, -1, {}, utf8 ("Inversions – When selected, all Smart Scale / Multi Arp tones are confined to an octave in “Chord Tones” and “Dynamic Scale” mappings.") },
        { &m.octaveBox, "octave", { 4, 77, 59, 31 }, 11, {}, utf8 ("Octave – Defines the octave of Smart Scale / Multi Arp output.") },
        { &m.stackBox, "stack", { 70, 77, 59, 31 }, 4, {}, utf8 ("Stack – Duplicates specified tones in higher octaves.") },
        { &m.velocityBox, "velocity", { 141, 77, 125, 31 }, 14, {}, utf8 ("Velocity Pattern – Defines a pattern of how velocities are distributed within a bar.") },
        { &m.velocityPeakSlider, {}, { 273, 77, 59, 31 }, -1, {}, utf8 ("Velocity Peak – Defines the maximum velocity.") },
        { &m.velocityRangeSlider, {}, { 339, 77, 59, 31 }, -1, {}, utf8 ("Velocity Range – Defines the range between different velocity steps.") },
        { &m.holdButton, "hold", { 406, 56, 61, 52 }, -1, {}, "When engaged, Smart Scale/Multi Arp selections will continue after keys are deselected. Playback of tones will stop with the selection of the same key, a different key, or the end of the loop." },
        { &m.chordGroupBox, "chordT", {}, 35, {}, {} },
        { &m.strumModeBox, "strumT", {}, 5, {}, {} },
        { &m.strumRateBox, "strumRate", {}, 11, {}, {} },
        { &m.repeatBox, "repeat", {}, 12, {}, {} },
    };
    checkTable (table);

    EXPECT_EQ (m.editorButton.getButtonText(), "Inversions");
    EXPECT_EQ ((int) m.editorButton.getProperties()["fontSize"], 12);
    // The last of 14 items. The whole list is there until showArpPreset cuts it down to the part a
    // preset offers.
    EXPECT_EQ (m.arpTypeBox.getItemText (13), "Note Repeat");

    GuiTest::savePng (GuiTest::render (m), "melody");
}

TEST_F (FxChains, EditorToggleSwapsThePanelForTheChordEditorAndInversionsNeverDoes)
{
    GuiTest::Mouse (chords).click (chords.editorButton);
    ASSERT_TRUE (chords.editorButton.getToggleState());
    EXPECT_TRUE (chordEditor.isVisible());
    // Walks the actual children instead of a list of names, so a control added to the panel later
    // is held to the rule too. The editor button has to stay, as it is the way back.
    for (auto* child : chords.getChildren())
    {
        SCOPED_TRACE (child->getComponentID().toStdString());
        EXPECT_EQ (child->isVisible(), child == &chords.editorButton || child == &chords.holdButton);
    }

    GuiTest::Mouse (chords).click (chords.editorButton);
    EXPECT_FALSE (chords.editorButton.getToggleState());
    EXPECT_FALSE (chordEditor.isVisible());
    // Switching back must not simply show every child: the four arpeggio boxes were hidden before
    // and stay hidden in the chord form.
    for (auto* child : chords.getChildren())
    {
        SCOPED_TRACE (child->getComponentID().toStdString());
        const auto melodyOnly = child == &chords.arpTypeBox || child == &chords.arpChordBox
                                || child == &chords.arpRangeBox || child == &chords.arpRateBox;
        EXPECT_EQ (child->isVisible(), ! melodyOnly);
    }

    // Inversions toggles its own state and nothing else.
    const auto before = GuiTest::dumpTree (melody);
    // The tree was dumped ahead of this click, so the comparison at the end spans both the click
    // and the direct call below.
    GuiTest::Mouse (melody).click (melody.editorButton);
    EXPECT_TRUE (melody.editorButton.getToggleState());
    EXPECT_FALSE (chordEditor.isVisible());
    // Called directly to show that the melody form itself ignores the request, and not only that
    // its button does not make it.
    melody.setChordEditorShown (true);
    EXPECT_FALSE (chordEditor.isVisible());
    EXPECT_TRUE (melody.arpTypeBox.isVisible());
    EXPECT_EQ (GuiTest::dumpTree (melody).replace ("Inversions", "").length(), before.replace ("Inversions", "").length());
}

TEST_F (FxChains, ArpPresetOffersNoteRepeatOnlyForPresetFive)
{
    // The order matters: it enters 5 first from the full list and later from 4, and leaves it once
    // for 0 and once for 1, so the list has to be rebuilt in both directions.
    for (const auto preset : { 5, 0, 3, 4, 5, 1 })
    {
        SCOPED_TRACE (preset);
        melody.showArpPreset (preset);
        const auto& box = melody.arpTypeBox;
        if (preset == 5)
        {
            // Both items keep the ids they have in the full list, so here the id no longer follows
            // from the index: Note Repeat is at index 1 with id 14.
            ASSERT_EQ (box.getNumItems(), 2);
            EXPECT_EQ (box.getItemId (0), 1);
            EXPECT_EQ (box.getItemText (0), "Off");
            EXPECT_EQ (box.getItemId (1), 14);
            EXPECT_EQ (box.getItemText (1), "Note Repeat");
            EXPECT_FALSE (melody.arpChordBox.isEnabled());
            EXPECT_FALSE (melody.arpRangeBox.isEnabled());
        }
        else
        {
            // The remaining twelve, with ids 2 to 13. Together with ids 1 and 14 of preset 5 they
            // make up the full list.
            ASSERT_EQ (box.getNumItems(), 12);
            for (int i = 0; i < 12; ++i)
                EXPECT_EQ (box.getItemId (i), i + 2);
            EXPECT_TRUE (melody.arpChordBox.isEnabled());
            EXPECT_TRUE (melody.arpRangeBox.isEnabled());
            // Preset 5 only disables these two boxes; their items must still be there afterwards.
            EXPECT_EQ (melody.arpChordBox.getNumItems(), 6);
            EXPECT_EQ (melody.arpRangeBox.getNumItems(), 3);
        }
    }
}

// Bound as the main view binds them, for group 0 and arpeggio preset 0.
TEST_F (FxChains, BoxesBoundByTheFrameworkHaveOneItemPerParameterValue)
{
    auto& model = processor.getModel();
    struct Binding { juce::ComboBox* box; juce::Identifier id; };
    // The arpeggio algorithm box is not among these: its list changes with the preset, and a later
    // test binds it with createCustomComboBoxAttachment.
    const Binding bindings[] = {
        { &chords.strumModeBox, ParameterIds::cgStrumMode (0) },
        { &chords.strumRateBox, ParameterIds::cgStrumDuration (0) },
        { &chords.chordGroupBox, ParameterIds::firstChordGroup() },
        { &chords.octaveBox, ParameterIds::outputOctave (0, 0) },
        { &chords.stackBox, ParameterIds::cgStackMode (0) },
        { &chords.repeatBox, ParameterIds::cgRepeatRate (0) },
        { &chords.velocityBox, ParameterIds::cgVelAlgo (0) },
        { &melody.octaveBox, ParameterIds::outputOctave (1, 0) },
        { &melody.stackBox, ParameterIds::mlStackMode (0) },
        { &melody.velocityBox, ParameterIds::mlVelAlgo (0) },
    };

    for (const auto& b : bindings)
    {
        SCOPED_TRACE (b.id.toString().toStdString());
        auto* parameter = model.state.getParameter (b.id.toString());
        ASSERT_NE (parameter, nullptr);
        const auto& range = parameter->getNormalisableRange();
        // The framework's attachment spreads the items evenly over the parameter's range, so item
        // and value agree only with one item per whole value. The octave box's 11 items need range
        // ends that are 10 apart; with 10 items each step would be 10 / 9.
        EXPECT_EQ (b.box->getNumItems(), juce::roundToInt (range.end - range.start) + 1);

        // Kept in a local because the binding ends when the attachment is destroyed, here at the
        // end of each pass.
        auto attachment = model.createComboBoxAttachment (b.id.toString(), *b.box);
        const auto last = b.box->getNumItems() - 1;
        b.box->setSelectedItemIndex (last, juce::sendNotificationSync);
        EXPECT_EQ (juce::roundToInt (model.state.getRawParameterValue (b.id.toString())->load()),
                   juce::roundToInt (parameter->getNormalisableRange().end));
    }
}

TEST_F (FxChains, SlidersFollowTheirParametersBothWays)
{
    auto& model = processor.getModel();
    struct Binding { juce::Slider* slider; juce::Identifier id; };
    const Binding bindings[] = {
        { &chords.gateSlider, ParameterIds::cgRepeatGate (0) },
        { &chords.velocityPeakSlider, ParameterIds::cgVelPeak (0) },
        { &chords.velocityRangeSlider, ParameterIds::cgVelRange (0) },
        { &melody.gateSlider, ParameterIds::mlArpGate (0, 0) },
        { &melody.velocityPeakSlider, ParameterIds::mlVelPeak (0) },
    };

    for (const auto& b : bindings)
    {
        SCOPED_TRACE (b.id.toString().toStdString());
        // Attaching gives the slider the parameter's range and current value in place of those it
        // had while unbound.
        auto attachment = model.createSliderAttachment (b.id.toString(), *b.slider);
        ASSERT_NE (attachment, nullptr);
        auto* parameter = model.state.getParameter (b.id.toString());
        auto* raw = model.state.getRawParameterValue (b.id.toString());

        // A drag upwards turns the knob up.
        const auto before = raw->load();
        const auto centre = b.slider->getLocalBounds().getCentre();
        // Screen y grows downwards, so -30 is a drag up. The value has to start below its maximum,
        // or the check that follows could not see it rise.
        GuiTest::Mouse (*b.slider).down (centre).drag (centre.translated (0, -30)).up (centre.translated (0, -30));
        EXPECT_GT (raw->load(), before);

        // Automation from another thread reaches the knob once the message loop runs.
        std::thread host ([parameter] { parameter->setValueNotifyingHost (0.0f); });
        // After the join the parameter is already set, and only the slider's update is
        // outstanding, since that has to run on the message thread.
        host.join();
        // The thread set the normalised value 0, which is the lower end of the range in the
        // slider's own units.
        const auto expected = (double) parameter->getNormalisableRange().start;
        EXPECT_TRUE (GuiTest::pumpUntil ([&] { return b.slider->getValue() == expected; }, 2000));
    }
}

TEST_F (FxChains, AutomatedBoxShowsItsNewItemAfterTheMessageLoopRuns)
{
    auto& model = processor.getModel();
    auto attachment = model.createComboBoxAttachment (ParameterIds::cgStrumMode (0).toString(), chords.strumModeBox);
    auto* parameter = model.state.getParameter (ParameterIds::cgStrumMode (0).toString());
    // setValueNotifyingHost takes a value from 0 to 1, so the raw 3 is converted first.
    std::thread host ([parameter] { parameter->setValueNotifyingHost (parameter->convertTo0to1 (3.0f)); });
    host.join();
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return chords.strumModeBox.getText() == "Alternate"; }, 2000));
}

// The look draws no knob, only the value: the value text must show.
TEST_F (FxChains, GateAndVelocityValuesShowInARender)
{
    for (auto* chain : { &chords, &melody })
    {
        for (auto* slider : { &chain->gateSlider, &chain->velocityPeakSlider, &chain->velocityRangeSlider })
        {
            // JUCE keeps a slider's value text in a Label among its children, so it is searched
            // for there. The lambda is called on the spot; its return type is spelled out because
            // the two returns, a Component pointer and nullptr, would not deduce to one type.
            auto* textBox = [slider]() -> juce::Component*
            {
                for (auto* child : slider->getChildren())
                    if (dynamic_cast<juce::Label*> (child) != nullptr)
                        return child;
                return nullptr;
            }();
            ASSERT_NE (textBox, nullptr);
            // The text box covers the whole slider, so the value has all of the control's area to
            // itself.
            EXPECT_EQ (textBox->getBounds(), slider->getLocalBounds());
            EXPECT_TRUE (textBox->isVisible());
        }
    }

    // Nothing is attached in this test, so this changes the slider alone and no parameter.
    chords.gateSlider.setValue (88.0);
    const auto image = GuiTest::render (chords);
    GuiTest::savePng (image);
    // The value text is drawn in the text colour the look set while painting.
    const auto textColour = chords.gateSlider.findColour (juce::Slider::textBoxTextColourId);
    // Glyphs fill only a small part of the box and blend into the background at their edges, hence
    // the low share of 0.01 and the tolerance of 60.
    EXPECT_GT (GuiTest::shareNear (image, chords.gateSlider.getBounds(), textColour, 60), 0.01f);
}

// The arpeggio boxes keep their ids when a preset offers part of the list.
TEST_F (FxChains, ArpAlgorithmBoxWritesItsItemIdMinusOne)
{
    auto& model = processor.getModel();
    const auto id = ParameterIds::mlArpAlgo (0, 0).toString();
    // Each pair is a preset and an item id. Preset 0 has id 5 at index 3 and must write 4; preset
    // 5 has id 14 at index 1 and must write 13. An attachment that went by index would fail on
    // both.
    for (const auto& c : { std::pair<int, int> { 0, 5 }, std::pair<int, int> { 5, 14 } })
    {
        SCOPED_TRACE (c.first);
        melody.showArpPreset (c.first);
        // Attached after showArpPreset, so the box already holds the list that contains the id
        // selected below.
        auto attachment = model.createCustomComboBoxAttachment (id, melody.arpTypeBox);
        ASSERT_NE (attachment, nullptr);
        melody.arpTypeBox.setSelectedId (c.second, juce::sendNotificationSync);
        EXPECT_EQ (juce::roundToInt (model.state.getRawParameterValue (id)->load()), c.second - 1);
    }
}

// Paint time of the panels, for the report (repaint first: they buffer to an image).
TEST_F (FxChains, PaintFigures)
{
    // SetUp gives the look to the two chains only, so the editor needs it here to be timed in the
    // same style.
    chordEditor.setLookAndFeel (&lookAndFeel);
    chordEditor.showChord (0, 0);
    // Returns the mean time of one repaint and render in milliseconds. The figures are printed and
    // held to no limit, so a slow machine does not fail the test.
    const auto timeRender = [] (juce::Component& c)
    {
        // One render before the clock starts, so work done only the first time stays out of the
        // mean.
        GuiTest::render (c);
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        constexpr int n = 50;
        for (int i = 0; i < n; ++i)
        {
            c.repaint();
            GuiTest::render (c);
        }
        return (juce::Time::getMillisecondCounterHiRes() - t0) / n;
    };
    std::cout << "[ figure ] paint ms: chord chain " << timeRender (chords) << ", melody chain " << timeRender (melody)
              << ", chord editor " << timeRender (chordEditor) << std::endl;
    chordEditor.setLookAndFeel (nullptr);
}
