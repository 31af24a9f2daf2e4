/*
 * Scans plug-in files through a juce::KnownPluginList and checks what gets listed, what gets
 * blacklisted and what is written to the log. Each scan is given a custom scanner, either
 * ChildProcessPluginScanner, which works through a Torvisk process, or PluginScanner, which works
 * in this process. Most tests go through scanFiles, while the cancel and settings tests call the
 * list directly and so must end the scan themselves. A LogTail has to exist before the scan whose
 * messages it counts, and running scanners are counted once a scan has ended.
 */
#include "core/ApplicationDataFolder.h"
#include "core/ChildProcessPluginScanner.h"
#include "core/PluginScanner.h"
#include "core/Settings.h"
#include "platform/ChildProcesses.h"
#include "platform/PlatformFolders.h"
#include "tests/host/ScanFixtures.h"
#include "tests/support/LogTail.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>
#include <atomic>

using namespace testing_support;

namespace
{
// Where the plug-in looks for Torvisk, with the built one copied in.
juce::File installTorvisk()
{
    // The copy is made only when no file is there yet, so repeated calls within a test reuse the
    // first one.
    const auto installed = getApplicationDataFolder().getChildFile (platform::scannerExecutableName);
    if (! installed.existsAsFile())
    {
        installed.getParentDirectory().createDirectory();
        getBuiltTorvisk().copyFileTo (installed);
        installed.setExecutePermission (true);
    }
    return installed;
}

std::unique_ptr<juce::AudioPluginFormat> makeFormat (const juce::String& name)
{
    // Any name other than "VST3" gives the VST2 format.
    if (name == "VST3")
        return std::make_unique<juce::VST3PluginFormat>();
    return std::make_unique<juce::VSTPluginFormat>();
}

// What is left of a scan once its list and scanner are gone: listed holds plug-in names,
// blacklisted holds full paths.
struct ScanOutcome
{
    juce::StringArray listed, failed, blacklisted;
};

// Scans the files as the plug-in list manager does, the last file first,
// and ends the scan (which ends Torvisk) before it returns.
ScanOutcome scanFiles (const juce::String& formatName,
                       std::unique_ptr<juce::KnownPluginList::CustomScanner> scanner,
                       const juce::Array<juce::File>& files)
{
    const auto format = makeFormat (formatName);
    // The directory scanner below keeps references to both the format and the list, so they are
    // declared first and outlive it.
    juce::KnownPluginList list;
    list.setCustomScanner (std::move (scanner));

    ScanOutcome outcome;
    {
        // The search path is empty because the files are set by hand below, and the empty File
        // means that no crash record is kept. The destructor calls list.scanFinished(), so closing
        // this block is what ends the scan.
        juce::PluginDirectoryScanner directoryScanner (list, *format, {}, false, juce::File());
        juce::StringArray paths;
        for (const auto& file : files)
            paths.add (file.getFullPathName());
        directoryScanner.setFilesOrIdentifiersToScan (paths);

        juce::String name;
        // Each call scans one file and returns false once none is left. The false argument has a
        // file scanned even if the list already holds it.
        while (directoryScanner.scanNextFile (false, name))
        {
        }
        outcome.failed = directoryScanner.getFailedFiles();
    }

    for (const auto& type : list.getTypes())
        outcome.listed.add (type.name);
    // The list blacklists a file when its custom scanner returns false for it. A file that merely
    // holds no listed plug-in stays out.
    outcome.blacklisted = list.getBlacklistedFiles();
    return outcome;
}

int runningScanners()
{
    return (int) platform::findChildProcesses (platform::scannerExecutableName).size();
}

juce::File systemPlugin (const juce::String& fileName)
{
    // A function that returns a value cannot use ASSERT_TRUE, so a missing package is reported
    // here and the path is returned all the same.
    const auto file = getSystemVst2Plugin (fileName);
    EXPECT_TRUE (file.existsAsFile()) << fileName << " comes with Debian's dpf-plugins-vst";
    return file;
}
} // namespace

