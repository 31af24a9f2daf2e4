#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QuorvaneAudioProcessor;

namespace CustomMenus
{
class SelectionComponent;

/** The scale grid ("scale0"): five titled columns of seven scales. Made anew
    for each opening, owned by the call-out box. Message thread. */
class ScaleSelectionMenu : public juce::Component
{
public:
    explicit ScaleSelectionMenu (QuorvaneAudioProcessor& processor);
    ~ScaleSelectionMenu() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    const juce::OwnedArray<SelectionComponent>& getCells() const noexcept { return cells; }

private:
    const juce::String parameterId;
    QuorvaneAudioProcessor* processor;
    juce::OwnedArray<SelectionComponent> cells;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScaleSelectionMenu)
};
} // namespace CustomMenus
