/*
 * Builds the effect controls of one engine and switches them between their states. The constructor
 * fills the boxes for both modes, then hides those the chosen mode does not use, and resized()
 * places the rest at fixed coordinates. Combo box items carry an id one above their position in
 * the name list, and that numbering has to survive every refill. In chord mode a click on the
 * Editor button goes through buttonClicked() to setChordEditorShown(), which hides the panel's
 * controls and shows the chord editor. In melody mode showArpPreset() rebuilds the arpeggio boxes
 * to suit the displayed preset.
 */
#include "ui/views/FxChainComponent.h"
#include "core/LogFile.h"
#include "core/QuorvaneAudioProcessor.h"
#include "engine/VelocityPatternProcessor.h"
#include "engine/theory/ChordGroupTable.h"
#include "engine/theory/NameLists.h"
#include "ui/lookandfeel/ComponentProperties.h"
#include "ui/lookandfeel/EmbeddedResources.h"
#include "ui/views/ChordEditorView.h"

namespace
{
// The tooltips hold en dashes and curly quotes; juce::String expects plain ASCII from a bare char
// pointer, so such text has to be decoded as UTF-8.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

const juce::StringArray& rateNames()
{
    // The order fixes the item ids. The rate boxes add these from id 1, so "1/4" is 3 there, while
    // repeatBox has "Off" at 1 and adds them from 2, making "1/4" 4. An entry inserted in the
    // middle would shift all later ids.
    static const juce::StringArray names { "1/2", "1/4D", "1/4", "1/8D", "1/8", "1/8T", "1/16", "1/16T", "1/32", "1/32T", "1/64" };
    return names;
}

const juce::StringArray& arpRangeNames()
{
    static const juce::StringArray names { "1 Oct", "2 Oct", "3 Oct" };
    return names;
}

// An empty name leaves a gap but does not renumber: callers derive the id from the index, so the
// entries after it keep theirs. ComboBox does not accept empty item text.
void addNonEmpty (juce::ComboBox& box, const juce::String& name, int id)
{
    if (name.isNotEmpty())
        box.addItem (name, id);
}

void setUpRotary (juce::Slider& slider, double minimum, double maximum)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setRange (minimum, maximum, 1.0);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 60, 40);
}

juce::Path loadHoldIcon()
{
    return EmbeddedResources::loadPath (EmbeddedResources::holdIconPathData());
}
} // namespace

