/*
 * Checks a chord editor view against the parameters behind its step buttons, accidental boxes and
 * octave boxes. The fixture holds a real processor and puts the view in a window; the tests act on
 * the controls or on the parameters and read the other side back. showChord picks the chord by its
 * key, while the parameter ids are built with what degreeKey returns for that key. Where a control
 * has to write, it notifies synchronously, so the next line can read the result. The last test
 * goes through processBlock to show that an edit reaches the notes played.
 */
#include "core/ParameterIds.h"
#include "core/QuorvaneAudioProcessor.h"
#include "ui/lookandfeel/LookAndFeelGlobal.h"
#include "ui/views/ChordEditorView.h"
#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// The view takes the processor in its constructor and the look in SetUp, so both are declared
// before it and outlive it. Googletest builds a new fixture per test, so edits to parameters do
// not carry over.
struct ChordEditor : ::testing::Test
{
    LookAndFeelGlobal lookAndFeel;
    QuorvaneAudioProcessor processor;
    ChordEditorView view { processor };

    std::unique_ptr<GuiTest::OnDesktop> window; // clicks go through a real window

    void SetUp() override
    {
        view.setLookAndFeel (&lookAndFeel);
        window = std::make_unique<GuiTest::OnDesktop> (view);
    }

    void TearDown() override { window.reset(); }

    // Gives the unnormalised value, so 3 reads as 3.0f and not as a fraction of the range. An id
    // the state does not know yields a null pointer here, so it must name an existing parameter.
    float raw (const juce::Identifier& id) { return processor.getModel().state.getRawParameterValue (id.toString())->load(); }

    // Sends mouse events instead of calling setToggleState, so the view's reaction to a user's
    // click runs as well.
    void click (int step) { GuiTest::Mouse (view).click (view.getStepButton (step)); }

    // showChord takes the chord key itself, but the step parameter ids take this result; mixing
    // the two up would read another chord's parameters.
    int degreeKey (int chordKey) { return processor.getModel().getDegreePitchClass (chordKey, false); }
};
} // namespace

