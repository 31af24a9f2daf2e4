/*
 * Runs the presets manager against real files in the user's documents folder. Each test lays out
 * files, lets the manager's scan build its tree, and compares the tree, the preset numbers and the
 * menu ids in text form. Numbers follow a depth-first walk in which the built-in preset is 0, so a
 * save can shift the numbers after it. Later tests cover saving, name checks and failures, and the
 * last two race readers, destruction and saves against a running scan. Direct reads of the tree
 * during a scan need the manager's mutex.
 */
#include "core/PresetsManager.h"
#include "platform/PlatformFolders.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <thread>

namespace
{
juce::File presetsFolder()
{
    return platform::getUserDocumentsDirectory().getChildFile ("Quorvane/Presets");
}

juce::File fixture (const juce::String& name)
{
    return juce::File (QUORVANE_TEST_FIXTURES).getChildFile ("presets").getChildFile (name);
}

void writeFile (const juce::String& relativePath, const juce::String& text)
{
    const auto file = presetsFolder().getChildFile (relativePath);
    file.getParentDirectory().createDirectory();
    // A failed assertion leaves only this helper; the calling test carries on with the failure
    // recorded. The same holds for waitForScan below.
    ASSERT_TRUE (file.replaceWithText (text));
}

void copyFixture (const juce::String& fixtureName, const juce::String& relativePath)
{
    // loadFileAsString gives an empty string for a file it can't open, so a missing fixture would
    // turn into an empty preset file.
    writeFile (relativePath, fixture (fixtureName).loadFileAsString());
}

void waitForScan (const PresetsManager& manager)
{
    // The pump's result isn't used; the assertion below asks the manager again, so a timeout after
    // 5000 ms shows up there.
    testing_support::pumpMessagesUntil ([&] { return manager.isScanFinished(); }, 5000);
    ASSERT_TRUE (manager.isScanFinished());
}

/** The tree as text: presets by name, folders as Name{...}. */
juce::String describe (const juce::ValueTree& tree)
{
    juce::StringArray parts;
    for (const auto& child : tree)
    {
        if (child.hasType ("type_folder"))
            parts.add (child["folderName"].toString() + "{" + describe (child) + "}");
        else
            parts.add (child["presetName"].toString());
    }
    return parts.joinIntoString (" ");
}

juce::String describe (PresetsManager& manager)
{
    const juce::ScopedLock lock (manager.mutex);
    return describe (manager.presetTree);
}

// Asks for 0, 1, 2 and so on until a number is unknown. The lock isn't held across the calls, so
// during a scan the list can grow while it is being read; it isn't a snapshot.
juce::StringArray presetsInNumberOrder (const PresetsManager& manager)
{
    juce::StringArray names;
    for (int i = 0; manager.findPreset (i).isValid(); ++i)
        names.add (manager.getPresetName (i));
    return names;
}

int countAll (PresetsManager& manager)
{
    const juce::ScopedLock lock (manager.mutex);
    // countPresets adds to the count it is given, so it has to start at zero.
    int count = 0;
    PresetsManager::countPresets (manager.presetTree, count);
    return count;
}

/** Menu items as "id:text", sub-menus as Name{...}. */
juce::String describe (const juce::PopupMenu& menu)
{
    juce::StringArray parts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
            parts.add (item.text + "{" + describe (*item.subMenu) + "}");
        else
            parts.add (juce::String (item.itemID) + ":" + item.text);
    }
    return parts.joinIntoString (" ");
}

// Builds the smallest program these tests need, with a marker value that markerOf reads back to
// tell one saved file from another.
juce::XmlElement programNamed (const juce::String& marker)
{
    juce::XmlElement program ("program");
    program.setAttribute ("version", 65551);
    auto* param = program.createNewChildElement ("parameters")->createNewChildElement ("PARAM");
    param->setAttribute ("id", "marker");
    param->setAttribute ("value", marker);
    return program;
}

