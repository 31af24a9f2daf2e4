#include "platform/ChildProcesses.h"
#include "tests/host/ScanFixtures.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <algorithm>
#include <csignal>
#include <deque>

using namespace testing_support;

namespace
{
// The master side of JUCE's child-process channel, spoken by hand so that a
// test can leave out what a real master always does: pinging, or the stop
// message before it closes the pipe. The wire constants are the channel's.
class RawScanMaster : private juce::InterprocessConnection,
                      private juce::Thread
{
public:
    explicit RawScanMaster (bool sendPings = true)
        : juce::InterprocessConnection (false, 0x712baf04),
          juce::Thread ("test pings"),
          pinging (sendPings)
    {
    }

    ~RawScanMaster() override
    {
        stopThread (2000);
        disconnect();
        if (process.isRunning())
        {
            process.kill();
            process.waitForProcessToFinish (2000);
        }
    }

    bool start()
    {
        // Started before the pipe exists, as the real master does, so that
        // Torvisk inherits none of the pipe's descriptors.
        const auto pipeName = "ptest" + juce::String::toHexString (juce::Random().nextInt64());
        if (! process.start (juce::StringArray { getBuiltTorvisk().getFullPathName(), "--scan:" + pipeName }, 0)
            || ! createPipe (pipeName, 8000, true))
            return false;

        startThread();
        return sendSpecial ("__ipc_st");
    }

    bool send (const juce::String& text) { return sendMessage ({ text.toRawUTF8(), text.getNumBytesAsUTF8() }); }
    bool sendStop() { return sendSpecial ("__ipc_k_"); }
    void closeChannel() { stopThread (2000); disconnect(); }

    bool sendScan (int id, const juce::String& type, const juce::File& file)
    {
        juce::XmlElement scan ("SCAN");
        scan.setAttribute ("id", id);
        scan.setAttribute ("type", type);
        scan.setAttribute ("file", file.getFullPathName());
        return send (scan.toString());
    }

    /** The next message that is not a ping, as XML (null when none came). */
    std::unique_ptr<juce::XmlElement> nextReply (int timeoutMs = 20000)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (juce::Time::getMillisecondCounter() < deadline)
        {
            {
                const juce::ScopedLock sl (lock);
                if (! replies.empty())
                {
                    auto text = replies.front();
                    replies.pop_front();
                    return juce::parseXML (text);
                }
            }
            arrived.wait (50);
        }
        return nullptr;
    }

    /** Torvisk's exit code, or -1 while it still runs after the time-out. */
    int waitForExit (int timeoutMs)
    {
        return process.waitForProcessToFinish (timeoutMs) ? (int) process.getExitCode() : -1;
    }

    juce::ChildProcess process;

private:
    bool sendSpecial (const char* message) { return sendMessage ({ message, 8 }); }

    void connectionMade() override {}
    void connectionLost() override {}

    void messageReceived (const juce::MemoryBlock& message) override
    {
        if (message.matches ("__ipc_p_", 8))
            return;
        const juce::ScopedLock sl (lock);
        replies.push_back (message.toString());
        arrived.signal();
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            if (pinging)
                sendSpecial ("__ipc_p_");
            wait (1000);
        }
    }

    const bool pinging;
    juce::CriticalSection lock;
    std::deque<juce::String> replies;
    juce::WaitableEvent arrived;
};

juce::StringArray pluginFiles (const juce::XmlElement& reply)
{
    juce::StringArray files;
    for (auto* plugin : reply.getChildWithTagNameIterator ("PLUGIN"))
        files.add (plugin->getStringAttribute ("file"));
    return files;
}
} // namespace

TEST (Torvisk, EndsWithCodeZeroWhenTheChannelGoes)
{
    struct Case { const char* name; bool stopMessage; };
    // Closing without the stop message is what a killed plug-in leaves behind.
    for (const auto& c : { Case { "stop message", true }, Case { "pipe closed", false } })
    {
        SCOPED_TRACE (c.name);
        RawScanMaster master;
        ASSERT_TRUE (master.start());
        ASSERT_TRUE (master.sendScan (1, "VST3", getFixturePlugin ("VST3", "FixtureInstrument")));
        ASSERT_NE (master.nextReply(), nullptr);

        if (c.stopMessage)
            master.sendStop();
        else
            master.closeChannel();

        EXPECT_EQ (master.waitForExit (5000), 0);
    }
}