TEST_F (ChordEditor, Structure)
{
    const juce::StringArray texts { "1", "2", "3", "4", "5", "6", "7", "9", "11", "13" };
    for (int i = 0; i < ChordEditorView::numSteps; ++i)
    {
        SCOPED_TRACE (i);
        // Columns are 28 pixels wide with a gap of 4, hence 32. The last one, i = 9, starts at 73
        // + 288 = 361 and ends at 389, inside the width of 401.
        const auto x = 73 + 32 * i;
        auto* step = dynamic_cast<juce::TextButton*> (GuiTest::findById (view, "stepOn" + juce::String (i)));
        auto* acc = dynamic_cast<juce::ComboBox*> (GuiTest::findById (view, "stepAcc" + juce::String (i)));
        auto* oct = dynamic_cast<juce::ComboBox*> (GuiTest::findById (view, "stepOct" + juce::String (i)));
        ASSERT_TRUE (step != nullptr && acc != nullptr && oct != nullptr);

        EXPECT_EQ (step->getButtonText(), texts[i]);
        EXPECT_EQ (step->getBounds(), juce::Rectangle<int> (x, 6, 28, 28));
        EXPECT_EQ (acc->getBounds(), juce::Rectangle<int> (x, 40, 28, 28));
        EXPECT_EQ (oct->getBounds(), juce::Rectangle<int> (x, 74, 28, 28));
        EXPECT_TRUE (step->getClickingTogglesState());
        EXPECT_EQ (step->getTooltip(), juce::String::fromUTF8 ("Step On/Off Buttons – Displays what scale tones are active within the selected chord.  Provides open ended design of extended chords."));
        EXPECT_EQ (oct->getTooltip(), juce::String::fromUTF8 ("Step Octave Parameters – Adjust the octave of any chord tone position to create different types of voicings and inversions."));
        EXPECT_EQ (acc->getTooltip(), juce::String::fromUTF8 ("Step Accidentals – Accidentals take chord tone positions out of scale to accommodate certain chords.  They are automatically applied with the selected Scale.  Accidentals are only applied to the Smart Scale/Multi Arp when the selected step is turned on. "));

        for (auto* box : { acc, oct })
        {
            EXPECT_EQ (box->getTextWhenNothingSelected(), "-");
            // No chord has been shown yet, so nothing is selected. The dash is only a placeholder
            // and getText stays empty.
            EXPECT_EQ (box->getText(), "");
            EXPECT_FALSE (box->isTextEditable());
            EXPECT_EQ (box->getJustificationType(), juce::Justification::centred);
            EXPECT_EQ ((int) box->getProperties()["mouseOverShape_centerX"], 6);
        }
        // Indices start at 0 and ids at 1, as JUCE keeps id 0 for no selection.
        EXPECT_EQ (acc->getItemText (2), "##");
        EXPECT_EQ (acc->getItemId (4), 5);
        EXPECT_EQ (oct->getItemText (4), "+2");
    }

    // Only direct children are walked, so the labels inside the combo boxes are not collected. A
    // 12-pixel label is centred on its 28-pixel row: 6 + (28 - 12) / 2 = 14.
    juce::StringArray labels;
    for (auto* child : view.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            labels.add (label->getText() + "@" + label->getBounds().toString() + ":" + label->getName());
    EXPECT_EQ (labels.joinIntoString ("|"), "Step@11 14 62 12:|Accidental@11 48 62 12:accidentalLbl|Octave@11 82 62 12:");
    EXPECT_EQ (view.getBounds().getWidth(), 401);
    EXPECT_EQ (view.getBounds().getHeight(), 108);
}

TEST_F (ChordEditor, EachStepBindsToItsDegreesParameters)
{
    const auto chordKey = 4; // E: the third white key
    const auto k = degreeKey (chordKey);
    view.showChord (0, chordKey);

    for (const auto s : ChordEditorView::stepDegrees)
    {
        SCOPED_TRACE (s);
        // A degree is not a position: 9 sits at index 7, as there is no step for 8.
        const auto i = ChordEditorView::indexOfDegree (s);
        EXPECT_EQ (view.getStepButton (i).getButtonText(), juce::String (s));

        view.getOctaveBox (i).setSelectedItemIndex (3, juce::sendNotificationSync);
        EXPECT_EQ (raw (ParameterIds::chordStepOctave (0, k, s)), 3.0f);
        // The parameter takes the item index and not the id: index 4 has id 5 and writes 4.
        view.getAccidentalBox (i).setSelectedItemIndex (4, juce::sendNotificationSync);
        EXPECT_EQ (raw (ParameterIds::chordStepAccidental (0, k, s)), 4.0f);

        // Setting a state the button already has would send nothing, so the opposite of the
        // current value is set, whichever way the step starts.
        const auto before = raw (ParameterIds::chordStepActive (0, k, s));
        view.getStepButton (i).setToggleState (before < 0.5f, juce::sendNotificationSync);
        EXPECT_NE (raw (ParameterIds::chordStepActive (0, k, s)), before);
    }
}

TEST_F (ChordEditor, SamePairKeepsTheBindingAndAnotherPairRebinds)
{
    const auto k = degreeKey (0);
    view.showChord (0, 0);
    auto& step3 = view.getStepButton (2);
    ASSERT_TRUE (step3.getToggleState()); // thirds sound by default

    // A fresh binding would show the parameter again; the kept one does not.
    step3.setToggleState (false, juce::dontSendNotification);
    view.showChord (0, 0);
    EXPECT_FALSE (step3.getToggleState());
    EXPECT_EQ (raw (ParameterIds::chordStepActive (0, k, 3)), 1.0f);

    // The kept attachment still writes.
    step3.setToggleState (true, juce::sendNotificationSync);
    // The line before had to switch the button on: from off, setting off again is no change and
    // writes nothing.
    step3.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (raw (ParameterIds::chordStepActive (0, k, 3)), 0.0f);

    view.showChord (0, 2); // D: another chord
    // D's third was not edited, so its default replaces the off state left from C.
    EXPECT_TRUE (step3.getToggleState());
}

TEST_F (ChordEditor, HiddenItNotesTheChordAndBindsItWhenShown)
{
    view.showChord (0, 0);
    auto& step3 = view.getStepButton (2);
    ASSERT_TRUE (step3.getToggleState());
    step3.setToggleState (false, juce::dontSendNotification); // a rebinding would set it again

    view.setVisible (false);
    // Passes other keys and ends on D, so binding the first or an in-between key instead of the
    // last would show up below.
    for (const auto key : { 2, 4, 5, 2 })
        view.showChord (0, key);
    EXPECT_FALSE (step3.getToggleState()) << "bound while hidden";

    view.setVisible (true);
    EXPECT_TRUE (step3.getToggleState());
    const auto k = degreeKey (2);
    step3.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (raw (ParameterIds::chordStepActive (0, k, 3)), 0.0f) << "not bound to the chord noted last";
    EXPECT_EQ (raw (ParameterIds::chordStepActive (0, degreeKey (0), 3)), 1.0f);
}

TEST_F (ChordEditor, AccidentalsOfAnyGeneratorAreThoseOfGeneratorZero)
{
    const auto k = degreeKey (2);
    // The view is given generator 3, yet the write is looked for under an id built with 0.
    view.showChord (3, 2);
    view.getAccidentalBox (ChordEditorView::indexOfDegree (7)).setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (raw (ParameterIds::chordStepAccidental (0, k, 7)), 1.0f);
}

// Twins are seven degrees apart, the same scale tone an octave higher: 2 and 9, 4 and 11, 6 and
// 13. Clicking one on switches the other off, while clicking it off leaves the other alone. Each
// pair runs in both directions.
TEST_F (ChordEditor, TwinStepsAreExclusive)
{
    view.showChord (0, 0);
    const auto k = degreeKey (0);
    const auto index = ChordEditorView::indexOfDegree;
    auto activeOf = [&] (int s) { return raw (ParameterIds::chordStepActive (0, k, s)); };
    // Set through the parameter, which the attachment shows without a click.
    auto setStep = [&] (int s, bool on) { processor.getModel().setParameterValue (on ? 1.0f : 0.0f, ParameterIds::chordStepActive (0, k, s)); };

    struct Case { int twin, other; };
    for (const auto c : { Case { 9, 2 }, Case { 11, 4 }, Case { 13, 6 }, Case { 2, 9 }, Case { 4, 11 }, Case { 6, 13 } })
    {
        SCOPED_TRACE (c.twin);
        // Forces the starting state, because earlier cases leave their values behind: case 2, 9
        // begins with what case 9, 2 left.
        setStep (c.twin, false);
        setStep (c.other, true);
        ASSERT_EQ (activeOf (c.other), 1.0f);

        click (index (c.twin)); // on: the other one goes off and writes at once
        EXPECT_EQ (activeOf (c.twin), 1.0f);
        EXPECT_FALSE (view.getStepButton (index (c.other)).getToggleState());
        EXPECT_EQ (activeOf (c.other), 0.0f);

        // Clicks alone cannot bring both twins on, since the second click would clear the first,
        // so the parameters are set instead.
        setStep (c.other, true);
        setStep (c.twin, true); // both on
        ASSERT_TRUE (view.getStepButton (index (c.twin)).getToggleState());
        click (index (c.twin)); // off leaves the other alone
        EXPECT_EQ (activeOf (c.twin), 0.0f);
        EXPECT_EQ (activeOf (c.other), 1.0f);
    }

    // 1, 3, 5 and 7 never touch another step.
    for (int i = 0; i < ChordEditorView::numSteps; ++i)
        setStep (ChordEditorView::stepDegrees[(size_t) i], true);
    // The first click switches the step off and the second on again, so it ends at 1 like the
    // rest. Had it a twin, switching it on would leave a 0 there.
    for (const auto s : { 1, 3, 5, 7 })
    {
        SCOPED_TRACE (s);
        click (index (s));
        click (index (s));
        for (const auto other : ChordEditorView::stepDegrees)
            EXPECT_EQ (activeOf (other), 1.0f) << other;
    }
}

// Showing a chord, or a program that sets both twins, leaves both as they are.
TEST_F (ChordEditor, BindingAChordWithBothTwinsOnChangesNothing)
{
    // Set before showChord, so binding meets two twins that are already on. If the exclusion ran
    // on that update, one of them would go off and be written as 0.
    const auto k = degreeKey (2);
    processor.getModel().setParameterValue (1.0f, ParameterIds::chordStepActive (0, k, 2));
    processor.getModel().setParameterValue (1.0f, ParameterIds::chordStepActive (0, k, 9));
    view.showChord (0, 2);
    EXPECT_TRUE (view.getStepButton (ChordEditorView::indexOfDegree (2)).getToggleState());
    EXPECT_TRUE (view.getStepButton (ChordEditorView::indexOfDegree (9)).getToggleState());
    EXPECT_EQ (raw (ParameterIds::chordStepActive (0, k, 2)), 1.0f);
    EXPECT_EQ (raw (ParameterIds::chordStepActive (0, k, 9)), 1.0f);
}

TEST_F (ChordEditor, BoundToAChordRendersItsSteps)
{
    view.showChord (0, 0);
    const auto image = GuiTest::render (view);
    GuiTest::savePng (image);

    // Every styled box has its 1-pixel frame around the fill.
    for (int i = 0; i < ChordEditorView::numSteps; ++i)
    {
        // getRight is one past the box, hence the - 1: the first box covers x 73 to 100. The fill
        // is sampled one pixel in from the corner, just inside the frame.
        const auto box = view.getOctaveBox (i).getBounds();
        EXPECT_TRUE (GuiTest::pixelNear (image, box.getX(), box.getCentreY(), juce::Colour (StyledCustomComboBox::frameColour)));
        EXPECT_TRUE (GuiTest::pixelNear (image, box.getRight() - 1, box.getY() + 3, juce::Colour (StyledCustomComboBox::frameColour)));
        EXPECT_TRUE (GuiTest::pixelNear (image, box.getX() + 1, box.getY() + 1, juce::Colour (StyledCustomComboBox::fillColour)));
    }
}

// Through the processor: what the editor switches is what the next chord plays.
TEST_F (ChordEditor, SwitchingTheNinthOnAddsItToTheNextChord)
{
    processor.prepareToPlay (48000.0, 512);
    // Returns the distinct notes the processor puts out for one key press. The three blocks press
    // the key, release it and run once without input, so the next call starts with the key up.
    auto play = [this]
    {
        juce::AudioBuffer<float> audio (2, 512);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 0);
        processor.processBlock (audio, midi);
        juce::Array<int> notes;
        for (const auto m : midi)
            if (m.getMessage().isNoteOn())
                notes.addIfNotAlreadyThere (m.getMessage().getNoteNumber());
        // The buffer now holds the processor's output; without clearing it, those notes would go
        // back in as input.
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOff (1, 48), 0);
        processor.processBlock (audio, midi);
        midi.clear();
        processor.processBlock (audio, midi);
        // The checks at the end need the lowest note first and the highest last.
        notes.sort();
        return notes;
    };

    const auto before = play();
    ASSERT_FALSE (before.isEmpty());
    view.showChord (0, 0);
    click (ChordEditorView::indexOfDegree (9));
    juce::Array<int> after;
    // Plays again while messages are pumped, for up to 2000 ms, because the edit need not be in
    // effect in the first block after the click.
    GuiTest::pumpUntil ([&] { after = play(); return after.size() > before.size(); }, 2000);

    EXPECT_EQ (after.size(), before.size() + 1) << "before " << juce::String (before.size());
    EXPECT_EQ (after.getLast(), before.getFirst() + 14); // the ninth: D an octave above the root
}
