/*
 * Ties a row of step buttons and a few controls to one pattern at a time. Choosing a pattern
 * changes a parameter; parameterValueChanged hears it and calls setPattern, which drops the old
 * bindings and makes new ones for the same controls. Steps bypass parameters and share their
 * toggle value with a tree property, so a click writes straight into the tree. A separate path,
 * clockTicked to updateMarker, polls the playing position. The mouse handlers let one press and
 * drag paint a run of steps.
 */
#include "ui/views/StepSequencerView.h"
#include "core/ParameterIds.h"
#include "core/QuorvaneAudioProcessor.h"
#include "ui/lookandfeel/ComponentProperties.h"

namespace
{
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

void setUpKnob (juce::Slider& knob, const juce::String& tooltip)
{
    knob.setRange (1.0, 100.0, 1.0);
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 60, 40);
    knob.getProperties().set (ComponentProperties::showMouseOverShape, false);
    knob.setTooltip (tooltip);
}
} // namespace

using namespace ComponentProperties;

StepSequencerView::StepSequencerView (QuorvaneAudioProcessor& p, int t)
    : MessageThreadClock::Client (timerIntervalMs), processor (p), type (t)
{
    for (int i = 0; i < numSteps; ++i)
    {
        auto& step = steps[(size_t) i];
        step = std::make_unique<StepButton> (i);
        step->getProperties().set (btnUpLineOn, false);
        setTrackColourIndex (*step, type);
        addAndMakeVisible (*step);
    }

    onOffButton.setButtonText ("On");
    onOffButton.setClickingTogglesState (true);
    onOffButton.setTooltip ("Step Sequencer On/Off Button");
    setTrackColourIndex (onOffButton, type);
    addAndMakeVisible (onOffButton);

    patternBox.addItemList ({ "Pattern A", "Pattern B", "Pattern C", "Pattern D" }, 1);
    patternBox.setEditableText (false);
    patternBox.setJustificationType (juce::Justification::centredLeft);
    patternBox.getProperties().set (fontSize, 14);
    patternBox.setTooltip (utf8 ("Pattern Select – Provides four different memory slots for creating unique Step Sequencer patterns."));
    setTrackColourIndex (patternBox, type);
    addAndMakeVisible (patternBox);

    sustainButton.setButtonText ("Sustain");
    sustainButton.setClickingTogglesState (true);
    sustainButton.getProperties().set (fontSize, 14);
    sustainButton.setTooltip (utf8 ("Sustain – Holds playback of each activated step until the next activated step."));
    setTrackColourIndex (sustainButton, type);
    addAndMakeVisible (sustainButton);

    setUpKnob (gateSlider, utf8 ("Gate – Determines playback length of each step."));
    setTrackColourIndex (gateSlider, type);
    addAndMakeVisible (gateSlider);
    setUpKnob (swingSlider, utf8 ("Swing – Applies swing to even steps."));
    setTrackColourIndex (swingSlider, type);
    addAndMakeVisible (swingSlider);

    auto& model = processor.getModel();
    patternAttachment = model.createComboBoxAttachment (ParameterIds::pattern (type).toString(), patternBox);
    model.addListener (this);

    // Brings the view to the current values by hand: the pattern first, which creates the
    // bindings, then on/off, which enables or greys the controls and sets the marker.
    parameterValueChanged (model, ParameterIds::pattern (type));
    parameterValueChanged (model, ParameterIds::sequencerOn (type));
    startTicking();
}

StepSequencerView::~StepSequencerView()
{
    // Bindings go first, while the controls and parameters they are registered with still exist.
    buttonAttachments.clear();
    sliderAttachments.clear();
    patternAttachment.reset();
    processor.getModel().removeListener (this);
    stopTicking();
}

void StepSequencerView::setPattern (int pattern)
{
    // The old bindings must go before new ones are made. A new binding sets its control with a
    // notification, and an old one still listening would take that for a user's change and write
    // the new pattern's value into the previous pattern.
    buttonAttachments.clear();
    sliderAttachments.clear();

    auto& model = processor.getModel();
    buttonAttachments.push_back (model.createButtonAttachment (ParameterIds::sequencerOn (type).toString(), onOffButton));
    buttonAttachments.push_back (model.createButtonAttachment (ParameterIds::patternSustain (type, pattern).toString(), sustainButton));
    sliderAttachments.push_back (model.createSliderAttachment (ParameterIds::patternGate (type, pattern).toString(), gateSlider));
    sliderAttachments.push_back (model.createSliderAttachment (ParameterIds::patternSwing (type, pattern).toString(), swingSlider));

    // The tree the model holds now: a program load replaces these nodes.
    const auto patterns = type == 0 ? model.getCgPatterns() : model.getMlPatterns();
    // When no pattern node matches, this is an invalid tree; the searches below then find nothing
    // and each step gets a detached value that reads off.
    const auto patternNode = patterns.getChildWithProperty (StateIds::num(), pattern);

    for (int i = 0; i < numSteps; ++i)
    {
        auto& toggle = steps[(size_t) i]->getToggleStateValue();
        auto stepNode = patternNode.getChildWithProperty (StateIds::num(), i);
        if (stepNode.isValid())
            toggle.referTo (stepNode.getPropertyAsValue (StateIds::isOn(), nullptr));
        else
            toggle.referTo (juce::Value (false)); // no node: never write a stale tree
    }
}

