#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** One step of a step sequencer view. It toggles on click but takes no mouse
    events itself: the view presses and paints across the row. Its toggle
    state refers to the step's "isOn" in the model's tree. Message thread. */
class StepButton : public juce::Button
{
public:
    explicit StepButton (int stepIndex);

    int getStepIndex() const noexcept { return stepIndex; }

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    static constexpr juce::uint32 offFrameColour = 0xff484848;
    static constexpr juce::uint32 inactiveFrameColour = 0xffc4c4c4;
    static constexpr juce::uint32 fillColour = 0xff2e272e;
    static constexpr juce::uint32 idleMarkerColour = 0xff393939;
    static constexpr int boxHeight = 26;
    static constexpr int markerHeight = 4;

private:
    const int stepIndex;

    JUCE_DECLARE_NON_COPYABLE (StepButton)
};