// Returns an empty string when either element is missing, and looks only at the first PARAM.
juce::String markerOf (const juce::XmlElement& program)
{
    if (auto* parameters = program.getChildByName ("parameters"))
        if (auto* param = parameters->getChildByName ("PARAM"))
            return param->getStringAttribute ("value");
    return {};
}

struct CountingListener : PresetsManager::Listener
{
    void presetListChanged (PresetsManager&) override { ++calls; }
    int calls = 0;
};

// Written in the form describe() produces, in the order of the scan. A test that adds presets must
// spell out the whole text, since names can fall between these folders.
const char* const defaultFolders = "Bold{} Chill{} Dark{} Deep{} Happy{} Smooth{} User{} Warm{}";

class PresetsManagerTest : public ::testing::Test
{
protected:
    // Removes the whole Quorvane folder, not just Presets, below whatever documents directory the
    // platform code returns. That directory must hold nothing worth keeping when the tests run.
    void SetUp() override { presetsFolder().getParentDirectory().deleteRecursively(); }

    void TearDown() override
    {
        if (current != nullptr)
            current->removeListener (&listener);
        // The manager goes before its folder does, so no scan is left reading files that are being
        // deleted. The listener is taken off first because the manager keeps a reference to it.
        current.reset();
        presetsFolder().getParentDirectory().deleteRecursively();
    }

    /** A manager over what the test put on disk, scanned, with `listener`. */
    PresetsManager& scanned()
    {
        current = std::make_unique<PresetsManager>();
        waitForScan (*current);
        // Added only after the scan, so the calls counted are meant to be those caused by the
        // test's own saves. The returned reference holds until TearDown or the next scanned().
        current->addListener (&listener);
        return *current;
    }

    std::unique_ptr<PresetsManager> current;
    CountingListener listener;
};
} // namespace

TEST_F (PresetsManagerTest, EmptyFolderHoldsDefaultAndTheEightFolders)
{
    auto& manager = scanned();

    EXPECT_EQ (describe (manager), juce::String ("default ") + defaultFolders);
    for (const auto* name : { "Bold", "Chill", "Dark", "Deep", "Happy", "Smooth", "User", "Warm" })
        EXPECT_TRUE (presetsFolder().getChildFile (name).isDirectory()) << name;

    EXPECT_EQ (countAll (manager), 1);
    EXPECT_EQ (manager.getPresetName (0), "default");
    EXPECT_FALSE (manager.findPreset (1).isValid());
    EXPECT_FALSE (manager.findPreset (-1).isValid());
    EXPECT_EQ (manager.getPresetName (1), "");

    juce::PopupMenu menu;
    int counter = 0;
    // Ids start at 1 because a popup menu uses 0 for nothing chosen. The counter is carried
    // through the folders and must start at 0.
    PresetsManager::addPresetsToMenu (manager.presetTree, menu, 1, counter);
    EXPECT_EQ (describe (menu), "1:default");

    // The built-in program is kept as text in the framework's default format.
    EXPECT_EQ (manager.findPreset (0)["presetXml"].toString(), createDefaultProgramXml()->toString());
    const auto program = manager.getPresetXml (0);
    ASSERT_NE (program, nullptr);
    // The false makes the order of attributes count as well.
    EXPECT_TRUE (program->isEquivalentTo (createDefaultProgramXml().get(), false));
}