void StepSequencerView::parameterValueChanged (DataModel& model, const juce::Identifier& id)
{
    const auto* raw = model.state.getRawParameterValue (id.toString());
    if (raw == nullptr)
        return;

    if (id == ParameterIds::sequencerOn (type))
    {
        // On/off is the one child left enabled, since it is the control that can switch the
        // sequencer on again.
        enabled = raw->load() > 0.0f;
        for (auto* child : getChildren())
            if (child != &onOffButton)
                child->setEnabled (enabled);
        updateMarker();
    }
    else if (id == ParameterIds::pattern (type))
    {
        // The raw value is a float, so it is rounded and then clamped to a valid pattern index:
        // 1.0 gives 1, and a negative value gives 0.
        setPattern (juce::jlimit (0, ParameterIds::numPatterns - 1, juce::roundToInt (raw->load())));
    }
}

// Both sequencer types follow the first chord generator here; with no generator the answer is step
// 0.
int StepSequencerView::getCurrentStep() const
{
    if ((processor.getNumChordGenerators() == 0))
        return 0;
    const auto position = processor.getChordGenerator (0)->getStepSequencer().getCurrentPosition();
    const auto step = (int) std::floor (position / StepSequencer::stepLength);
    // The remainder of a negative number is negative in C++, so 16 is added and the remainder
    // taken again. Half a step before zero floors to -1, which becomes 15; step 17 becomes 1.
    return ((step % numSteps) + numSteps) % numSteps;
}

void StepSequencerView::clockTicked()
{
    updateMarker();
}

void StepSequencerView::updateMarker()
{
    // Only a moved marker or a changed state repaints: an idle view costs nothing.
    const auto current = enabled ? getCurrentStep() : -1;
    if (current == markerStep)
        return;
    markerStep = current;

    // Compares each button with its wanted state, so a move from step 3 to 4 repaints those two
    // buttons. When disabled, current is -1, which matches no index, and the old marker is
    // cleared.
    for (int i = 0; i < numSteps; ++i)
    {
        auto& step = *steps[(size_t) i];
        const auto marker = i == current;
        if ((bool) step.getProperties().getWithDefault (btnUpLineOn, false) != marker)
        {
            step.getProperties().set (btnUpLineOn, marker);
            step.repaint();
        }
    }
    // Counts marker changes, not the buttons repainted for them.
    ++repaintCount;
}

void StepSequencerView::resized()
{
    // Steps are 26 wide at a pitch of 29, leaving gaps of 3 pixels. The last one starts at 6 + 29
    // * 15 = 441 and ends at 467, level with the right edge of the sustain button.
    for (int i = 0; i < numSteps; ++i)
        steps[(size_t) i]->setBounds (6 + 29 * i, 43, 26, 36);
    onOffButton.setBounds (151, 6, 26, 24);
    patternBox.setBounds (180, 6, 84, 24);
    sustainButton.setBounds (412, 6, 55, 24);
    swingSlider.setBounds (juce::Rectangle<int> (312, 11, 20, 13).expanded (6, 0));
    gateSlider.setBounds (juce::Rectangle<int> (384, 11, 20, 13).expanded (6, 0));
}

// Gives null for the gaps between steps and for anywhere outside the row, so callers must check
// the result.
StepButton* StepSequencerView::stepAt (juce::Point<int> position) const
{
    for (const auto& step : steps)
        if (step->getBounds().contains (position))
            return step.get();
    return nullptr;
}

void StepSequencerView::mouseDown (const juce::MouseEvent& e)
{
    touchedStep = stepAt (e.getPosition());
    if (touchedStep == nullptr)
        return;
    // Read before the click, so it holds the state the step had when pressed; the drag uses it to
    // decide which other steps to flip.
    startState = touchedStep->getToggleState();
    touchedStep->triggerClick();
}

void StepSequencerView::mouseDrag (const juce::MouseEvent& e)
{
    auto* step = stepAt (e.getPosition());
    // Ignoring the step last touched keeps small movements inside it from toggling it repeatedly.
    // Crossing a gap leaves touchedStep as it was.
    if (step == nullptr || step == touchedStep)
        return;

    // A press that began outside the steps takes its starting state from the first step it
    // reaches, so that step is clicked.
    if (touchedStep == nullptr)
        startState = step->getToggleState();
    // Flips just the steps still in the starting state. Pressing an off step and dragging over one
    // off and one on step turns the first on and leaves the second on.
    if (step->getToggleState() == startState)
        step->triggerClick();
    touchedStep = step;
}

void StepSequencerView::mouseUp (const juce::MouseEvent&)
{
    touchedStep = nullptr;
}
