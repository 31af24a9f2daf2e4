#pragma once

#include "ui/widgets/ButtonAttachment.h"
#include "ui/widgets/ComboBoxAttachment.h"
#include "ui/widgets/CustomComboBox.h"
#include "ui/widgets/CustomComboBoxAttachment.h"
#include "ui/widgets/PathAboveTextButton.h"
#include "ui/widgets/SliderAttachment.h"
#include "ui/widgets/ValueTextSlider.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class ChordEditorView;
class QuorvaneAudioProcessor;

/** The MIDI-effect controls of one engine: mode 0 the chord generator
    (strum, repeat, chord group, ...), mode 1 the melody lock (arpeggio
    algorithm, chord, range, rate, inversions, ...). The panel builds and lays
    out its controls; the main view binds them to the current group through
    the five attachment arrays, which this panel clears before its controls
    go. In mode 0 the "Editor" toggle swaps the panel for the chord editor.
    Message thread only. */
class FxChainComponent : public juce::Component,
                         private juce::Button::Listener
{
public:
    FxChainComponent (ChordEditorView& chordEditor, QuorvaneAudioProcessor& processor, int mode);
    ~FxChainComponent() override;

    void resized() override;

    /** Mode 0: hides every control but Editor and Hold and shows the chord
        editor, or the reverse. Mode 1: does nothing. */
    void setChordEditorShown (bool shown);

    /** Offers the arpeggio choices of a displayed preset: 5 (note repeat on
        the white keys) "Off" and "Note Repeat" only, 0..4 the twelve
        patterns. Item ids stay those of the parameter's values + 1. */
    void showArpPreset (int preset);

    int getMode() const noexcept { return mode; }

    ChordEditorView& chordEditor;
    QuorvaneAudioProcessor& processor;

private:
    const juce::uint8 mode;
    juce::DrawableImage background;

public:
    CustomComboBox velocityBox, arpTypeBox, arpChordBox, arpRangeBox, chordGroupBox;
    ValueTextSlider velocityPeakSlider, velocityRangeSlider;
    PathAboveTextButton editorButton, holdButton;
    CustomComboBox arpRateBox, repeatBox;
    ValueTextSlider gateSlider;
    CustomComboBox strumModeBox, strumRateBox, octaveBox, stackBox;

    // Filled and cleared by the main view.
    juce::OwnedArray<ButtonAttachment> buttonAttachments;
    juce::OwnedArray<ComboBoxAttachment> comboBoxAttachments;
    juce::OwnedArray<SliderAttachment> velocitySliderAttachments;
    juce::OwnedArray<CustomComboBoxAttachment> arpComboBoxAttachments;
    juce::OwnedArray<SliderAttachment> gateSliderAttachments;

private:
    void buttonClicked (juce::Button* button) override;
    void buttonStateChanged (juce::Button*) override {}

    void fillArpChordAndRange();

    JUCE_DECLARE_NON_COPYABLE (FxChainComponent)
};
