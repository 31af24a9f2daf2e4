#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class Settings;

/** The one preferences page: the global preferences (shared by every
    instance) and this instance's two track colours. Every change takes
    effect at once. */
class GeneralPage : public juce::Component
{
public:
    GeneralPage (Settings& settings, const juce::Value& trackColour0, const juce::Value& trackColour1);

    void resized() override;

    juce::PropertyPanel& getPanel() noexcept { return panel; }

private:
    juce::PropertyPanel panel;

    JUCE_DECLARE_NON_COPYABLE (GeneralPage)
};