FxChainComponent::FxChainComponent (ChordEditorView& editorView, QuorvaneAudioProcessor& p, int m)
    : chordEditor (editorView),
      processor (p),
      mode ((juce::uint8) m),
      editorButton (m == 0 ? "Editor" : "Inversions",
                    m == 0 ? EmbeddedResources::createEditorIconPath() : EmbeddedResources::createInversionsIconPath()),
      holdButton ("Hold", loadHoldIcon())
{
    LogFile::getInstance();
    juce::Logger::writeToLog (juce::String ("FxChain Init ") + (mode == 0 ? "chords" : "melody"));

    // Children added later lie in front, so the background has to come first or it would cover the
    // controls.
    for (auto* child : std::initializer_list<juce::Component*> {
             &background, &velocityBox, &velocityPeakSlider, &velocityRangeSlider,
             &arpTypeBox, &arpChordBox, &arpRangeBox, &chordGroupBox, &editorButton, &holdButton,
             &arpRateBox, &repeatBox, &gateSlider, &strumModeBox, &strumRateBox, &octaveBox, &stackBox })
        addAndMakeVisible (child);

    octaveBox.setComponentID ("octave");
    // ComboBox reserves id 0 for "nothing selected", so the octaves are shifted to start at 1: -2
    // gets id 1, 0 gets 3 and 8 gets 11.
    for (int octave = -2; octave <= 8; ++octave)
        octaveBox.addItem (TRANS (juce::String (octave)), octave + 3);

    arpTypeBox.setComponentID ("arpType");
    const auto& patterns = getArpPatternNames();
    for (int i = 0; i < patterns.size(); ++i)
        addNonEmpty (arpTypeBox, patterns[i], i + 1);

    arpChordBox.setComponentID ("arpChord");
    // The dash is what the box shows while showArpPreset (5) keeps it empty.
    arpChordBox.setTextWhenNothingSelected ("-");
    arpRangeBox.setComponentID ("arpRange");
    arpRangeBox.setTextWhenNothingSelected ("-");
    fillArpChordAndRange();

    velocityBox.setComponentID ("velocity");
    velocityBox.addItemList ({ "Off", "Afrobeat", "Breakbeat (hip hop / trap)", "Dancehall", "House (EDM)",
                               "Reggaeton (Moombahton)", "Up", "Up 1/2", "Up 1/4", "Up/Down", "Down",
                               "Down 1/2", "Down 1/4", "Down/Up" },
                             1);

    setUpRotary (gateSlider, 1.0, 100.0);
    gateSlider.setTextValueSuffix (" %");
    setUpRotary (velocityPeakSlider, 0.0, 127.0);
    // The range has to be set first, because setValue() clips to it: within a slider's default
    // range of 0 to 10, this 100 would end up as 10.
    velocityPeakSlider.setValue (100.0, juce::dontSendNotification);
    setUpRotary (velocityRangeSlider, 0.0, 15.0);
    velocityRangeSlider.setValue (getDefaultVelocityRange (1), juce::dontSendNotification);

    repeatBox.setComponentID ("repeat");
    repeatBox.addItem ("Off", 1);
    repeatBox.addItemList (rateNames(), 2);

    stackBox.setComponentID ("stack");
    stackBox.addItemList ({ "Off", "1", "2", "1&2" }, 1);

    chordGroupBox.setComponentID ("chordT");
    chordGroupBox.addItemList (getChordGroupNames(), 1);
    chordGroupBox.setJustificationType (juce::Justification::centredLeft);

    holdButton.setComponentID ("hold");

    for (auto* box : { &arpRateBox, &strumModeBox, &strumRateBox })
    {
        box->setJustificationType (juce::Justification::centredLeft);
        box->setTextWhenNothingSelected ({});
        box->setTextWhenNoChoicesAvailable ("(no choices)");
    }
    arpRateBox.setComponentID ("arpRate");
    arpRateBox.addItemList (rateNames(), 1);
    strumModeBox.setComponentID ("strumT");
    strumModeBox.addItemList ({ "Off", "Up", "Down", "Alternate", "Random" }, 1);
    strumRateBox.setComponentID ("strumRate");
    strumRateBox.addItemList (rateNames(), 1);

    for (auto* child : getChildren())
        if (auto* box = dynamic_cast<juce::ComboBox*> (child))
            box->setEditableText (false);

    if (mode == 0)
    {
        const auto png = EmbeddedResources::fxChainBackgroundChordPng();
        background.setImage (juce::ImageCache::getFromMemory (png.data, png.size));
        // Continues the ids of rateNames(), whose eleven entries took 1 to 11, so "1/64T" is 12
        // and "1/256" is 15. A longer rateNames() would collide with these.
        strumRateBox.addItemList ({ "1/64T", "1/128", "1/128T", "1/256" }, 12);
        for (auto* hidden : { &arpRateBox, &arpTypeBox, &arpChordBox, &arpRangeBox })
            hidden->setVisible (false);
        // Only chord mode listens to this button. In melody mode the same button is the Inversions
        // toggle, and its clicks never reach buttonClicked().
        editorButton.addListener (this);

        chordGroupBox.setTooltip ("Organizes chords into groupings that work well with each other.  Defines Step and Octave parameter values within Chord Editor.");
        repeatBox.setTooltip ("Determines the rate at which selected chords are replayed.");
        strumModeBox.setTooltip (utf8 ("Strum Direction – Spaces out tones of each selected chord, so they do not occur at the same time."));
        strumRateBox.setTooltip (utf8 ("Strum Rate – Controls the time in between each note of the strum."));
        stackBox.setTooltip (utf8 ("Stack – Duplicates specified chords in higher octaves."));
        holdButton.setTooltip (utf8 ("Hold – Sustains selections after they are deselected.  Selections are ended by a different selection, the end of a bar or stopping playback within your DAW.  When DAW playback is stopped, reselections end the active selection."));
        octaveBox.setTooltip (utf8 ("Octave – Defines the octave of Chord Generator output."));
        editorButton.setTooltip (utf8 ("Editor – Switch to Chord Editor Window for customization of individual chords on a step by step basis."));
        gateSlider.setTooltip ("Determines how long each chord repetition sustains for.");
    }
    else
    {
        const auto png = EmbeddedResources::fxChainBackgroundMelodyPng();
        background.setImage (juce::ImageCache::getFromMemory (png.data, png.size));
        for (auto* hidden : { &strumModeBox, &strumRateBox, &chordGroupBox, &repeatBox })
            hidden->setVisible (false);

        arpRateBox.setTooltip (utf8 ("Arp Rate – Determines the rate of arpeggio.  Also applied to Note Repeat on Scale Tones."));
        stackBox.setTooltip (utf8 ("Stack – Duplicates specified tones in higher octaves."));
        holdButton.setTooltip ("When engaged, Smart Scale/Multi Arp selections will continue after keys are deselected. Playback of tones will stop with the selection of the same key, a different key, or the end of the loop.");
        octaveBox.setTooltip (utf8 ("Octave – Defines the octave of Smart Scale / Multi Arp output."));
        editorButton.setTooltip (utf8 ("Inversions – When selected, all Smart Scale / Multi Arp tones are confined to an octave in “Chord Tones” and “Dynamic Scale” mappings."));
        gateSlider.setTooltip (utf8 ("Arp Gate – Determines how long Arpeggio tones sustain for.  Also applied to Note Repeat on Scale Tones. "));
        arpTypeBox.setTooltip (utf8 ("Arp Algorithm – Determines the direction of arpeggio actively displayed in effects chain.  Note repeat can also be applied to scale tones by right clicking on any white key. "));
        arpChordBox.setTooltip (utf8 ("Arp Chord – Defines how many chord tones will be present in the arpeggio."));
        arpRangeBox.setTooltip (utf8 ("Arp Range – Defines how many octaves the arpeggio will span."));
    }

    velocityPeakSlider.setTooltip (utf8 ("Velocity Peak – Defines the maximum velocity."));
    velocityRangeSlider.setTooltip (utf8 ("Velocity Range – Defines the range between different velocity steps."));
    velocityBox.setTooltip (utf8 ("Velocity Pattern – Defines a pattern of how velocities are distributed within a bar."));

    // The button flips its own state before it reports the click, so buttonClicked() already reads
    // the new state.
    editorButton.setClickingTogglesState (true);
    holdButton.setClickingTogglesState (true);

    for (auto* child : getChildren())
        if (dynamic_cast<juce::Slider*> (child) != nullptr || dynamic_cast<CustomComboBox*> (child) != nullptr)
            child->getProperties().set (ComponentProperties::fontSize, 13);
    editorButton.getProperties().set (ComponentProperties::fontSize, mode == 0 ? 13 : 12);
    holdButton.getProperties().set (ComponentProperties::fontSize, 13);

    // This runs resized(), which scales the background from its image's size, so the image has to
    // be set before this point.
    setSize (600, 400);
    setBufferedToImage (true);
}

