#pragma once

#include "core/PluginScanMasterProcess.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

/** Scans plug-in files in Torvisk, so that a plug-in that crashes while it
    is loaded ends only Torvisk. Installed in the shared plug-in list when
    Torvisk is in the application-data folder, and lives as long as the list.

    One Torvisk serves a whole scan; a Torvisk that dies on a file is replaced
    and asked once more, one that hangs past the file's time limit is ended.
    When Torvisk cannot be started the file is scanned in this process. Only
    instruments are kept. Called on the scan's thread (the message thread or
    one scan job); `scanFinished` ends Torvisk. */
class ChildProcessPluginScanner : public juce::KnownPluginList::CustomScanner
{
public:
    explicit ChildProcessPluginScanner (juce::File scannerExecutable,
                                        int fileTimeLimitMs = PluginScanMasterProcess::defaultFileTimeLimitMs);
    ~ChildProcessPluginScanner() override;

    bool findPluginTypesFor (juce::AudioPluginFormat& format,
                             juce::OwnedArray<juce::PluginDescription>& result,
                             const juce::String& fileOrIdentifier) override;
    void scanFinished() override;

private:
    enum class Outcome
    {
        scanned,
        cancelled,
        failed
    };

    Outcome scanOnce (juce::AudioPluginFormat& format,
                      juce::OwnedArray<juce::PluginDescription>& result,
                      const juce::String& fileOrIdentifier,
                      int requestId);

    const juce::File executable;
    const int fileTimeLimitMs;
    std::unique_ptr<PluginScanMasterProcess> master; // null between scans

    JUCE_DECLARE_NON_COPYABLE (ChildProcessPluginScanner)
};
