/*
 * Paints a button whose caption and icon share one colour, chosen from the toggle and press state;
 * the constructor gives both toggle states the same background. A component property can name
 * another colour id for the on or pressed look.
 */
#include "ui/widgets/PathAboveTextButton.h"
#include "ui/lookandfeel/ComponentProperties.h"

PathAboveTextButton::PathAboveTextButton (const juce::String& buttonText, const juce::Path& iconPath)
{
    icon.setPath (iconPath);
    iconColour = icon.getFill().colour;
    setButtonText (buttonText);
    setColour (juce::TextButton::buttonColourId, juce::Colour (backgroundColour));
    setColour (juce::TextButton::buttonOnColourId, juce::Colour (backgroundColour));
}

void PathAboveTextButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto textColourId = (int) getProperties().getWithDefault (ComponentProperties::colour,
                                                                   (int) juce::TextButton::textColourOnId);
    auto& lf = getLookAndFeel();
    const auto on = getToggleState();
    lf.drawButtonBackground (g, *this,
                             findColour (on ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId),
                             highlighted, down);

    const auto foreground = findColour (down || on ? textColourId : (int) juce::TextButton::textColourOffId);
    const auto font = lf.getTextButtonFont (*this, getHeight());
    g.setColour (foreground);
    g.setFont (font);

    const auto w = getWidth(), h = getHeight();
    const auto inset = juce::jmin (2, (int) font.getHeight());
    // At a height of 31 the text starts at 31 / 2 + 1 = 16 and gets the remaining 15 pixels.
    g.drawText (getButtonText(), inset, h / 2 + 1, w - 2 * inset, h - (h / 2 + 1),
                juce::Justification::centred, false);

    if (iconColour != foreground)
    {
        iconColour = foreground;
        icon.setFill (foreground);
    }

    const auto pathBounds = icon.getPath().getBounds();
    // The target has the path's own size, so stretching keeps the scale and the path just moves:
    // one spanning y 6 to 18 is drawn from 4 to 16.
    icon.drawWithin (g, pathBounds.translated (0.0f, -2.0f), juce::RectanglePlacement::stretchToFit, 1.0f);
}