FxChainComponent::~FxChainComponent()
{
    // The arrays are declared after the controls and would be destroyed before them anyway;
    // clearing them here keeps that order even if the members are rearranged.
    buttonAttachments.clear();
    comboBoxAttachments.clear();
    velocitySliderAttachments.clear();
    arpComboBoxAttachments.clear();
    gateSliderAttachments.clear();
    // Harmless in melody mode, where the listener was never added.
    editorButton.removeListener (this);
}

// Used by the constructor and again by showArpPreset(). Clearing first avoids duplicate ids, but
// it also drops the selection, and nothing here selects an item again.
void FxChainComponent::fillArpChordAndRange()
{
    arpChordBox.clear (juce::sendNotificationAsync);
    const auto& sizes = getChordSizeNames();
    for (int i = 0; i < sizes.size(); ++i)
        addNonEmpty (arpChordBox, sizes[i], i + 1);

    arpRangeBox.clear (juce::sendNotificationAsync);
    for (int i = 0; i < arpRangeNames().size(); ++i)
        addNonEmpty (arpRangeBox, arpRangeNames()[i], i + 1);
}

void FxChainComponent::resized()
{
    background.setBounds (0, 0, 401, 108);
    background.setTransformToFit ({ 0.0f, 0.0f, 401.0f, 108.0f }, juce::RectanglePlacement::stretchToFit);

    editorButton.setBounds (406, 0, 61, 52);
    holdButton.setBounds (406, 56, 61, 52);
    octaveBox.setBounds (4, 77, 59, 31);
    stackBox.setBounds (70, 77, 59, 31);
    velocityRangeSlider.setBounds (339, 77, mode == 0 ? 58 : 59, 31);

    // The two modes share the same slots on the background, with widths differing by a few pixels.
    // The controls of the other mode get no bounds here: they stay empty as well as hidden.
    if (mode == 0)
    {
        chordGroupBox.setBounds (4, 21, 125, 31);
        strumModeBox.setBounds (140, 21, 58, 31);
        strumRateBox.setBounds (205, 21, 58, 31);
        repeatBox.setBounds (274, 21, 58, 31);
        gateSlider.setBounds (339, 21, 58, 31);
        velocityBox.setBounds (140, 77, 127, 31);
        velocityPeakSlider.setBounds (274, 77, 58, 31);
    }
    else
    {
        arpTypeBox.setBounds (4, 21, 130, 31);
        arpChordBox.setBounds (141, 21, 59, 31);
        arpRateBox.setBounds (207, 21, 59, 31);
        arpRangeBox.setBounds (273, 21, 59, 31);
        gateSlider.setBounds (339, 21, 59, 31);
        velocityBox.setBounds (141, 77, 125, 31);
        velocityPeakSlider.setBounds (273, 77, 59, 31);
    }
}

