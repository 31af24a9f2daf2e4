/*
 * Tries to open the scan channel at start-up and, if that works, holds on to the worker whose
 * callbacks do the scanning.
 */
#include "scanner/TorviskApplication.h"

#include "core/ScanProtocol.h"

const juce::String TorviskApplication::getApplicationName()
{
    return "Torvisk";
}

const juce::String TorviskApplication::getApplicationVersion()
{
    return "1.0.0";
}

bool TorviskApplication::moreThanOneInstanceAllowed()
{
    // One Torvisk per scanning plug-in, and several hosts may scan at once.
    return true;
}

void TorviskApplication::initialise (const juce::String& commandLine)
{
    auto process = std::make_unique<PluginScanSlaveProcess>();

    // On failure the local pointer destroys the worker on return and slave stays null.
    if (process->initialiseFromCommandLine (commandLine, ScanProtocol::channelId, ScanProtocol::channelTimeoutMs))
        slave = std::move (process);
}

void TorviskApplication::shutdown() {}

void TorviskApplication::anotherInstanceStarted (const juce::String&) {}

void TorviskApplication::systemRequestedQuit()
{
    quit();
}
