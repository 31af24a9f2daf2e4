#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

/** The on/off switch of a step sequencer view: the power icon, no text,
    in the accent colour while on or held down. Message thread. */
class EnabledButton : public juce::TextButton
{
public:
    EnabledButton();

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    juce::Colour getIconColour() const noexcept { return iconColour; }

private:
    std::unique_ptr<juce::Drawable> icon;
    juce::Colour iconColour { 0xff000000 };

    JUCE_DECLARE_NON_COPYABLE (EnabledButton)
};
