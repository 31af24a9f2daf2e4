#pragma once

#include "core/DataModel.h"
#include "core/MessageThreadClock.h"
#include "ui/widgets/ButtonAttachment.h"
#include "ui/widgets/ComboBoxAttachment.h"
#include "ui/widgets/CustomComboBox.h"
#include "ui/widgets/EnabledButton.h"
#include "ui/widgets/SliderAttachment.h"
#include "ui/widgets/StepButton.h"
#include "ui/widgets/ValueTextSlider.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <memory>

class QuorvaneAudioProcessor;

/** Edits one engine's step sequencer (type 0 chords "cg", 1 melody "ml"):
    16 steps of the chosen pattern tied to the "isOn" properties of the
    model's "stepsequencer" tree, the pattern chooser, on/off, sustain, gate
    and swing bound to parameters, and a marker under the step being played.

    Message thread only. The marker reads the first chord generator's
    sequencer position, an atomic the audio thread writes; nothing else of
    the audio side is touched. After a program load the main view calls
    setPattern again, because a load replaces the tree's nodes. */
class StepSequencerView : public juce::Component,
                          private MessageThreadClock::Client,
                          private DataModel::Listener
{
public:
    StepSequencerView (QuorvaneAudioProcessor& processor, int type);
    ~StepSequencerView() override;

    /** Binds on/off, sustain, gate, swing and the 16 steps to pattern 0..3. */
    void setPattern (int pattern);

    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    static constexpr int numSteps = 16;
    static constexpr int timerIntervalMs = 50;

    StepButton& getStepButton (int index) { return *steps[(size_t) index]; }
    bool isSequencerEnabled() const noexcept { return enabled; }
    int getRepaintCount() const noexcept { return repaintCount; }

    /** The step the first chord generator plays (0..15). */
    int getCurrentStep() const;

private:
    void clockTicked() override;
    void parameterValueChanged (DataModel&, const juce::Identifier& id) override;
    void updateMarker();
    StepButton* stepAt (juce::Point<int> position) const;

    QuorvaneAudioProcessor& processor;

    std::array<std::unique_ptr<StepButton>, numSteps> steps;
    juce::TextButton sustainButton;
    ValueTextSlider gateSlider, swingSlider;
    EnabledButton onOffButton;
    CustomComboBox patternBox;

    std::vector<std::unique_ptr<ButtonAttachment>> buttonAttachments;
    std::vector<std::unique_ptr<SliderAttachment>> sliderAttachments;
    std::unique_ptr<ComboBoxAttachment> patternAttachment;

    const int type;
    bool enabled = true;

    StepButton* touchedStep = nullptr;
    bool startState = false;

    int markerStep = -1; // shown marker, -1 none
    int repaintCount = 0;

    JUCE_DECLARE_NON_COPYABLE (StepSequencerView)
};
