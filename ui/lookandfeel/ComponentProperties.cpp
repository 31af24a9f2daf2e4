/*
 * Keeps a colour id, not a colour, in a component's properties and looks it up on each request, so
 * the accent follows the look-and-feel in force at that moment.
 */
#include "ui/lookandfeel/ComponentProperties.h"

namespace ComponentProperties
{
const juce::Identifier fontSize { "fontSize" };
const juce::Identifier showMouseOverShape { "showMouseOverShape" };
const juce::Identifier mouseOverShapeCenterX { "mouseOverShape_centerX" };
const juce::Identifier mouseOverShapeCenterY { "mouseOverShape_centerY" };
const juce::Identifier colour { "colour" };
const juce::Identifier btnUpLineOn { "btnUpLineOn" };

namespace
{
bool isTrackIndex (int index)
{
    return index >= 0 && index < (int) trackColourIds.size();
}
} // namespace

void setTrackColourIndex (juce::Component& component, int index)
{
    jassert (isTrackIndex (index));

    // jassert vanishes in release builds; this test is what keeps a bad index out of the array
    // there.
    if (! isTrackIndex (index))
        return;

    component.getProperties().set (colour, trackColourIds[(size_t) index]);
    component.repaint();
}

void setTrackColourIndexOnChildren (juce::Component& component, int index)
{
    jassert (isTrackIndex (index));

    if (! isTrackIndex (index))
        return;

    // The index is checked before the loop, so a bad one asserts once and even when there are no
    // children.
    for (auto* child : component.getChildren())
        setTrackColourIndex (*child, index);
}

juce::Colour getAccentColour (const juce::Component& component)
{
    const auto id = (int) component.getProperties().getWithDefault (colour, (int) juce::TextButton::textColourOnId);
    return component.findColour (id);
}
} // namespace ComponentProperties
