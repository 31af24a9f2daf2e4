/*
 * Draws a toggle button as the look-and-feel's background with an SVG icon on top. The constructor
 * parses the icon once; each paint picks a colour from the toggle and press state and swaps it
 * into the drawable.
 */
#include "ui/widgets/EnabledButton.h"
#include "ui/lookandfeel/ComponentProperties.h"
#include "ui/lookandfeel/EmbeddedResources.h"

EnabledButton::EnabledButton()
{
    const auto svg = EmbeddedResources::powerIconSvg();
    if (svg.size > 0)
        icon = juce::Drawable::createFromImageData (svg.data, (size_t) svg.size);
}

void EnabledButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto on = getToggleState();
    getLookAndFeel().drawButtonBackground (g, *this,
                                           findColour (on ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId),
                                           highlighted, down);

    const auto accentId = (int) getProperties().getWithDefault (ComponentProperties::colour,
                                                               (int) juce::TextButton::textColourOnId);
    const auto colour = findColour (down || on ? accentId : (int) juce::TextButton::textColourOffId);

    if (icon == nullptr)
        return;

    // The swap matches the old colour exactly, so iconColour must hold what the drawable was last
    // given, or the icon would keep its old colour.
    icon->replaceColour (iconColour, colour);
    iconColour = colour;
    icon->draw (g, 1.0f, juce::AffineTransform::translation (7.0f, 5.4f));
}
