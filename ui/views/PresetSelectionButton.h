#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The current preset's name in the header; a press opens the preset menu
    (the header listens to its mouse). Message thread. */
class PresetSelectionButton : public juce::TextButton
{
public:
    PresetSelectionButton() = default;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE (PresetSelectionButton)
};
