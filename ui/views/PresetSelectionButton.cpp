/*
 * Draws the button's text centred on one line, without background, hover or pressed look.
 */
#include "ui/views/PresetSelectionButton.h"

void PresetSelectionButton::paintButton (juce::Graphics& g, bool, bool)
{
    g.setColour (juce::Colour (0xffcccccc));
    g.setFont (16.0f);
    g.drawFittedText (getButtonText(), getLocalBounds(), juce::Justification::centred, 1, 1.0f);
}
