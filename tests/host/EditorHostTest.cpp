#include "core/ApplicationDataFolder.h"
#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

// The editor in real windows through the test host's editor command, for both
// formats, as anyone replays it by hand: QuorvaneTestHost editor PLUGIN ...
// The test host reports X errors instead of dying of them, so any left are
// the plug-in's own; its --actions move a real pointer through xdotool.
namespace
{
const char* const plugins[] = { QUORVANE_VST3, QUORVANE_VST2 };

juce::String formatOf (const char* plugin)
{
    return juce::String (plugin).endsWith (".vst3") ? "VST3" : "VST2";
}

// A running test host whose output is read line by line as it comes, so a
// test can act while the editor is open.
class EditorRun
{
public:
    EditorRun (const char* plugin, juce::StringArray options, const juce::String& launcher = {})
    {
        juce::StringArray command;
        if (launcher.isNotEmpty())
            command.addTokens (launcher, " ", "\"");
        command.addArray ({ QUORVANE_TEST_HOST, "editor", plugin });
        command.addArray (options);
        started = child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
        if (! started)
            output = "could not start " + command.joinIntoString (" ");
    }

    /** The next line that starts with `prefix`, or empty once the host ended. */
    juce::String waitForLine (const juce::String& prefix)
    {
        for (;;)
        {
            if (const auto line = nextLine(); line.startsWith (prefix) || line.isEmpty())
                return line;
        }
    }

    /** Waits for the host to end; returns its exit code (-2 if it did not). */
    int finish (int timeoutMs = 240000)
    {
        while (nextLine().isNotEmpty())
        {
        }
        return started && child.waitForProcessToFinish (timeoutMs) ? (int) child.getExitCode() : -2;
    }

    juce::StringArray lines() const { return juce::StringArray::fromLines (output); }
    const juce::String& text() const { return output; }

    /** Lines of the form "shown: editor W x H at X Y, window W x H, rss KB". */
    juce::StringArray shown() const
    {
        juce::StringArray result;
        for (const auto& line : lines())
            if (line.startsWith ("shown: "))
                result.add (line);
        return result;
    }

private:
    juce::String nextLine()
    {
        for (;;)
        {
            if (const auto end = pending.indexOfChar ('\n'); end >= 0)
            {
                const auto line = pending.substring (0, end);
                pending = pending.substring (end + 1);
                return line.isEmpty() ? juce::String (" ") : line;
            }
            char buffer[4096];
            const auto read = started ? child.readProcessOutput (buffer, sizeof (buffer)) : 0;
            if (read <= 0)
            {
                const auto rest = pending;
                pending.clear();
                return rest;
            }
            const juce::String chunk (juce::CharPointer_UTF8 (buffer), (size_t) read);
            output << chunk;
            pending << chunk;
        }
    }

    juce::ChildProcess child;
    bool started = false;
    juce::String output, pending;
};

juce::String noXErrors (const EditorRun& run)
{
    juce::StringArray errors;
    for (const auto& line : run.lines())
        if (line.startsWith ("X error"))
            errors.add (line);
    return errors.joinIntoString ("\n");
}

// "shown: editor 992 x 531 at 41 60, window 992 x 531, rss 81234" -> the two sizes.
juce::String sizesOf (const juce::String& shownLine)
{
    const auto editor = shownLine.fromFirstOccurrenceOf ("editor ", false, false).upToFirstOccurrenceOf (" at", false, false);
    const auto window = shownLine.fromFirstOccurrenceOf ("window ", false, false).upToFirstOccurrenceOf (",", false, false);
    return "editor " + editor + ", window " + window;
}

// "capture: FILE with the editor at X Y" -> the capture cut to the editor's bounds.
juce::Image editorInCapture (const juce::String& captureLine, juce::Rectangle<int> editorSize = { 992, 531 })
{
    const auto file = captureLine.fromFirstOccurrenceOf ("capture: ", false, false).upToFirstOccurrenceOf (" with the", false, false);
    const auto at = juce::StringArray::fromTokens (captureLine.fromLastOccurrenceOf (" at ", false, false), " ", "");
    const auto screen = juce::ImageFileFormat::loadFrom (juce::File (file));
    if (! screen.isValid() || at.size() != 2)
        return {};
    return screen.getClippedImage (editorSize.withPosition (at[0].getIntValue(), at[1].getIntValue()))
        .createCopy();
}

juce::String artefact (const juce::String& name)
{
    return GuiTest::artefactFolder().getChildFile (name + ".png").getFullPathName();
}

// Settings the plug-in reads when its first instance starts, in the sandbox's
// application-data folder; removed again when the test ends.
struct SettingsFile
{
    explicit SettingsFile (const juce::String& preferences)
    {
        getApplicationDataFolder().createDirectory();
        file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"Preferences\"><Settings>"
                              + preferences + "</Settings></VALUE></PROPERTIES>\n");
    }
    ~SettingsFile() { file.deleteFile(); }