void FxChainComponent::buttonClicked (juce::Button* button)
{
    if (button == &editorButton)
        setChordEditorShown (editorButton.getToggleState());
}

void FxChainComponent::setChordEditorShown (bool shown)
{
    if (mode != 0)
        return;

    // Keeps the button in step when the call does not come from a click. Without a notification
    // the change does not come back through buttonClicked().
    editorButton.setToggleState (shown, juce::dontSendNotification);
    // Covers the background too, so hiding and showing both pass over the whole panel; the
    // exceptions are put right below.
    for (auto* child : getChildren())
        child->setVisible (! shown);
    // The melody controls belong to the other mode and stay hidden.
    for (auto* melodyOnly : { &arpRateBox, &arpTypeBox, &arpChordBox, &arpRangeBox })
        melodyOnly->setVisible (false);
    // The loop has just hidden these when the editor is shown. Without the Editor button there
    // would be no way back to the panel.
    editorButton.setVisible (true);
    holdButton.setVisible (true);
    chordEditor.setVisible (shown);
}

// The three boxes are emptied first, so they are left without a selection and the caller has to
// select the current values again. Any preset other than 5 takes the second path.
void FxChainComponent::showArpPreset (int preset)
{
    arpTypeBox.clear (juce::sendNotificationAsync);
    arpChordBox.clear (juce::sendNotificationAsync);
    arpRangeBox.clear (juce::sendNotificationAsync);

    if (preset == 5)
    {
        // Ids follow the pattern index, not the place in this short list: the second entry is
        // pattern 13 and so keeps id 14, the same as in the full list built by the constructor.
        addNonEmpty (arpTypeBox, getArpPatternName (0), 1);
        addNonEmpty (arpTypeBox, getArpPatternName (13), 14);
        arpChordBox.setEnabled (false);
        arpRangeBox.setEnabled (false);
        return;
    }

    // Patterns 1 to 12 get ids 2 to 13. Pattern 0, id 1, is not offered here, so selecting id 1
    // finds no item.
    for (int i = 1; i <= 12; ++i)
        addNonEmpty (arpTypeBox, getArpPatternName (i), i + 1);
    // Undoes the disabling done for preset 5, which returned before refilling these two boxes.
    arpChordBox.setEnabled (true);
    arpRangeBox.setEnabled (true);
    fillArpChordAndRange();
}
