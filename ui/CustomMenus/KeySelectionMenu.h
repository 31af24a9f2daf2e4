#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QuorvaneAudioProcessor;

namespace CustomMenus
{
class SelectionComponent;

/** The key grid ("key0"): twelve cells laid out as one piano octave. Made
    anew for each opening, owned by the call-out box. Message thread. */
class KeySelectionMenu : public juce::Component
{
public:
    explicit KeySelectionMenu (QuorvaneAudioProcessor& processor);
    ~KeySelectionMenu() override;

    void resized() override;

    const juce::OwnedArray<SelectionComponent>& getCells() const noexcept { return cells; }

private:
    const juce::String parameterId;
    QuorvaneAudioProcessor* processor;
    juce::OwnedArray<SelectionComponent> cells;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeySelectionMenu)
};
} // namespace CustomMenus
