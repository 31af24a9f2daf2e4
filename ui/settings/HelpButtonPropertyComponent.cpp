/*
 * Looks for the guide relative to the running plug-in binary and opens it in the browser; a
 * missing guide and a failed launch end in the same message box.
 */
#include "ui/settings/HelpButtonPropertyComponent.h"

HelpButtonPropertyComponent::HelpButtonPropertyComponent()
    : juce::ButtonPropertyComponent ("Help", false)
{
    // The button text comes from a virtual method, so it is set here, once this class's override
    // is in place.
    refresh();
}

juce::File HelpButtonPropertyComponent::findUserGuide (const juce::File& pluginBinary)
{
    // For X.vst3/Contents/x86_64-win/X.vst3 the first candidate is
    // X.vst3/Contents/Resources/guide/index.html.
    const auto folder = pluginBinary.getParentDirectory();
    for (const auto& candidate : { folder.getSiblingFile ("Resources").getChildFile ("guide/index.html"),
                                   folder.getChildFile ("Quorvane Guide/index.html") })
        if (candidate.existsAsFile())
            return candidate;
    // An empty File, for which existsAsFile() is false.
    return {};
}

void HelpButtonPropertyComponent::buttonClicked()
{
    const auto binary = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const auto guide = findUserGuide (binary);

    if (! guide.existsAsFile() || ! juce::URL (guide).launchInDefaultBrowser())
        showBrowserFailure();
}

void HelpButtonPropertyComponent::showBrowserFailure()
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, "Quorvane",
                                            "Could not launch your default browser to open the Quorvane user guide.",
                                            "Ok");
}
