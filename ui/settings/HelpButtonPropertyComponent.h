#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The "Help" row: opens the user guide page that the set-up installs
    beside the plug-in, as a local file in the default browser. */
class HelpButtonPropertyComponent : public juce::ButtonPropertyComponent
{
public:
    HelpButtonPropertyComponent();

    void buttonClicked() override;
    juce::String getButtonText() const override { return "Open User Guide"; }

    /** The installed guide for a plug-in binary: inside the VST3 bundle's
        Resources, or in "Quorvane Guide" beside a VST2 file. A missing file
        if neither exists. */
    static juce::File findUserGuide (const juce::File& pluginBinary);

    static void showBrowserFailure();

private:
    JUCE_DECLARE_NON_COPYABLE (HelpButtonPropertyComponent)
};
