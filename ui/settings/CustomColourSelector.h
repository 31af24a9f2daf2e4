#pragma once

#include "ui/custom/ColourSelector.h"

/** The colour grid of the colour dialog: sixteen fixed track colours,
    sorted by hue. */
class CustomColourSelector : public custom::ColourSelector
{
public:
    CustomColourSelector();

    int getNumSwatches() const override { return swatchColours.size(); }
    juce::Colour getSwatchColour (int index) const override { return swatchColours[index]; }

private:
    juce::Array<juce::Colour> swatchColours;

    JUCE_DECLARE_NON_COPYABLE (CustomColourSelector)
};
