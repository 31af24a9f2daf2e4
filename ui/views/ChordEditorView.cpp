/*
 * Holds ten columns of controls that are built once and re-attached to other parameters as the
 * chord changes. showChord() notes the wanted generator and chord key, and bindWantedChord() swaps
 * the attachments once the view is visible and the pair differs from the bound one. From then on
 * the attachments link controls and parameters; the view itself steps in only when the user
 * switches on a step that has a twin. pressedButton, set and cleared by the mouse callbacks, tells
 * such a click from an attachment's update.
 */
#include "ui/views/ChordEditorView.h"
#include "core/ParameterIds.h"
#include "core/QuorvaneAudioProcessor.h"

namespace
{
const char* const stepTooltip = "Step On/Off Buttons \xe2\x80\x93 Displays what scale tones are active within the selected chord.  Provides open ended design of extended chords.";
const char* const octaveTooltip = "Step Octave Parameters \xe2\x80\x93 Adjust the octave of any chord tone position to create different types of voicings and inversions.";
const char* const accidentalTooltip = "Step Accidentals \xe2\x80\x93 Accidentals take chord tone positions out of scale to accommodate certain chords.  They are automatically applied with the selected Scale.  Accidentals are only applied to the Smart Scale/Multi Arp when the selected step is turned on. ";

void setUpLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (12.0f, juce::Font::plain));
    label.setColour (juce::Label::textColourId, juce::Colour (0xffc4c4c4));
    label.setJustificationType (juce::Justification::centredLeft);
    label.setEditable (false, false);
}

void setUpBox (juce::ComboBox& box, const juce::StringArray& items)
{
    box.setEditableText (false);
    box.setJustificationType (juce::Justification::centred);
    box.setTextWhenNothingSelected ("-");
    box.setTextWhenNoChoicesAvailable ({});
    // Ids start at 1 because juce::ComboBox uses 0 for no selection; in the octave list "+1" thus
    // has id 3.
    box.addItemList (items, 1);
}

// A twin's partner among the slots: 9/2, 11/4, 13/6; -1 for the others.
int twinOf (int index)
{
    // Works on slot indices, not degrees: slot 7 (degree 9) and slot 1 (degree 2) name each other,
    // so the mapping holds in both directions.
    switch (index)
    {
        case 1: return 7;
        case 3: return 8;
        case 5: return 9;
        case 7: return 1;
        case 8: return 3;
        case 9: return 5;
        default: return -1;
    }
}
} // namespace

ChordEditorView::ChordEditorView (QuorvaneAudioProcessor& p)
    : processor (p)
{
    setUpLabel (stepLabel, "Step");
    setUpLabel (accidentalLabel, "Accidental");
    accidentalLabel.setName ("accidentalLbl");
    setUpLabel (octaveLabel, "Octave");
    for (auto* label : { &stepLabel, &accidentalLabel, &octaveLabel })
        addAndMakeVisible (*label);

    for (int i = 0; i < numSteps; ++i)
    {
        auto& box = ownedOctaveBoxes[(size_t) i];
        box = std::make_unique<StyledCustomComboBox>();
        setUpBox (*box, { "-", "-1", "+1", "-2", "+2" });
        box->setComponentID ("stepOct" + juce::String (i));
        box->setTooltip (juce::String::fromUTF8 (octaveTooltip));
        box->addListener (this);
        addAndMakeVisible (*box);
        // A plain pointer beside the owner; binding, layout and the accessors go through this
        // array.
        octaveBoxes[(size_t) i] = box.get();
    }

    for (int i = 0; i < numSteps; ++i)
    {
        auto& box = ownedAccidentalBoxes[(size_t) i];
        box = std::make_unique<StyledCustomComboBox>();
        setUpBox (*box, { "-", "#", "##", "b", "bb" });
        box->setComponentID ("stepAcc" + juce::String (i));
        box->setTooltip (juce::String::fromUTF8 (accidentalTooltip));
        box->addListener (this);
        addAndMakeVisible (*box);
        accidentalBoxes[(size_t) i] = box.get();
    }

    for (int i = 0; i < numSteps; ++i)
    {
        auto& button = ownedStepButtons[(size_t) i];
        button = std::make_unique<juce::TextButton>();
        button->setButtonText (juce::String (stepDegrees[(size_t) i]));
        // The button flips its own state before it reports the click, so buttonClicked() reads the
        // new state.
        button->setClickingTogglesState (true);
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2e272e));
        button->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff2e272e));
        button->setColour (juce::TextButton::textColourOffId, juce::Colour (0xffb3b3b3));
        button->setColour (juce::TextButton::textColourOnId, juce::Colour (0xffffffff));
        button->setComponentID ("stepOn" + juce::String (i));
        button->setTooltip (juce::String::fromUTF8 (stepTooltip));
        button->addListener (this);
        // Lets this view's mouseDown() and mouseUp() hear presses on the button; a parent gets no
        // mouse events of its children otherwise.
        button->addMouseListener (this, false);
        addAndMakeVisible (*button);
        stepButtons[(size_t) i] = button.get();
    }

    setSize (401, 108);
    setBufferedToImage (true);
}

