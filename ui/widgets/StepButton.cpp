/*
 * Paints a step as a framed, numbered box at the top and a marker strip at the bottom edge. Toggle
 * state, enablement and two component properties, read at each paint, choose the colours.
 */
#include "ui/widgets/StepButton.h"
#include "ui/lookandfeel/ComponentProperties.h"

StepButton::StepButton (int index)
    : juce::Button ({}), stepIndex (index)
{
    setButtonText (juce::String (index + 1));
    setClickingTogglesState (true);
    setInterceptsMouseClicks (false, false);
}

void StepButton::paintButton (juce::Graphics& g, bool, bool)
{
    const auto w = getWidth(), h = getHeight();
    const auto box = juce::Rectangle<int> (0, 0, w, juce::jmin (h, boxHeight));
    // The box takes its height first: at height 40 the marker gets 4 pixels from y = 36, at 28 it
    // gets 2, and at 26 or less none.
    const auto m = juce::jmin (h - box.getHeight(), markerHeight);
    const auto marker = juce::Rectangle<int> (0, h - m, w, m);

    // The property holds a colour id to look up, not a colour value.
    const auto accentId = (int) getProperties().getWithDefault (ComponentProperties::colour,
                                                               (int) juce::TextButton::textColourOnId);
    const auto accent = findColour (accentId);
    const auto active = isEnabled() && (getParentComponent() == nullptr || getParentComponent()->isEnabled());
    const auto on = getToggleState();

    const auto frame = on ? (active ? accent : juce::Colour (inactiveFrameColour)) : juce::Colour (offFrameColour);
    g.setColour (frame);
    g.fillRect (box);
    g.setColour (juce::Colour (fillColour));
    g.fillRect (box.getX() + 1, box.getY() + 1, juce::jmax (0, box.getWidth() - 2), juce::jmax (0, box.getHeight() - 2));

    // Marks the first step of each group of four: indices 0, 4 and 8, shown as 1, 5 and 9.
    if (stepIndex % 4 == 0)
    {
        juce::Path corner;
        corner.addTriangle (0.0f, 0.0f, 8.0f, 0.0f, 0.0f, 8.0f);
        g.setColour (frame);
        g.fillPath (corner);
    }

    g.setColour (on && active ? accent : juce::Colour (inactiveFrameColour));
    g.setFont (12.0f);
    g.drawText (getButtonText(), box, juce::Justification::centred, false);

    // Independent of the toggle state, so an off step can still show a lit marker.
    const auto markerOn = (bool) getProperties().getWithDefault (ComponentProperties::btnUpLineOn, false);
    g.setColour (markerOn ? accent : juce::Colour (idleMarkerColour));
    g.fillRect (marker);
}
