/*
 * Exercises the process-wide Settings object against a real settings file, scanner program and log
 * in the application data folder. The tests reach it through juce::SharedResourcePointer, which
 * creates the object with the first pointer and destroys it with the last, so leaving a scope acts
 * as a shutdown and a new pointer as a restart. Anything planted on disk must therefore be there
 * before the first pointer is made. Saving by timer goes on only while a test pumps messages;
 * otherwise closing has to do it.
 */
#include "core/Settings.h"

#include "core/ApplicationDataFolder.h"
#include "core/LogFile.h"
#include "tests/support/MessagePump.h"
#include <gtest/gtest.h>

namespace
{
struct CountingListener : Settings::Listener
{
    void settingsChanged (Settings&) override { ++changes; }
    int changes = 0;
};

juce::File settingsFile()
{
    return getApplicationDataFolder().getChildFile ("Quorvane.settings");
}

// Each test starts without a settings file or scanner program and with no
// Settings alive, and reads only the log lines written since it began.
class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cleanUp();
        // Makes the log exist before its size is taken, so the offset marks where this test's
        // lines begin.
        LogFile::getInstance();
        logStart = LogFile::getLogFileLocation().getSize();
    }

    // The test body's locals are gone by now, so whatever Settings writes while closing is deleted
    // as well.
    void TearDown() override { cleanUp(); }

    static void cleanUp()
    {
        settingsFile().deleteFile();
        // Recursive because one scanner case puts a folder at this path.
        Settings::getScannerExecutable().deleteRecursively();
    }

    juce::String newLogText() const
    {
        juce::FileInputStream in (LogFile::getLogFileLocation());
        in.setPosition (logStart);
        return in.readEntireStreamAsString();
    }

    static void writeSettingsFile (const juce::String& text)
    {
        getApplicationDataFolder().createDirectory();
        // A failed ASSERT leaves only this helper; the calling test is marked as failed but
        // carries on.
        ASSERT_TRUE (settingsFile().replaceWithText (text));
    }

    juce::int64 logStart = 0;
};
} // namespace

TEST_F (SettingsTest, FirstStartLogsAnEmptyTreeAndCreatesPreferencesOnFirstRead)
{
    juce::SharedResourcePointer<Settings> settings;
    const auto log = newLogText();
    // Gives an empty string when the marker is absent, so the next check also catches a dump that
    // was never written.
    const auto dump = log.fromFirstOccurrenceOf ("**** Settings:", false, false);
    EXPECT_TRUE (dump.isNotEmpty()) << log;
    EXPECT_TRUE (dump.contains ("<Settings/>")) << log;

    CountingListener listener;
    settings->addListener (&listener);
    const auto value = settings->getHideTooltips().getValue();
    // Checks the type as well as the value, since a text "0" would also convert to false.
    EXPECT_TRUE (value.isBool());
    EXPECT_FALSE ((bool) value);
    EXPECT_EQ (listener.changes, 2); // the child, then its "val"

    settings->getHideTooltips();
    EXPECT_EQ (listener.changes, 2); // a second read changes nothing
    // The listener is destroyed before the settings pointer, so it has to be unregistered while
    // both exist.
    settings->removeListener (&listener);
}

