#include "core/ChildProcessPluginScanner.h"

#include "core/LogFile.h"
#include "core/PluginScanner.h"

ChildProcessPluginScanner::ChildProcessPluginScanner (juce::File scannerExecutable, int timeLimitMs)
    : executable (std::move (scannerExecutable)),
      fileTimeLimitMs (timeLimitMs)
{
}

ChildProcessPluginScanner::~ChildProcessPluginScanner() = default;

bool ChildProcessPluginScanner::findPluginTypesFor (juce::AudioPluginFormat& format,
                                                    juce::OwnedArray<juce::PluginDescription>& result,
                                                    const juce::String& fileOrIdentifier)
{
    if (master != nullptr && master->hasLostConnection())
        master.reset();

    if (master == nullptr)
        master = std::make_unique<PluginScanMasterProcess> (executable, fileTimeLimitMs);

    const auto requestId = juce::Random().nextInt();

    if (! master->ensureScannerRunning())
    {
        LogFile::getInstance();
        juce::Logger::writeToLog ("Fall back to main process for scanning");
        format.findAllTypesForFile (result, fileOrIdentifier);
        PluginScanner::keepOnlyInstruments (result);
        return true;
    }

    auto outcome = scanOnce (format, result, fileOrIdentifier, requestId);

    // Torvisk died on this file: a new one gets the same request once more.
    if (outcome == Outcome::failed && master->hasLostConnection())
    {
        master.reset();
        master = std::make_unique<PluginScanMasterProcess> (executable, fileTimeLimitMs);
        outcome = master->ensureScannerRunning() ? scanOnce (format, result, fileOrIdentifier, requestId)
                                                 : Outcome::failed;
    }

    // A hung plug-in keeps Torvisk busy for good: end it, the next file
    // starts a new one.
    if (outcome == Outcome::failed && master->hasTimedOut())
        master.reset();

    // A cancelled file was not read, so it must not go on the failed list.
    return outcome != Outcome::failed;
}

ChildProcessPluginScanner::Outcome ChildProcessPluginScanner::scanOnce (juce::AudioPluginFormat& format,
                                                                        juce::OwnedArray<juce::PluginDescription>& result,
                                                                        const juce::String& fileOrIdentifier,
                                                                        int requestId)
{
    // A cancel before the wait is logged here; the wait logs its own.
    const auto cancelledBeforeWaiting = []
    {
        LogFile::getInstance();
        juce::Logger::writeToLog ("Scan cancelled");
        return Outcome::cancelled;
    };

    if (shouldExit())
        return cancelledBeforeWaiting();

    if (! master->sendScanRequest (format, fileOrIdentifier, requestId))
        return shouldExit() ? cancelledBeforeWaiting() : Outcome::failed;

    if (shouldExit())
        return cancelledBeforeWaiting();

    if (master->waitForScanResult (requestId, fileOrIdentifier, result))
        return Outcome::scanned;

    return shouldExit() ? Outcome::cancelled : Outcome::failed;
}

void ChildProcessPluginScanner::scanFinished()
{
    LogFile::getInstance();
    juce::Logger::writeToLog ("Plugin scan end");
    master.reset();
}