TEST (PluginScanning, OnlyInstrumentsAreListedInEitherScanner)
{
    struct Case { const char* format; juce::Array<juce::File> files; juce::StringArray listed; };
    const Case cases[] = {
        { "VST3", { getFixturePlugin ("VST3", "FixtureInstrument"), getFixturePlugin ("VST3", "FixtureEffect") }, { "FixtureInstrument" } },
        { "VST", { getFixturePlugin ("VST", "FixtureInstrument"), getFixturePlugin ("VST", "FixtureEffect") }, { "FixtureInstrument" } },
        // Binaries nobody here built.
        { "VST", { systemPlugin ("Kars-vst.so"), systemPlugin ("3BandEQ-vst.so") }, { "Kars-vst" } },
    };

    for (const auto& c : cases)
    {
        for (const bool outOfProcess : { true, false })
        {
            // The first file's name tells the two VST cases apart.
            SCOPED_TRACE (juce::String (c.format) + (outOfProcess ? " in Torvisk" : " in process") + " " + c.files[0].getFileName());
            const LogTail log;
            std::unique_ptr<juce::KnownPluginList::CustomScanner> scanner;
            if (outOfProcess)
                scanner = std::make_unique<ChildProcessPluginScanner> (installTorvisk());
            else
                scanner = std::make_unique<PluginScanner>();

            const auto outcome = scanFiles (c.format, std::move (scanner), c.files);
            EXPECT_EQ (outcome.listed.joinIntoString (","), c.listed.joinIntoString (","));
            EXPECT_TRUE (outcome.blacklisted.isEmpty());
            // One Torvisk serves both files of a case, so two files still make one launch.
            EXPECT_EQ (log.count ("Torvisk launched"), outOfProcess ? 1 : 0);
        }
    }
    EXPECT_EQ (runningScanners(), 0);
}

TEST (PluginScanning, CrashingPluginEndsOnlyTorvisk)
{
    for (const auto* format : { "VST3", "VST" })
    {
        SCOPED_TRACE (format);
        const auto folder = makeEmptyFolder (juce::String ("crash ") + format);
        const auto instrument = copyFixturePlugin (format, "FixtureInstrument", folder);
        const auto crasher = copyFixturePlugin (format, "FixtureCrasher", folder);
        const auto effect = copyFixturePlugin (format, "FixtureEffect", folder);

        // Scanned in this process, the crasher would end the test run.
        ASSERT_TRUE (platform::isExecutableFile (installTorvisk()));

        const LogTail log;
        // Files run from the last to the first: the effect, then the crasher, then the instrument.
        // The instrument is therefore scanned after the crash, which shows that the scan carries
        // on.
        const auto outcome = scanFiles (format, std::make_unique<ChildProcessPluginScanner> (installTorvisk()),
                                        { instrument, crasher, effect });

        EXPECT_EQ (outcome.listed, juce::StringArray { "FixtureInstrument" });
        EXPECT_EQ (outcome.blacklisted, juce::StringArray { crasher.getFullPathName() });
        // One message for each of the two tries; only after the second is the file blacklisted,
        // and just once.
        EXPECT_EQ (log.count ("Plugin crashed:  " + crasher.getFullPathName()), 2);
        EXPECT_TRUE (log.contains ("No plugins found in " + effect.getFullPathName()));
        // The effect's Torvisk, a second try for the crasher, a new one after it.
        EXPECT_EQ (log.count ("Torvisk launched"), 3) << log.messages().joinIntoString ("\n");
        // Three processes were used, but the scan as a whole ends once.
        EXPECT_EQ (log.count ("Plugin scan end"), 1);
        EXPECT_EQ (runningScanners(), 0);
    }
}

TEST (PluginScanning, HungPluginFailsAfterTheFileTimeLimit)
{
    const auto folder = makeEmptyFolder ("hang");
    const auto instrument = copyFixturePlugin ("VST3", "FixtureInstrument", folder);
    const auto hanger = copyFixturePlugin ("VST3", "FixtureHanger", folder);

    const LogTail log;
    // The limit is 3000 milliseconds. The hanger is last in the array, so it is scanned first and
    // the instrument has to get through after the time-out.
    const auto outcome = scanFiles ("VST3", std::make_unique<ChildProcessPluginScanner> (installTorvisk(), 3000),
                                    { instrument, hanger });

    EXPECT_EQ (outcome.listed, juce::StringArray { "FixtureInstrument" });
    EXPECT_EQ (outcome.blacklisted, juce::StringArray { hanger.getFullPathName() });
    EXPECT_TRUE (log.contains ("Plugin scan timed out: " + hanger.getFullPathName()));
    // One launch for the hanger and one for the instrument: a file that timed out gets no second
    // try, unlike one that crashed.
    EXPECT_EQ (log.count ("Torvisk launched"), 2) << log.messages().joinIntoString ("\n");
    EXPECT_EQ (runningScanners(), 0);
}

