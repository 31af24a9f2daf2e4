/*
 * Parses the fixed ARGB texts once per selector and puts the colours in hue order, which decides
 * each swatch's index.
 */
#include "ui/settings/CustomColourSelector.h"

namespace
{
const juce::StringArray& swatchTexts()
{
    static const juce::StringArray texts { "ffD02211", "ff07AC50", "ffF2CD13", "ff21A8E6", "ff9C12B6", "ffFFF816",
                                           "ff00CCA5", "ffF42657", "ffF66C19", "ff2065D4", "ffE97D0A", "ff6884E6",
                                           "ff98FF33", "ffFC339B", "ffFC3633", "ffBA57EC" };
    return texts;
}
} // namespace

CustomColourSelector::CustomColourSelector()
{
    for (const auto& text : swatchTexts())
        swatchColours.add (juce::Colour::fromString (text));

    // Hue runs from 0 to 1 with red at both ends: ffFC3633 (about 0.003) comes first, ffF42657
    // (about 0.96) last.
    std::stable_sort (swatchColours.begin(), swatchColours.end(),
                      [] (juce::Colour a, juce::Colour b) { return a.getHue() < b.getHue(); });
}
