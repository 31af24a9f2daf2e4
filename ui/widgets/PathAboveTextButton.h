#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A toggle-style text button of the effect chains: the text in the lower
    half, the icon above it where the icon path's own bounds place it (raised
    by 2 pixels), filled in the text's colour. Message thread. */
class PathAboveTextButton : public juce::TextButton
{
public:
    PathAboveTextButton (const juce::String& buttonText, const juce::Path& iconPath);

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    juce::Colour getIconColour() const { return iconColour; }

    static constexpr juce::uint32 backgroundColour = 0xff211f21;

private:
    juce::DrawablePath icon;
    juce::Colour iconColour;

    JUCE_DECLARE_NON_COPYABLE (PathAboveTextButton)
};
