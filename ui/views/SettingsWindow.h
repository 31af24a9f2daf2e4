#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class DataModel;
class Settings;

/** The "Quorvane Preferences" window over a `SettingsView`. Owned by the
    header, one per header; closing it only hides it, the next click on the
    logo shows it again. Message thread. */
class SettingsWindow : public juce::DocumentWindow
{
public:
    SettingsWindow (Settings& settings, DataModel& model);
    ~SettingsWindow() override;

    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsWindow)
};
