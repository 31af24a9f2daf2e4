#pragma once

#include "ui/lookandfeel/DefaultLookAndFeel.h"
#include <juce_gui_extra/juce_gui_extra.h>
#include <array>

class DataModel;
class Settings;

/** The preferences view, content of the header's preferences window: one
    page "General". It edits the process-wide settings and the track colours
    of the one instance whose model it was given. Message thread. */
class SettingsView : public juce::PreferencesPanel
{
public:
    SettingsView (Settings& settings, DataModel& model);
    ~SettingsView() override;

    void paint (juce::Graphics& g) override;
    juce::Component* createComponentForPage (const juce::String& pageName) override;

    static const char* const generalPageName;

private:
    Settings& settings;
    DataModel& model;
    std::array<juce::Value, 2> trackColourValues;
    DefaultLookAndFeel lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE (SettingsView)
};