TEST_F (SettingsTest, ScannerProgramIsUsedOnlyWhenItIsAFile)
{
    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> place;
        Settings::ScannerKind expected;
        const char* logLine;
    };
    const Case cases[] = {
        { "missing", [] (const juce::File&) {}, Settings::ScannerKind::pluginScanner, "Could not find " },
        { "file", [] (const juce::File& f) { f.replaceWithText ("x"); }, Settings::ScannerKind::childProcessPluginScanner, "Using child process for plugin scan" },
        { "folder", [] (const juce::File& f) { f.createDirectory(); }, Settings::ScannerKind::pluginScanner, "Could not find " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Clears the previous case's file, which would otherwise stand where the folder has to be
        // created.
        cleanUp();
        getApplicationDataFolder().createDirectory();
        const auto executable = Settings::getScannerExecutable();
        c.place (executable);
        EXPECT_EQ (Settings::chooseScanner (executable), c.expected);

        // Moves the mark for each case, so the "Could not find" line of the first case can't
        // satisfy the third.
        logStart = LogFile::getLogFileLocation().getSize();
        juce::SharedResourcePointer<Settings> settings;
        EXPECT_EQ (settings->getScannerKind(), c.expected);
        EXPECT_TRUE (newLogText().contains (c.logLine)) << newLogText();
    }

    EXPECT_EQ (Settings::getScannerExecutable(), getApplicationDataFolder().getChildFile ("Torvisk32.exe"));
    // logStart still marks the folder case here, so a folder at the path must be reported like a
    // missing file.
    EXPECT_TRUE (newLogText().contains ("Could not find " + Settings::getScannerExecutable().getFullPathName()
                                        + ". Falling back to normal scanning since Torvisk binary can't be found"));
}

TEST_F (SettingsTest, InstancesShareOneSettingsAndHearEachOthersChanges)
{
    // Declared outside the block so that both outlive the shared Settings.
    CountingListener first, second;
    {
        juce::SharedResourcePointer<Settings> a;
        juce::SharedResourcePointer<Settings> b;
        ASSERT_EQ (&*a, &*b);
        a->addListener (&first);
        b->addListener (&second);
        b->addListener (&second); // a second registration is ignored
        a->addListener (nullptr);

        a->getHideKeyboard().setValue (true);
        EXPECT_TRUE ((bool) b->getHideKeyboard().getValue());
        EXPECT_GT (first.changes, 0);
        // Had the second registration counted, this listener would hear everything twice, for
        // example 4 changes against 2.
        EXPECT_EQ (second.changes, first.changes);

        a->removeListener (&first);
        b->removeListener (&second);
    }

    // The scanner choice and the dump belong to the one Settings of the process.
    int dumps = 0;
    // Counts only lines that end with the marker. Two pointers were made, so a dump per pointer
    // would give 2.
    for (const auto& line : juce::StringArray::fromLines (newLogText()))
        dumps += line.endsWith ("**** Settings:") ? 1 : 0;
    EXPECT_EQ (dumps, 1);
}

TEST_F (SettingsTest, PreferenceReachesTheFileAfterTheDelayAndSurvivesARestart)
{
    {
        juce::SharedResourcePointer<Settings> settings;
        settings->getKeyShifterFormat().setValue (1);
        const auto changedAt = juce::Time::getMillisecondCounter();

        const auto written = [] { return settingsFile().loadFileAsString().contains ("KeyShifterFormat"); };
        // No messages have been pumped yet, so this fails if setValue() writes the file directly.
        EXPECT_FALSE (written());
        ASSERT_TRUE (testing_support::pumpMessagesUntil (written, 10000));
        // The lower bound shows that the save waited for the timer; 2500 leaves 500 ms of slack
        // below the 3 s interval.
        EXPECT_GE (juce::Time::getMillisecondCounter() - changedAt, 2500u);

        // The timer keeps storing the same texts; the file is left alone.
        const auto modified = settingsFile().getLastModificationTime();
        // Two of its 3 s intervals: the store, and a save the store could start.
        ASSERT_TRUE (testing_support::pumpTimerInterval (3000, 10000) && testing_support::pumpTimerInterval (3000, 10000));
        EXPECT_EQ (settingsFile().getLastModificationTime(), modified);
    }

    // The block above has destroyed the first Settings, so this one has to load its values from
    // the file.
    juce::SharedResourcePointer<Settings> restarted;
    EXPECT_TRUE ((bool) restarted->getKeyShifterFormat().getValue());
    // Never set, so it must keep its default while its neighbour is restored.
    EXPECT_FALSE ((bool) restarted->getBlackKeysFunction().getValue());
}