    juce::File file = getApplicationDataFolder().getChildFile ("Quorvane.settings");
};

bool hasDisplay()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
}
} // namespace

#define QUORVANE_REQUIRE_DISPLAY() \
    ASSERT_TRUE (hasDisplay()) << "needs a display with a window manager (scripts/with-display.sh)"

TEST (EditorHost, OpensAndClosesTwentyTimesWhileBlocksPlay)
{
    QUORVANE_REQUIRE_DISPLAY();
    for (const auto* plugin : plugins)
    {
        SCOPED_TRACE (formatOf (plugin));
        EditorRun run (plugin, { "--cycles", "20", "--seconds", "0.1", "--events", QUORVANE_DENSE_EVENTS });
        EXPECT_EQ (run.finish(), 0) << run.text();
        EXPECT_EQ (noXErrors (run), "");
        const auto shown = run.shown();
        EXPECT_EQ (shown.size(), 20) << run.text();
        for (const auto& line : shown)
            EXPECT_EQ (sizesOf (line), "editor 992 x 531, window 992 x 531") << line;
    }
}

TEST (EditorHost, HiddenKeyboardInTheSettingsShrinksEditorAndWindow)
{
    QUORVANE_REQUIRE_DISPLAY();
    const SettingsFile settings ("<HideKeyboard val=\"1\"/>");
    for (const auto* plugin : plugins)
    {
        SCOPED_TRACE (formatOf (plugin));
        EditorRun run (plugin, { "--seconds", "0.5" });
        EXPECT_EQ (run.finish(), 0) << run.text();
        ASSERT_EQ (run.shown().size(), 1) << run.text();
        EXPECT_EQ (sizesOf (run.shown()[0]), "editor 992 x 492, window 992 x 492");
    }
}

// Once under valgrind memcheck, for each format: the editor opened and closed
// while blocks play, then the module unloaded. No invalid access anywhere
// (exit code 9), and no block definitely lost whose allocation passes
// through our sources (the framework's and the system's own are theirs).
TEST (EditorHost, IsMemoryCleanUnderValgrind)
{
    QUORVANE_REQUIRE_DISPLAY();
    ASSERT_TRUE (juce::File (QUORVANE_VALGRIND).existsAsFile()) << "valgrind is a test package";
    for (const auto* plugin : plugins)
    {
        SCOPED_TRACE (formatOf (plugin));
        const auto log = juce::File::createTempFile (".valgrind");
        const juce::String launcher = juce::String (QUORVANE_VALGRIND)
                                      + " --error-exitcode=9 --leak-check=full --show-leak-kinds=definite"
                                        " --errors-for-leak-kinds=none --fullpath-after= --num-callers=40"
                                        " --suppressions=" QUORVANE_VALGRIND_SUPPRESSIONS
                                        " --log-file="
                                      + log.getFullPathName();
        EditorRun run (plugin, { "--cycles", "2", "--seconds", "0.5", "--events", QUORVANE_DENSE_EVENTS }, launcher);
        const auto exitCode = run.finish (540000);
        const auto report = log.loadFileAsString();
        log.deleteFile();
        EXPECT_EQ (exitCode, 0) << run.text() << "\n" << report;
        EXPECT_EQ (run.shown().size(), 2) << run.text();

        // Each loss record runs from its "definitely lost" line to the next empty one.
        juce::StringArray ours;
        juce::String record;
        for (const auto& rawLine : juce::StringArray::fromLines (report))
        {
            const auto line = rawLine.fromFirstOccurrenceOf ("== ", false, false);
            if (line.contains ("are definitely lost"))
                record = line;
            else if (record.isNotEmpty() && line.trim().isNotEmpty())
                record << "\n" << line;
            else if (record.isNotEmpty())
            {
                if (record.contains (QUORVANE_SOURCE_DIR "/"))
                    ours.add (record);
                record.clear();
            }
        }
        EXPECT_TRUE (ours.isEmpty()) << ours.joinIntoString ("\n\n");
    }
}
