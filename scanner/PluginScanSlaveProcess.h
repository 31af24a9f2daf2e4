#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

/** Torvisk's end of the scan channel.

    The channel's connection thread parses each incoming "SCAN" request and
    queues it; the message thread drains the queue in arrival order and loads
    one plug-in file at a time, answering each request with one "FOUND".
    A lost channel (pipe closed, stop message, pings stopped) ends the process
    with code 0; a plug-in that crashes or throws while it is loaded ends it
    with code 1, without a reply. Created by `TorviskApplication::initialise`
    and alive for as long as the process runs. */
class PluginScanSlaveProcess : public juce::ChildProcessWorker,
                               private juce::AsyncUpdater
{
public:
    PluginScanSlaveProcess();
    ~PluginScanSlaveProcess() override;

    /** Connection thread. */
    void handleMessageFromMaster (const juce::MemoryBlock& message) override;
    void handleConnectionMade() override;

    /** Connection thread, or the message thread for a ping time-out. */
    void handleConnectionLost() override;

    /** Message thread. A request that is not a "SCAN" element is ignored. */
    void handleScanRequest (const juce::XmlElement& request);
    void scanPluginFile (int requestId, const juce::String& formatName, const juce::String& fileOrIdentifier);

    /** Runs `handleScanRequest` so that any crash or exception inside the
        plug-in ends the process with exit code 1. */
    void runScanRequestSafely (const juce::XmlElement& request);

    /** The "FOUND" element for one request: one "PLUGIN" child per instrument
        among the descriptions, in their order. */
    static std::unique_ptr<juce::XmlElement> createReply (int requestId, const juce::OwnedArray<juce::PluginDescription>& found);

private:
    void handleAsyncUpdate() override;

    juce::OwnedArray<juce::AudioPluginFormat> formats;

    juce::CriticalSection queueLock;
    juce::OwnedArray<juce::XmlElement> pendingRequests; // guarded by queueLock

    JUCE_DECLARE_NON_COPYABLE (PluginScanSlaveProcess)
};
