#include "core/PluginScanMasterProcess.h"

#include "core/LogFile.h"
#include "core/ScanProtocol.h"
#include "core/StoredXml.h"
#include "platform/ChildProcesses.h"
#include <algorithm>

namespace
{
// A Torvisk that is not busy ends within milliseconds of the stop message;
// one stuck in a hung plug-in is killed after this.
constexpr int stopGraceMs = 2000;
constexpr int pollIntervalMs = 10;
// How long a launched child may take to become Torvisk.
constexpr int startWaitMs = 10000;

void log (const juce::String& message)
{
    LogFile::getInstance();
    juce::Logger::writeToLog (message);
}

bool isScanJobStopping()
{
    auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
    return job != nullptr && job->shouldExit();
}
} // namespace

PluginScanMasterProcess::PluginScanMasterProcess (juce::File scannerExecutable, int timeLimitMs)
    : executable (std::move (scannerExecutable)),
      fileTimeLimitMs (timeLimitMs)
{
}

PluginScanMasterProcess::~PluginScanMasterProcess()
{
    killWorkerProcess();

    if (scannerPid != 0)
        platform::endChildProcess (scannerPid, timedOut ? 0 : stopGraceMs);

    const juce::ScopedLock sl (lock);
    received.clear();
}

bool PluginScanMasterProcess::ensureScannerRunning()
{
    if (running)
        return true;

    connectionLost = false;
    running = launchScanner();

    if (running)
    {
        log ("Torvisk launched");
    }
    else
    {
        log ("Failed to launch Torvisk");

        if (! launchWarningLogged)
        {
            launchWarningLogged = true;
            log ("Plugin scanning could not launch a sub process. Check for antivirus?");
        }
    }

    return running;
}

bool PluginScanMasterProcess::launchScanner()
{
    // On Linux the child process counts as started once fork() succeeds, even
    // when the program is missing or may not be executed.
    if (! platform::isExecutableFile (executable))
        return false;

    // One launch at a time in this process, so that the new child can be told
    // apart from the Torvisks of other masters.
    static juce::CriticalSection launchLock;
    const juce::ScopedLock sl (launchLock);

    const auto programName = executable.getFileName();
    const auto before = platform::findChildProcesses (programName);

    // No output streams: nobody reads them, and a chatty plug-in would fill
    // the pipe and block Torvisk.
    if (! launchWorkerProcess (executable, ScanProtocol::channelId, ScanProtocol::channelTimeoutMs, 0))
        return false;

    // The forked child carries our name until it has started Torvisk, which
    // on a loaded machine can take a while; one that never does failed.
    for (const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) startWaitMs;;)
    {
        for (auto pid : platform::findChildProcesses (programName))
            if (std::find (before.begin(), before.end(), pid) == before.end())
                scannerPid = pid;
        if (scannerPid != 0 || juce::Time::getMillisecondCounter() >= deadline)
            break;
        juce::Thread::sleep (pollIntervalMs);
    }

    // A child that has already exited never connected: a failed start.
    if (scannerPid != 0 && ! platform::pollChildProcess (scannerPid).hasEnded)
        return true;

    scannerPid = 0;
    killWorkerProcess();
    return false;
}

void PluginScanMasterProcess::checkScannerAlive()
{
    // The channel reports a dead Torvisk only through its ping watchdog, on
    // the message thread, which may be the very thread that waits here.
    if (scannerPid != 0 && platform::pollChildProcess (scannerPid).hasEnded)
    {
        scannerPid = 0;
        connectionLost = true;
    }
}

juce::MemoryBlock PluginScanMasterProcess::createScanRequest (const juce::String& formatName, const juce::String& fileOrIdentifier, int requestId)
{
    juce::XmlElement request (ScanProtocol::requestTag);
    request.setAttribute (ScanProtocol::idAttribute, requestId);
    request.setAttribute (ScanProtocol::typeAttribute, formatName);
    request.setAttribute (ScanProtocol::fileAttribute, fileOrIdentifier);

    const auto text = request.toString();
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

bool PluginScanMasterProcess::sendScanRequest (juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier, int requestId)
{
    if (! running)
        return false;

    return sendMessageToWorker (createScanRequest (format.getName(), fileOrIdentifier, requestId));
}

bool PluginScanMasterProcess::waitForScanResult (int requestId, const juce::String& fileOrIdentifier, juce::OwnedArray<juce::PluginDescription>& result)
{
    const auto start = juce::Time::getMillisecondCounter();
    const auto elapsedMs = [start] { return (int) (juce::Time::getMillisecondCounter() - start); };

    for (;;)
    {
        std::unique_ptr<juce::XmlElement> reply;
        {
            const juce::ScopedLock sl (lock);

            for (int i = received.size(); --i >= 0;)
            {
                if (received.getUnchecked (i)->getIntAttribute (ScanProtocol::idAttribute) == requestId)
                {
                    reply.reset (received.removeAndReturn (i));
                    break;
                }
            }
        }

        if (reply != nullptr && reply->getTagName().equalsIgnoreCase (ScanProtocol::replyTag))
        {
            if (reply->getNumChildElements() == 0)
                log ("No plugins found in " + fileOrIdentifier);

            for (auto* child : reply->getChildIterator())
            {
                juce::PluginDescription description;
                if (! description.loadFromXml (*child))
                    continue;

                description.lastInfoUpdateTime = juce::Time::getCurrentTime();
                result.add (new juce::PluginDescription (description));
                log ("Plugin added: [" + description.pluginFormatName + "] " + description.name + "  ["
                     + juce::RelativeTime::milliseconds (elapsedMs()).getDescription() + "]");
            }

            return true;
        }

        checkScannerAlive();

        if (connectionLost)
        {
            log ("Plugin crashed:  " + fileOrIdentifier);
            return false;
        }

        if (isScanJobStopping() || ! running)
        {
            log ("Scan cancelled");
            return false;
        }

        if (elapsedMs() >= fileTimeLimitMs)
        {
            timedOut = true;
            log ("Plugin scan timed out: " + fileOrIdentifier);
            return false;
        }

        juce::Thread::sleep (pollIntervalMs);
    }
}

void PluginScanMasterProcess::handleMessageFromSlave (const juce::MemoryBlock& message)
{
    // Whatever a plug-in in the scanner wrote into the pipe must not hang or
    // crash the reader.
    if (! StoredXml::isSafeToParse (message))
        return;

    auto reply = juce::parseXML (message.toString());

    if (reply != nullptr && reply->getTagName().equalsIgnoreCase (ScanProtocol::replyTag))
    {
        const juce::ScopedLock sl (lock);
        received.add (reply.release());
    }
}

void PluginScanMasterProcess::handleConnectionLost()
{
    connectionLost = true;
}
