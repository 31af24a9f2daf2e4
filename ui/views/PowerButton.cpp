/*
 * Draws a toggle as a look-and-feel button background with a tinted icon on top. The constructor
 * loads the embedded SVG once, and each paint recolours that same drawable in place; without an
 * icon the background still appears.
 */
#include "ui/views/PowerButton.h"
#include "ui/lookandfeel/ComponentProperties.h"
#include "ui/lookandfeel/EmbeddedResources.h"

PowerButton::PowerButton()
{
    const auto svg = EmbeddedResources::powerIconSvg();
    if (svg.size > 0)
        icon = juce::Drawable::createFromImageData (svg.data, (size_t) svg.size);

    setButtonText ("On");
    setClickingTogglesState (true);
    setTooltip ("Turn Off to bypass MIDI effects");
}

PowerButton::~PowerButton() = default;

void PowerButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto on = getToggleState();
    getLookAndFeel().drawButtonBackground (g, *this,
                                           findColour (on ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId),
                                           highlighted, down);

    const auto colour = down || on ? ComponentProperties::getAccentColour (*this)
                                   : findColour (juce::TextButton::textColourOffId);
    if (icon == nullptr)
        return;

    // replaceColour matches just the colour it is given, so the last tint has to be remembered: if
    // it were not stored, the next switch between off and accent would find nothing to replace.
    icon->replaceColour (iconColour, colour);
    iconColour = colour;
    icon->draw (g, 1.0f, juce::AffineTransform::scale (18.0f / 13.0f).translated (9.9f, 8.2f));
}