TEST_F (SettingsTest, PluginListChangedJustBeforeClosingIsKept)
{
    {
        juce::SharedResourcePointer<Settings> settings;
        juce::PluginDescription instrument;
        instrument.name = "Fixture Synth";
        instrument.pluginFormatName = "VST3";
        instrument.fileOrIdentifier = "/plugins/FixtureSynth.vst3";
        instrument.isInstrument = true;
        instrument.uniqueId = 1234;
        ASSERT_TRUE (settings->knownPluginList.addType (instrument));
    } // no timer tick in between

    juce::SharedResourcePointer<Settings> restarted;
    // ASSERT rather than EXPECT, because the next line indexes the first entry.
    ASSERT_EQ (restarted->knownPluginList.getNumTypes(), 1);
    EXPECT_EQ (restarted->knownPluginList.getTypes()[0].name, "Fixture Synth");
}

TEST_F (SettingsTest, StoredPreferencesAreReadAsBooleansAndBrokenEntriesKeepDefaults)
{
    const juce::String header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    struct Case
    {
        const char* name;
        juce::String file;
        bool hideKeyboard;
    };
    // Values come back from XML as text: "1" counts as true by its number, "true" by its word, and
    // "0" must be false although it isn't empty. The broken rows that mention HideKeyboard carry a
    // 1, so a false result shows that the damaged entry was ignored and not partly read.
    const Case cases[] = {
        { "stored 1", header + "<PROPERTIES><VALUE name=\"Preferences\"><Settings><HideKeyboard val=\"1\"/></Settings></VALUE></PROPERTIES>", true },
        { "stored text 0", header + "<PROPERTIES><VALUE name=\"Preferences\"><Settings><HideKeyboard val=\"0\"/></Settings></VALUE></PROPERTIES>", false },
        { "stored true", header + "<PROPERTIES><VALUE name=\"Preferences\"><Settings><HideKeyboard val=\"true\"/></Settings></VALUE></PROPERTIES>", true },
        { "entry is not XML", header + "<PROPERTIES><VALUE name=\"Preferences\" val=\"HideKeyboard=1\"/></PROPERTIES>", false },
        { "file is not XML", "\x01\x02 garbage <<<", false },
        { "truncated file", header + "<PROPERTIES><VALUE name=\"Preferences\"><Settings><HideKeyboard val=\"1\"/>", false },
        { "foreign plug-in list", header + "<PROPERTIES><VALUE name=\"Plugins\"><NOT-A-LIST a=\"1\"/></VALUE></PROPERTIES>", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The previous round's Settings is already closed, so it can't write over this text.
        writeSettingsFile (c.file);
        juce::SharedResourcePointer<Settings> settings;
        EXPECT_EQ ((bool) settings->getHideKeyboard().getValue(), c.hideKeyboard);
        // Matters most for the foreign list, whose well-formed XML must add no plug-ins.
        EXPECT_EQ (settings->knownPluginList.getNumTypes(), 0);
    }
}

// The command manager is made only when the editor asks for it; its
// key-mapping set still reports into the settings file from then on.
TEST_F (SettingsTest, KeyMappingChangeMadeAfterStartReachesTheFile)
{
    juce::SharedResourcePointer<Settings> settings;
    auto& commands = settings->getCommandManager();
    EXPECT_EQ (&settings->getCommandManager(), &commands);

    juce::ApplicationCommandInfo info (0x7001);
    info.setInfo ("Fixture command", "", "Fixture", 0);
    commands.registerCommand (info);
    // The command has to be registered first, because the mapping set ignores a key press for an
    // ID its manager doesn't know.
    commands.getKeyMappings()->addKeyPress (0x7001, juce::KeyPress ('k', juce::ModifierKeys::commandModifier, 0));

    // Asks the loaded properties, not the disk. The mapping set announces changes asynchronously,
    // so the key appears only after messages are pumped.
    const auto stored = [&settings] { return settings->properties.getUserSettings()->containsKey ("Mappings"); };
    ASSERT_TRUE (testing_support::pumpMessagesUntil (stored, 5000));
    // The description was left empty, so the mapping XML carries the command's short name instead.
    EXPECT_TRUE (settings->properties.getUserSettings()->getValue ("Mappings").contains ("Fixture command"));
}
