/*
 * Loads the embedded typeface once on construction and returns that instance for each font asked
 * for.
 */
#include "ui/lookandfeel/SettingsLookAndFeel.h"

#include "ui/lookandfeel/LookAndFeelDrawing.h"

SettingsLookAndFeel::SettingsLookAndFeel()
    : typeface (LookAndFeelDrawing::createUiTypeface())
{
}

SettingsLookAndFeel::~SettingsLookAndFeel() = default;

juce::Typeface::Ptr SettingsLookAndFeel::getTypefaceForFont (const juce::Font&)
{
    return typeface;
}
