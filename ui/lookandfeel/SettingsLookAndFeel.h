#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The framework's V3 look, changed only to draw in the embedded typeface.
    Message thread only. */
class SettingsLookAndFeel : public juce::LookAndFeel_V3
{
public:
    SettingsLookAndFeel();
    ~SettingsLookAndFeel() override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

private:
    juce::Typeface::Ptr typeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsLookAndFeel)
};