ChordEditorView::~ChordEditorView()
{
    // The attachments go while their controls still exist. Member order alone would do the
    // reverse: the owning arrays are declared later and so would be destroyed first.
    buttonAttachments.clear();
    comboBoxAttachments.clear();
    for (int i = numSteps; --i >= 0;)
        ownedStepButtons[(size_t) i].reset();
    for (int i = numSteps; --i >= 0;)
        ownedAccidentalBoxes[(size_t) i].reset();
    for (int i = numSteps; --i >= 0;)
        ownedOctaveBoxes[(size_t) i].reset();
}

void ChordEditorView::showChord (int generatorIndex, int chordKey)
{
    wantedGenerator = generatorIndex;
    wantedChordKey = chordKey;
    if (isVisible())
        bindWantedChord();
}

// Hidden, the view follows the chord keys by number only: a dense part
// changes them many times a second, and no one sees the controls.
void ChordEditorView::visibilityChanged()
{
    if (isVisible())
        bindWantedChord();
}

void ChordEditorView::bindWantedChord()
{
    // Both pairs start at -1, so showing the view before the first showChord() binds nothing. A
    // key that changed while the view was hidden and came back to the bound one costs no rebinding
    // either.
    if (wantedGenerator == boundGenerator && wantedChordKey == boundChordKey)
        return;

    boundGenerator = wantedGenerator;
    boundChordKey = wantedChordKey;
    // The old attachments must go before new ones are made, or a control would be tied to the
    // parameters of two chords at once.
    buttonAttachments.clear();
    comboBoxAttachments.clear();

    auto& model = processor.getModel();
    const auto degreeKey = model.getDegreePitchClass (boundChordKey, false);

    for (const auto s : stepDegrees)
    {
        // Degree 13, for example, gives 12 - max (0, 12 / 2 - 3) = 9, the last slot.
        const auto i = (size_t) indexOfDegree (s);
        buttonAttachments.push_back (model.createButtonAttachment (
            ParameterIds::chordStepActive (boundGenerator, degreeKey, s).toString(), *stepButtons[i]));
        comboBoxAttachments.push_back (model.createComboBoxAttachment (
            ParameterIds::chordStepAccidental (0, degreeKey, s).toString(), *accidentalBoxes[i]));
        comboBoxAttachments.push_back (model.createComboBoxAttachment (
            ParameterIds::chordStepOctave (boundGenerator, degreeKey, s).toString(), *octaveBoxes[i]));
    }

    resized();
}

void ChordEditorView::resized()
{
    stepLabel.setBounds (11, 14, 62, 12);
    accidentalLabel.setBounds (11, 48, 62, 12);
    octaveLabel.setBounds (11, 82, 62, 12);

    for (size_t i = 0; i < stepButtons.size(); ++i)
    {
        // Columns are 32 apart and 28 wide; slot 9 starts at 73 + 288 = 361 and ends at 389,
        // inside the width of 401.
        const auto x = 73 + 32 * (int) i;
        if (stepButtons[i] != nullptr)
            stepButtons[i]->setBounds (x, 6, 28, 28);
        if (accidentalBoxes[i] != nullptr)
            accidentalBoxes[i]->setBounds (x, 40, 28, 28);
        if (octaveBoxes[i] != nullptr)
            octaveBoxes[i]->setBounds (x, 74, 28, 28);
    }
}

void ChordEditorView::mouseDown (const juce::MouseEvent& e)
{
    // A press on the view's own background lands here too, but then matches no step button.
    pressedButton = e.eventComponent;
}

void ChordEditorView::mouseUp (const juce::MouseEvent&)
{
    pressedButton = nullptr; // after the button's own mouse-up has clicked it
}

void ChordEditorView::buttonClicked (juce::Button* button)
{
    // Only the user's click: an attachment showing a chord whose twins are
    // both on (a bound chord, a loaded program) must not change it.
    const auto found = std::find (stepButtons.begin(), stepButtons.end(), button);
    // A step just switched off returns here too, so both twins may be off.
    if (found == stepButtons.end() || button != pressedButton || ! button->getToggleState())
        return;

    const auto twin = twinOf ((int) std::distance (stepButtons.begin(), found));
    // Clicking 9 on (slot 7) switches 2 off (slot 1). The synchronous notification tells the
    // twin's listeners and re-enters this method, which returns early because the twin is not
    // pressedButton.
    if (twin >= 0)
        stepButtons[(size_t) twin]->setToggleState (false, juce::sendNotificationSync);
}