TEST (Torvisk, EndsWithCodeZeroWhenPingsStop)
{
    RawScanMaster master (false);
    ASSERT_TRUE (master.start());

    // The watchdog allows 8000 ms without a message.
    EXPECT_EQ (master.waitForExit (3000), -1);
    EXPECT_EQ (master.waitForExit (10000), 0);
}

TEST (Torvisk, EndsWithCodeOneWhenAPluginCrashesIt)
{
    for (const auto* format : { "VST3", "VST" })
    {
        SCOPED_TRACE (format);
        RawScanMaster master;
        ASSERT_TRUE (master.start());
        ASSERT_TRUE (master.sendScan (3, format, getFixturePlugin (format, "FixtureCrasher")));

        EXPECT_EQ (master.waitForExit (20000), 1);
        EXPECT_EQ (master.nextReply (200), nullptr);
    }
}

TEST (Torvisk, IgnoresMessagesThatAreNoScanRequest)
{
    RawScanMaster master;
    ASSERT_TRUE (master.start());

    master.send ("this is not XML <");
    master.send ("<OTHER id=\"5\" type=\"VST3\" file=\"" + getFixturePlugin ("VST3", "FixtureInstrument").getFullPathName() + "\"/>");
    ASSERT_TRUE (master.sendScan (6, "VST3", getFixturePlugin ("VST3", "FixtureInstrument")));

    const auto reply = master.nextReply();
    ASSERT_NE (reply, nullptr);
    EXPECT_EQ (reply->getStringAttribute ("id"), "6");
    EXPECT_EQ (master.waitForExit (0), -1);
}

TEST (Torvisk, AnswersEachRequestInOrderWithItsInstruments)
{
    // "&" and characters outside ASCII must survive both directions.
    const auto folder = makeEmptyFolder (juce::CharPointer_UTF8 ("Kl\xc3\xa4nge & T\xc3\xb6ne"));
    const auto vst3 = copyFixturePlugin ("VST3", "FixtureInstrument", folder);
    const auto vst2 = copyFixturePlugin ("VST", "FixtureInstrument", folder);
    const auto effect = copyFixturePlugin ("VST3", "FixtureEffect", folder);

    struct Case { int id; const char* type; juce::File file; juce::StringArray expectedFiles; };
    const Case cases[] = {
        { -17, "VST3", vst3, { vst3.getFullPathName() } },
        { 2147483647, "VST", vst2, { vst2.getFullPathName() } },
        { 3, "VST3", effect, {} },             // effects are not listed
        { 4, "VST2", vst3, {} },               // no format of that name
        { 5, "VST", vst3, {} },                // only the named format is tried
    };

    RawScanMaster master;
    ASSERT_TRUE (master.start());
    for (const auto& c : cases) // all sent before the first answer
        ASSERT_TRUE (master.sendScan (c.id, c.type, c.file));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        const auto reply = master.nextReply();
        ASSERT_NE (reply, nullptr);
        EXPECT_TRUE (reply->hasTagName ("FOUND"));
        EXPECT_EQ (reply->getStringAttribute ("id"), juce::String (c.id));
        EXPECT_EQ (pluginFiles (*reply), c.expectedFiles);
    }
}

TEST (Torvisk, IdlesWithoutAChannelUntilAskedToQuit)
{
    const auto name = getBuiltTorvisk().getFileName();
    const auto before = platform::findChildProcesses (name);

    juce::ChildProcess torvisk;
    ASSERT_TRUE (torvisk.start (juce::StringArray { getBuiltTorvisk().getFullPathName() }, 0));
    EXPECT_FALSE (torvisk.waitForProcessToFinish (1000));

    // Forked, the child has the test's name until it has started Torvisk.
    int pid = 0;
    for (const auto deadline = juce::Time::getMillisecondCounter() + 20000; pid == 0 && juce::Time::getMillisecondCounter() < deadline;)
    {
        for (auto candidate : platform::findChildProcesses (name))
            if (std::find (before.begin(), before.end(), candidate) == before.end())
                pid = candidate;
        if (pid == 0)
            juce::Thread::sleep (10);
    }
    ASSERT_NE (pid, 0);

    ::kill (pid, SIGINT); // the system's request to quit
    ASSERT_TRUE (torvisk.waitForProcessToFinish (5000));
    EXPECT_EQ (torvisk.getExitCode(), 0u);
}
