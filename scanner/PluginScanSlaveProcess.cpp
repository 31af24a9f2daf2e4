#include "scanner/PluginScanSlaveProcess.h"

#include "core/ScanProtocol.h"
#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace
{
constexpr int crashExitCode = 1;

extern "C" void exitOnCrashSignal (int)
{
    _exit (crashExitCode); // async-signal-safe, and nothing of the crashed state is trusted
}

// A crash inside a plug-in must end Torvisk with code 1, never with a core
// dump or a hang. The handlers run on their own stack so that a plug-in
// that overflows the thread's stack is caught too. Installed again before
// every request because a loaded plug-in may have put in its own.
void installCrashHandlers()
{
    static char alternateStack[64 * 1024];
    static const bool stackInstalled = []
    {
        stack_t stack {};
        stack.ss_sp = alternateStack;
        stack.ss_size = sizeof (alternateStack);
        return sigaltstack (&stack, nullptr) == 0;
    }();

    struct sigaction action {};
    action.sa_handler = exitOnCrashSignal;
    action.sa_flags = stackInstalled ? SA_ONSTACK : 0;
    sigemptyset (&action.sa_mask);

    for (auto signalNumber : { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT })
        sigaction (signalNumber, &action, nullptr);
}
} // namespace

PluginScanSlaveProcess::PluginScanSlaveProcess()
{
    formats.add (new juce::VSTPluginFormat());
    formats.add (new juce::VST3PluginFormat());
}

PluginScanSlaveProcess::~PluginScanSlaveProcess()
{
    cancelPendingUpdate();
}

void PluginScanSlaveProcess::handleMessageFromMaster (const juce::MemoryBlock& message)
{
    auto request = juce::parseXML (message.toString());
    if (request == nullptr)
        return;

    {
        const juce::ScopedLock sl (queueLock);
        pendingRequests.add (request.release());
    }
    triggerAsyncUpdate();
}

void PluginScanSlaveProcess::handleConnectionMade() {}

void PluginScanSlaveProcess::handleConnectionLost()
{
    // Pipe closed, stop message or pings stopped: nothing is left to serve.
    // Ends at once from whichever thread reports it; the queue and every
    // other object are left to the process exit.
    std::_Exit (0);
}

void PluginScanSlaveProcess::handleAsyncUpdate()
{
    for (;;)
    {
        std::unique_ptr<juce::XmlElement> request;
        {
            const juce::ScopedLock sl (queueLock);
            if (pendingRequests.isEmpty())
                return;
            request.reset (pendingRequests.removeAndReturn (0));
        }

        runScanRequestSafely (*request);
    }
}

void PluginScanSlaveProcess::runScanRequestSafely (const juce::XmlElement& request)
{
    installCrashHandlers();

    try
    {
        handleScanRequest (request);
    }
    catch (...)
    {
        std::_Exit (crashExitCode);
    }
}

void PluginScanSlaveProcess::handleScanRequest (const juce::XmlElement& request)
{
    if (! request.getTagName().equalsIgnoreCase (ScanProtocol::requestTag))
        return;

    scanPluginFile (request.getIntAttribute (ScanProtocol::idAttribute),
                    request.getStringAttribute (ScanProtocol::typeAttribute),
                    request.getStringAttribute (ScanProtocol::fileAttribute));
}

void PluginScanSlaveProcess::scanPluginFile (int requestId, const juce::String& formatName, const juce::String& fileOrIdentifier)
{
    juce::OwnedArray<juce::PluginDescription> found;

    for (auto* format : formats)
    {
        if (format->getName() == formatName)
        {
            format->findAllTypesForFile (found, fileOrIdentifier);
            break;
        }
    }

    const auto reply = createReply (requestId, found);

    juce::MemoryOutputStream out (256);
    reply->writeTo (out, juce::XmlElement::TextFormat().singleLine().withoutHeader());
    sendMessageToCoordinator (out.getMemoryBlock());
}

std::unique_ptr<juce::XmlElement> PluginScanSlaveProcess::createReply (int requestId, const juce::OwnedArray<juce::PluginDescription>& found)
{
    auto reply = std::make_unique<juce::XmlElement> (ScanProtocol::replyTag);
    reply->setAttribute (ScanProtocol::idAttribute, requestId);

    for (auto* description : found)
        if (description->isInstrument)
            reply->addChildElement (description->createXml().release());

    return reply;
}