TEST_F (PresetsManagerTest, ScanMirrorsTheFoldersAndNumbersPresetsDepthFirst)
{
    const auto program = programNamed ("x").toString();
    // Nine of the eleven files are presets; with the built-in one that makes ten. The two .txt
    // files are skipped, yet the folder Empty still appears. Only the last extension is cut off,
    // so Song.Take.xml is listed as Song.Take.
    for (const auto* path : { "bass.xml", "Zeta.xml", "Song.Take.xml", "UPPER.XML", "notes.txt",
                              "Chill/b.xml", "Chill/A.xml", "Chill/Sub/deep.xml", "Chill/Empty/readme.txt",
                              "Warm/w.xml", ".hidden.xml" })
        writeFile (path, program);

    auto& manager = scanned();

    // Case-insensitive order by full path, files and folders mixed; only
    // ".xml" in any case; hidden files too; empty folders stay in the tree.
    EXPECT_EQ (describe (manager), "default .hidden bass Bold{} Chill{A b Empty{} Sub{deep}} Dark{} Deep{} Happy{} "
                                   "Smooth{} Song.Take UPPER User{} Warm{w} Zeta");

    // Chill's contents are numbered before the walk returns to the top level: A is 3, b is 4, deep
    // inside Sub is 5, and only then comes Song.Take with 6.
    const juce::StringArray numbered { "default", ".hidden", "bass", "A", "b", "deep", "Song.Take", "UPPER", "w", "Zeta" };
    EXPECT_EQ (presetsInNumberOrder (manager), numbered);
    EXPECT_EQ (countAll (manager), numbered.size());

    // Menu ids are number + 1; folders without presets are left out.
    juce::PopupMenu menu;
    int counter = 0;
    {
        const juce::ScopedLock lock (manager.mutex);
        PresetsManager::addPresetsToMenu (manager.presetTree, menu, 1, counter);
    }
    EXPECT_EQ (describe (menu), "1:default 2:.hidden 3:bass Chill{4:A 5:b Sub{6:deep}} 7:Song.Take 8:UPPER Warm{9:w} 10:Zeta");
    EXPECT_EQ (counter, numbered.size());
}

TEST_F (PresetsManagerTest, ProgramFilesAreReadAfreshOnEveryLoad)
{
    writeFile ("Deep/pad.xml", programNamed ("first").toString());
    auto& manager = scanned();
    ASSERT_EQ (manager.getPresetName (1), "pad");

    auto program = manager.getPresetXml (1);
    ASSERT_NE (program, nullptr);
    EXPECT_EQ (markerOf (*program), "first");

    // No scan runs between the two loads, so the new text can only come from reading the file
    // again.
    writeFile ("Deep/pad.xml", programNamed ("second").toString());
    program = manager.getPresetXml (1);
    ASSERT_NE (program, nullptr);
    EXPECT_EQ (markerOf (*program), "second");
}