TEST (PluginScanning, CancelledFileIsNotCountedAsFailed)
{
    const auto hanger = getFixturePlugin ("VST3", "FixtureHanger");
    juce::VST3PluginFormat format;
    juce::KnownPluginList list;
    list.setCustomScanner (std::make_unique<ChildProcessPluginScanner> (installTorvisk()));

    const LogTail log;
    juce::OwnedArray<juce::PluginDescription> found;
    // Written on the pool's thread and read on this one, hence atomic. It is declared outside the
    // pool's block, as are the list and the results, because the job refers to them.
    std::atomic<bool> returned { false };
    {
        // The scan blocks its thread inside the hanging plug-in, so it runs on a worker while this
        // thread pumps messages and then cancels.
        juce::ThreadPool pool (1);
        pool.addJob (std::function<void()> ([&]
                                            {
                                                list.scanAndAddFile (hanger.getFullPathName(), false, found, format);
                                                returned = true;
                                            }));
        // Cancelled once the scan is under way: Torvisk is up and hangs in the plug-in.
        EXPECT_TRUE (pumpMessagesUntil ([&] { return log.contains ("Torvisk launched"); }, 10000));
        // Passing true asks the running job to stop, and the call then waits up to 10 seconds for
        // it to return.
        pool.removeAllJobs (true, 10000); // what the list manager's Cancel does
    }

    EXPECT_TRUE (returned);
    EXPECT_TRUE (found.isEmpty());
    // To stay off the blacklist, the scanner must not return false for a cancelled file.
    EXPECT_TRUE (list.getBlacklistedFiles().isEmpty());
    EXPECT_TRUE (log.contains ("Scan cancelled")) << log.messages().joinIntoString ("\n");

    // No PluginDirectoryScanner is involved here to end the scan, so it is done by hand before the
    // processes are counted.
    list.scanFinished();
    EXPECT_EQ (runningScanners(), 0);
}

TEST (PluginScanning, FallsBackToScanningInProcessWhenTorviskCannotStart)
{
    const auto instrument = getFixturePlugin ("VST3", "FixtureInstrument");
    const auto effect = getFixturePlugin ("VST3", "FixtureEffect");

    // The install function prepares, or leaves absent, the file at the path the scanner will try
    // to launch.
    struct Case { const char* name; std::function<void (const juce::File&)> install; juce::Array<juce::File> files; };
    const Case cases[] = {
        { "missing", [] (const juce::File&) {}, { instrument, effect } },
        { "not executable", [] (const juce::File& exe)
          {
              getBuiltTorvisk().copyFileTo (exe);
              exe.setExecutePermission (false);
          },
          { instrument, effect } },
        // Starts, but ends before it connects (one file: the channel waits
        // its whole time-out for a reader).
        { "exits at once", [] (const juce::File& exe)
          {
              exe.replaceWithText ("#!/bin/sh\nexit 3\n");
              exe.setExecutePermission (true);
          },
          { instrument } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case has a folder of its own, so the copy made by installTorvisk is left alone.
        const auto exe = makeEmptyFolder (c.name).getChildFile (platform::scannerExecutableName);
        c.install (exe);

        const LogTail log;
        const auto outcome = scanFiles ("VST3", std::make_unique<ChildProcessPluginScanner> (exe), c.files);

        EXPECT_EQ (outcome.listed, juce::StringArray { "FixtureInstrument" });
        EXPECT_TRUE (outcome.blacklisted.isEmpty());
        // The launch is tried again for every file, so two files give two failures and two
        // fallbacks, while the antivirus hint appears once per scan.
        EXPECT_EQ (log.count ("Failed to launch Torvisk"), c.files.size());
        EXPECT_EQ (log.count ("Fall back to main process for scanning"), c.files.size());
        EXPECT_EQ (log.count ("Plugin scanning could not launch a sub process. Check for antivirus?"), 1);
        EXPECT_EQ (runningScanners(), 0);
    }
}

TEST (PluginScanning, SettingsScansWithTheScannerItChose)
{
    const auto instrument = getFixturePlugin ("VST3", "FixtureInstrument");
    const auto effect = getFixturePlugin ("VST3", "FixtureEffect");

    for (const bool installed : { false, true })
    {
        SCOPED_TRACE (installed ? "Torvisk installed" : "no Torvisk");
        if (installed)
            installTorvisk();
        else
            Settings::getScannerExecutable().deleteFile();

        const LogTail log;
        // Fetched only after the executable was installed or deleted, since the scanner that
        // Settings chooses depends on it. The shared object goes away with its last pointer, at
        // the end of the pass if nothing else holds one.
        juce::SharedResourcePointer<Settings> settings;
        auto& list = settings->knownPluginList;
        // Entries left from elsewhere would upset the count of one below; the clear at the end
        // does the same for whoever uses the list next.
        list.clear();

        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        for (const auto& file : { instrument, effect })
            list.scanAndAddFile (file.getFullPathName(), false, found, format);
        list.scanFinished();

        // An assertion, because the next line reads the first entry.
        ASSERT_EQ (list.getNumTypes(), 1);
        EXPECT_EQ (list.getTypes()[0].name, "FixtureInstrument");
        EXPECT_EQ (log.count ("Torvisk launched"), installed ? 1 : 0);
        list.clear();
    }
    EXPECT_EQ (runningScanners(), 0);
}
