/*
 * Tests the master side of plug-in scanning without starting a scanner process. Replies are handed
 * straight to the message handler as XML bytes, and waitForScanResult then picks the one with the
 * wanted id, appends its plug-ins to the result and logs the outcome. The tests tell apart a found
 * reply, an empty one, a cancelled wait, a lost connection and a failed launch, mostly by return
 * value and log text.
 */
#include "core/PluginScanMasterProcess.h"

#include "tests/support/LogTail.h"
#include <gtest/gtest.h>

namespace
{
juce::PluginDescription describe (const juce::String& name, const juce::String& file)
{
    juce::PluginDescription d;
    d.name = name;
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = file;
    d.isInstrument = true;
    d.uniqueId = 0x1234;
    return d;
}

juce::MemoryBlock reply (int id, std::initializer_list<juce::PluginDescription> plugins, const juce::String& tag = "FOUND")
{
    juce::XmlElement found (tag);
    found.setAttribute ("id", id);
    for (const auto& plugin : plugins)
        found.addChildElement (plugin.createXml().release());

    const auto text = found.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    // The block copies the text's bytes without the terminating zero, so the local string may go
    // and the reader must rely on the size.
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

juce::MemoryBlock bytes (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

// Never launched: a wait that finds no reply ends at once as cancelled.
struct IdleMaster : ::testing::Test
{
    PluginScanMasterProcess master { juce::File() };
    juce::OwnedArray<juce::PluginDescription> result;
};
} // namespace

TEST (PluginScanMasterProcess, RequestIsAnXmlDocumentWithDeclaration)
{
    // The two byte pairs are UTF-8 for the code points that come back as references: c3 a4 is 3 *
    // 64 + 36 = 228, and c3 b6 is 3 * 64 + 54 = 246.
    const juce::String file = juce::CharPointer_UTF8 ("/plug-ins/Kl\xc3\xa4nge & T\xc3\xb6ne.vst3");
    const auto request = PluginScanMasterProcess::createScanRequest ("VST3", file, -17);

    // The framework's default text form: declaration, empty line, CRLF line
    // ends, and characters outside ASCII as character references.
    EXPECT_EQ (request.toString(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
               "<SCAN id=\"-17\" type=\"VST3\" file=\"/plug-ins/Kl&#228;nge &amp; T&#246;ne.vst3\"/>\r\n");

    const auto parsed = juce::parseXML (request.toString());
    ASSERT_NE (parsed, nullptr);
    EXPECT_EQ (parsed->getStringAttribute ("file"), file);
    EXPECT_EQ (parsed->getIntAttribute ("id"), -17);
}

TEST_F (IdleMaster, CollectsOnlyTheReplyWithItsId)
{
    master.handleMessageFromSlave (reply (4, { describe ("Four", "/four.vst3") }));
    master.handleMessageFromSlave (reply (5, { describe ("Five", "/five.vst3") }));
    // Dropped on arrival; kept, the newest-first search would meet them first.
    master.handleMessageFromSlave (bytes ("not xml at all"));
    master.handleMessageFromSlave (reply (5, {}, "OTHER"));
    // What a plug-in in the scanner might write into the pipe: a reader that
    // would never return, and nesting that would exhaust its stack.
    master.handleMessageFromSlave (bytes ("<REPLY id=\"5\"> <?x?>t</REPLY>"));
    master.handleMessageFromSlave (bytes (juce::String::repeatedString ("<a>", 300000)));

    const testing_support::LogTail log;
    // Taken after the replies arrived, so the update time is expected to be stamped while the
    // result is collected.
    const auto before = juce::Time::getCurrentTime();
    ASSERT_TRUE (master.waitForScanResult (5, "/five.vst3", result));
    ASSERT_EQ (result.size(), 1);
    EXPECT_EQ (result[0]->name, "Five");
    EXPECT_GE (result[0]->lastInfoUpdateTime.toMilliseconds(), before.toMilliseconds());
    EXPECT_EQ (log.messages()[0].upToLastOccurrenceOf ("  [", false, false), "Plugin added: [VST3] Five");

    // No reply has id 6, and the cancelled wait must leave the older reply 4 in place for the call
    // below.
    EXPECT_FALSE (master.waitForScanResult (6, "/six.vst3", result));
    EXPECT_TRUE (log.contains ("Scan cancelled"));

    ASSERT_TRUE (master.waitForScanResult (4, "/four.vst3", result));
    EXPECT_EQ (result.getLast()->name, "Four");
}

TEST_F (IdleMaster, SkipsUnreadableChildrenAndNamesEmptyReplies)
{
    auto withJunk = juce::parseXML (reply (7, { describe ("Seven", "/seven.vst3") }).toString());
    // The element takes ownership of the child. This message goes out with an XML declaration, the
    // ones from reply() without, and both forms have to be read.
    withJunk->addChildElement (new juce::XmlElement ("NOTAPLUGIN"));
    master.handleMessageFromSlave (bytes (withJunk->toString()));
    master.handleMessageFromSlave (reply (8, {}));

    const testing_support::LogTail log;
    ASSERT_TRUE (master.waitForScanResult (7, "/seven.vst3", result));
    EXPECT_EQ (result.size(), 1);

    // An empty reply still counts as a finished scan: the call succeeds, adds nothing, and only
    // the log tells the difference.
    ASSERT_TRUE (master.waitForScanResult (8, "/eight.vst3", result));
    EXPECT_EQ (result.size(), 1);
    EXPECT_TRUE (log.contains ("No plugins found in /eight.vst3"));
}

TEST_F (IdleMaster, LostConnectionEndsTheWaitAsACrash)
{
    const testing_support::LogTail log;
    // The connection is lost before the wait begins, and the wait must still report it as a crash
    // rather than a cancelled scan.
    master.handleConnectionLost();

    EXPECT_FALSE (master.waitForScanResult (1, "/crash.vst3", result));
    EXPECT_TRUE (master.hasLostConnection());
    EXPECT_EQ (log.count ("Plugin crashed:  /crash.vst3"), 1);
}

TEST_F (IdleMaster, UnstartableScannerIsReportedWithOneHint)
{
    const testing_support::LogTail log;

    EXPECT_FALSE (master.ensureScannerRunning());
    EXPECT_FALSE (master.ensureScannerRunning());
    // Each failed attempt is logged, but the hint comes once per master however often the launch
    // is retried.
    EXPECT_EQ (log.count ("Failed to launch Torvisk"), 2);
    EXPECT_EQ (log.count ("Plugin scanning could not launch a sub process. Check for antivirus?"), 1);
}