TEST_F (PresetsManagerTest, BrokenPresetsYieldNoProgramAndSaySo)
{
    // The leading digits fix the sort order, so each file's digit is also its preset number, after
    // the built-in 0.
    copyFixture ("truncated.xml", "Dark/1 truncated.xml");
    copyFixture ("not-a-program.xml", "Dark/2 not a program.xml");
    writeFile ("Dark/3 empty.xml", {});
    writeFile ("Dark/4 deleted.xml", programNamed ("gone").toString());

    auto& manager = scanned();
    // Deleted only after the scan, so the tree still lists the preset and the load has to discover
    // that the file is gone.
    ASSERT_TRUE (presetsFolder().getChildFile ("Dark/4 deleted.xml").deleteFile());

    struct Case { int index; const char* name; const char* reason; };
    const Case cases[] = {
        { 1, "1 truncated", "not readable XML" },
        { 2, "2 not a program", "not a program: the root element is <state>" },
        { 3, "3 empty", "not readable XML" },
        { 4, "4 deleted", "no such file" },
        { 5, "", "there is no preset 5" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (manager.getPresetName (c.index), c.name);
        juce::String error;
        EXPECT_EQ (manager.getPresetXml (c.index, &error), nullptr);
        EXPECT_TRUE (error.contains (c.reason)) << error;
    }

    // The node of a deleted file stays until the next scan.
    EXPECT_EQ (countAll (manager), 5);
}

TEST_F (PresetsManagerTest, SavedPresetJoinsUserOnceAndShiftsLaterNumbers)
{
    writeFile ("Warm/w.xml", programNamed ("w").toString());
    auto& manager = scanned();
    ASSERT_EQ (presetsInNumberOrder (manager), juce::StringArray ({ "default", "w" }));

    const auto first = manager.savePreset ("My Song", programNamed ("one"));
    ASSERT_TRUE (first.wasOk()) << first.result.getErrorMessage();
    EXPECT_EQ (first.presetName, "My Song");
    EXPECT_EQ (first.file, presetsFolder().getChildFile ("User/My Song.xml"));
    // Checked without pumping messages: the listener must have been called by the time savePreset
    // returns.
    EXPECT_EQ (listener.calls, 1);
    // User sorts before Warm, so the new preset takes number 1 and w moves from 1 to 2. A number
    // remembered from before a save may mean another preset afterwards.
    EXPECT_EQ (presetsInNumberOrder (manager), juce::StringArray ({ "default", "My Song", "w" }));

    auto loaded = manager.getPresetXml (1);
    ASSERT_NE (loaded, nullptr);
    EXPECT_EQ (markerOf (*loaded), "one");
    EXPECT_EQ (first.file.loadFileAsString(), programNamed ("one").toString()) << "the framework's default text format";

    // The same name again replaces the file and keeps one entry.
    const auto second = manager.savePreset ("My Song", programNamed ("two"));
    ASSERT_TRUE (second.wasOk());
    EXPECT_EQ (listener.calls, 2);
    EXPECT_EQ (describe (manager), "default Bold{} Chill{} Dark{} Deep{} Happy{} Smooth{} User{My Song} Warm{w}");
    loaded = manager.getPresetXml (1);
    ASSERT_NE (loaded, nullptr);
    EXPECT_EQ (markerOf (*loaded), "two");

    // Nothing of the write is left beside it.
    EXPECT_EQ (presetsFolder().getChildFile ("User").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    // A new instance scans it from disk.
    PresetsManager next;
    waitForScan (next);
    EXPECT_EQ (presetsInNumberOrder (next), juce::StringArray ({ "default", "My Song", "w" }));

}

TEST_F (PresetsManagerTest, PresetNamesStayLegalFileNamesInsideUser)
{
    auto& manager = scanned();

    struct Case { const char* given; const char* saved; }; // "" = refused
    const Case cases[] = {
        { "  Lead  ", "Lead" },
        { "Chord: Pad?", "Chord Pad" },
        { "Song.Take", "Song.Take" },
        { "Tab\there", "Tabhere" },
        { "../escape", "" },
        { "..", "" },
        { "a/b", "" },
        { "a\\b", "" },
        { "/tmp/abs", "" },
        { "Two..dots", "" },
        { ".", "" },
        { "   ", "" },
        { "", "" },
        { "???", "" },
    };
    int saves = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("\"") + c.given + "\"");
        EXPECT_EQ (PresetsManager::makeLegalPresetName (c.given), c.saved);

        const auto result = manager.savePreset (c.given, programNamed (c.given));
        if (*c.saved == 0)
        {
            EXPECT_TRUE (result.result.failed());
            EXPECT_TRUE (result.presetName.isEmpty());
            continue;
        }
        ++saves;
        ASSERT_TRUE (result.wasOk()) << result.result.getErrorMessage();
        // The extension is appended, not set: replacing the extension of Song.Take would lose the
        // Take.
        EXPECT_EQ (result.file, presetsFolder().getChildFile ("User").getChildFile (juce::String (c.saved) + ".xml"));
        EXPECT_TRUE (result.file.existsAsFile());
    }

    EXPECT_EQ (listener.calls, saves);
    EXPECT_EQ (presetsFolder().getChildFile ("User").getNumberOfChildFiles (juce::File::findFilesAndDirectories), saves);
    // Nothing was written anywhere else below the documents folder.
    EXPECT_EQ (presetsFolder().getNumberOfChildFiles (juce::File::findFiles), 0);
    EXPECT_EQ (presetsFolder().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    // getChildFile follows an absolute path as it stands, so a name like /tmp/abs would leave the
    // User folder altogether if it got that far.
    EXPECT_FALSE (juce::File ("/tmp/abs.xml").exists());

}

TEST_F (PresetsManagerTest, FailedSaveChangesNothingAndSaysSo)
{
    auto& manager = scanned();

    // A folder where the file would go: the final rename can't replace it.
    ASSERT_TRUE (presetsFolder().getChildFile ("User/Blocked.xml").getChildFile ("inside").createDirectory().wasOk());
    const auto before = describe (manager);

    const auto result = manager.savePreset ("Blocked", programNamed ("x"));
    EXPECT_TRUE (result.result.failed());
    EXPECT_TRUE (result.result.getErrorMessage().contains ("Blocked.xml")) << result.result.getErrorMessage();
    EXPECT_EQ (describe (manager), before);
    EXPECT_EQ (listener.calls, 0);
    // The one entry left is the blocking folder itself.
    EXPECT_EQ (presetsFolder().getChildFile ("User").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1)
        << "the temporary file is removed";

}

TEST_F (PresetsManagerTest, ReadersSeeTheScanOnlyAppendAndDestructionStopsIt)
{
    const auto program = programNamed ("x").toString();
    // The padded number makes the folders sort as Bulk 00, Bulk 01 and so on. A thousand files
    // give the scan enough work to be watched while it runs.
    for (int f = 0; f < 40; ++f)
        for (int p = 0; p < 25; ++p)
            writeFile ("Bulk " + juce::String (f).paddedLeft ('0', 2) + "/p" + juce::String (p) + ".xml", program);

    {
        PresetsManager manager;

        // While the scan runs, numbers already handed out never change.
        juce::StringArray seen;
        // Polls without pumping messages, so the scan has to finish without help from the message
        // loop.
        while (! manager.isScanFinished())
        {
            const auto now = presetsInNumberOrder (manager);
            // The list may only grow at its end. The size is checked first so that the comparison
            // below stays within the new list.
            ASSERT_GE (now.size(), seen.size());
            for (int i = 0; i < seen.size(); ++i)
                ASSERT_EQ (now[i], seen[i]) << "preset " << i << " changed";
            seen = now;
        }
        EXPECT_EQ (countAll (manager), 1 + 40 * 25);
    }

    // An instance closed while its scan runs asks it to stop and joins it,
    // well within the 5000 ms after which it would say it is still waiting.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    {
        // The thousand files are still on disk, so this instance has a scan to interrupt when it
        // goes out of scope.
        PresetsManager closedAtOnce;
    }
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 5000.0);
}

