#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>
#include <atomic>

/** The plug-in's end of one Torvisk process: starts it, sends one "SCAN"
    request per file and collects the matching "FOUND" reply.

    Owned by `ChildProcessPluginScanner` for the length of one scan (or until
    its Torvisk is lost) and driven from the scan's thread: the message thread
    or a scan job of the plug-in list manager. Replies arrive on the
    channel's connection thread and wait in `received`, under `lock`, until
    the scan thread collects them by id. Deleting the master sends Torvisk
    the channel's stop message, closes the pipe and reaps the process. */
class PluginScanMasterProcess : public juce::ChildProcessCoordinator
{
public:
    /** How long one file may keep Torvisk busy before it counts as hung. */
    static constexpr int defaultFileTimeLimitMs = 30000;

    explicit PluginScanMasterProcess (juce::File scannerExecutable, int fileTimeLimitMs = defaultFileTimeLimitMs);
    ~PluginScanMasterProcess() override;

    bool ensureScannerRunning();
    bool sendScanRequest (juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier, int requestId);

    /** Polls every 10 ms until the reply with this id arrives (true), Torvisk
        is lost, the scan job is asked to stop, or the file's time limit runs
        out (false). */
    bool waitForScanResult (int requestId, const juce::String& fileOrIdentifier, juce::OwnedArray<juce::PluginDescription>& result);

    /** Connection thread. Keeps "FOUND" replies, drops anything else. */
    void handleMessageFromSlave (const juce::MemoryBlock& message) override;

    /** Connection thread, or the message thread for a ping time-out. */
    void handleConnectionLost() override;

    bool hasLostConnection() const noexcept { return connectionLost; }
    bool hasTimedOut() const noexcept { return timedOut; }

    /** The request as it goes on the wire: an XML document with declaration. */
    static juce::MemoryBlock createScanRequest (const juce::String& formatName, const juce::String& fileOrIdentifier, int requestId);

private:
    bool launchScanner();
    void checkScannerAlive();

    const juce::File executable;
    const int fileTimeLimitMs;

    std::atomic<bool> running { false };
    std::atomic<bool> connectionLost { false };
    juce::OwnedArray<juce::XmlElement> received; // guarded by lock
    juce::CriticalSection lock;
    bool launchWarningLogged = false;

    std::atomic<bool> timedOut { false };
    int scannerPid = 0; // the launched Torvisk, 0 once it has been reaped

    JUCE_DECLARE_NON_COPYABLE (PluginScanMasterProcess)
};
