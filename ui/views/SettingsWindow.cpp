/*
 * Wraps a newly made settings view, which the window owns and takes its size from. Closing hides
 * the window, so the view lives until destruction.
 */
#include "ui/views/SettingsWindow.h"
#include "ui/settings/SettingsView.h"

SettingsWindow::SettingsWindow (Settings& settings, DataModel& model)
    : juce::DocumentWindow ("Quorvane Preferences", juce::Colour (0xff000000), juce::DocumentWindow::closeButton, true)
{
    setContentOwned (new SettingsView (settings, model), true);
    setUsingNativeTitleBar (true);
    setAlwaysOnTop (true);
}

SettingsWindow::~SettingsWindow()
{
    clearContentComponent();
}

void SettingsWindow::closeButtonPressed()
{
    setVisible (false);
}
