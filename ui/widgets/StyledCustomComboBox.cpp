/*
 * Paints the frame colour over the whole area, then the fill one pixel further in, so that the rim
 * remains as the frame.
 */
#include "ui/widgets/StyledCustomComboBox.h"
#include "ui/lookandfeel/ComponentProperties.h"

StyledCustomComboBox::StyledCustomComboBox()
{
    getProperties().set (ComponentProperties::mouseOverShapeCenterX, 6);
    getProperties().set (ComponentProperties::mouseOverShapeCenterY, 6);
}

void StyledCustomComboBox::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    g.setColour (juce::Colour (frameColour));
    g.fillRect (bounds);

    const auto inner = juce::Rectangle<int> (1, 1, juce::jmax (0, bounds.getWidth() - 2), juce::jmax (0, bounds.getHeight() - 2));
    g.setColour (juce::Colour (fillColour));
    g.fillRect (inner);

    // Comes last, since the opaque fills would cover anything drawn earlier.
    CustomComboBox::paint (g);
}
