#pragma once

#include "scanner/PluginScanSlaveProcess.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

/** Torvisk, the plug-in's out-of-process scanner: a windowless application
    that serves one scanning plug-in over the child-process channel named on
    its command line. Without a valid "--scan:" argument it sets up no
    channel and idles until the system asks it to quit. */
class TorviskApplication : public juce::JUCEApplication
{
public:
    TorviskApplication() = default;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

private:
    std::unique_ptr<PluginScanSlaveProcess> slave;
};
