#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

/** The header's switch of the whole generator ("quorvaneOn"): the power
    icon in the accent colour while on or held down; its text "On" is never
    drawn. Message thread. */
class PowerButton : public juce::TextButton
{
public:
    PowerButton();
    ~PowerButton() override;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    juce::Colour getIconColour() const noexcept { return iconColour; }

private:
    std::unique_ptr<juce::Drawable> icon;
    juce::Colour iconColour { 0xff000000 }; // the colour the icon's art has now

    JUCE_DECLARE_NON_COPYABLE (PowerButton)
};
