#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QuorvaneAudioProcessor;

namespace CustomMenus
{
class SelectionComponent;

/** The chord-progression grid ("chordProgression"): six columns whose texts
    follow the current scale. Made anew for each opening, owned by the
    call-out box. Message thread. */
class ChordProgressionSelectionMenu : public juce::Component
{
public:
    explicit ChordProgressionSelectionMenu (QuorvaneAudioProcessor& processor);
    ~ChordProgressionSelectionMenu() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    const juce::OwnedArray<SelectionComponent>& getCells() const noexcept { return cells; }

private:
    const juce::String parameterId;
    QuorvaneAudioProcessor* processor;
    juce::OwnedArray<SelectionComponent> cells;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChordProgressionSelectionMenu)
};
} // namespace CustomMenus