// A save while the scan is inside "User" (its files listed, its folder not
// yet in the tree) is listed all the same, and once.
TEST_F (PresetsManagerTest, APresetSavedWhileTheScanReadsUserIsListedOnce)
{
    const auto text = programNamed ("x").toString();
    // Many files in User stretch the time between listing them and adding the folder to the tree,
    // which is the moment the save has to hit.
    for (int i = 0; i < 1500; ++i)
        writeFile ("User/p" + juce::String (i) + ".xml", text);

    // Whether a save falls into that moment depends on timing, so the attempt is repeated and the
    // misses are added up.
    constexpr int rounds = 20;
    int missed = 0, doubled = 0;
    for (int r = 0; r < rounds; ++r)
    {
        PresetsManager manager;
        // The folder scanned just before "User" is in the tree.
        const auto attached = [&manager] (const char* folder)
        {
            // Held for one look only; the scan can add folders between polls.
            const juce::ScopedLock lock (manager.mutex);
            return manager.presetTree.getChildWithProperty ("folderName", folder).isValid();
        };
        // Smooth sorts directly before User, so its arrival means that User is next. The second
        // condition ends the loop if the scan is already done.
        while (! attached ("Smooth") && ! manager.isScanFinished())
            std::this_thread::yield();
        // Files of earlier rounds stay on disk, so each round needs a new name to tell its own
        // save from a scanned one.
        const auto name = "Saved " + juce::String (r);
        ASSERT_TRUE (manager.savePreset (name, programNamed ("saved")).wasOk());
        waitForScan (manager);

        const auto names = presetsInNumberOrder (manager);
        const auto listed = std::count (names.begin(), names.end(), name);
        missed += listed == 0 ? 1 : 0;
        doubled += listed > 1 ? 1 : 0;
    }
    EXPECT_EQ (missed, 0) << "rounds whose saved preset the list lacks";
    EXPECT_EQ (doubled, 0) << "rounds that list the saved preset twice";
}
