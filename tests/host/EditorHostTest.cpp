#include "core/ApplicationDataFolder.h"
#include "tests/host/EditorRun.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/TestEnvironment.h"
#include "tools/testhost/ExternalTool.h"

#include <gtest/gtest.h>
#include <iostream>
#include <string>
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

// "shown: editor W x H at X Y, ..." -> the editor's top left on the screen.
juce::Point<int> originOf (const juce::String& shownLine)
{
    const auto at = juce::StringArray::fromTokens (
        shownLine.fromFirstOccurrenceOf (" at ", false, false).upToFirstOccurrenceOf (",", false, false), " ", "");
    return { at[0].getIntValue(), at[1].getIntValue() };
}

// Pixels near `colour` that were not near it before, within `area`: what a
// window that opened there (a menu's rim, a tip's text) added.
int newPixelsNear (const juce::Image& before, const juce::Image& after, juce::Rectangle<int> area, juce::Colour colour,
                   int tolerance)
{
    int count = 0;
    area = area.getIntersection (after.getBounds()).getIntersection (before.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (GuiTest::channelDistance (after.getPixelAt (x, y), colour) <= tolerance
                && GuiTest::channelDistance (before.getPixelAt (x, y), colour) > tolerance)
                ++count;
    return count;
}

// The rows and columns where at least `minimum` pixels changed: the body of a
// window that opened between the two captures.
juce::Rectangle<int> changedBody (const juce::Image& before, const juce::Image& after, int minimum)
{
    const auto changed = [&] (int x, int y) {
        return GuiTest::channelDistance (before.getPixelAt (x, y), after.getPixelAt (x, y)) > 12;
    };
    int top = -1, bottom = -1, left = -1, right = -1;
    for (int y = 0; y < after.getHeight(); ++y)
    {
        int n = 0;
        for (int x = 0; x < after.getWidth(); ++x)
            n += changed (x, y) ? 1 : 0;
        if (n >= minimum)
        {
            top = top < 0 ? y : top;
            bottom = y + 1;
        }
    }
    if (top < 0)
        return {};
    for (int x = 0; x < after.getWidth(); ++x)
    {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            n += changed (x, y) ? 1 : 0;
        if (n >= (bottom - top) / 2)
        {
            left = left < 0 ? x : left;
            right = x + 1;
        }
    }
    return left < 0 ? juce::Rectangle<int>() : juce::Rectangle<int> (left, top, right - left, bottom - top);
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

// Runs a tool of the display (xdotool, ImageMagick's import) to its end.
bool runTool (const juce::StringArray& command)
{
    juce::ChildProcess child;
    return child.start (command, 0) && child.waitForProcessToFinish (30000) && child.getExitCode() == 0;
}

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
// (exit code 9), and no block definitely lost that our sources allocated
// (the framework's and the system's own losses are theirs).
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
                                        " --errors-for-leak-kinds=none --fullpath-after= --num-callers=40 --fair-sched=yes"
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
                // The innermost frame with a source file names the code that
                // allocated: ours, or the framework's (which our frames may call).
                for (const auto& frame : juce::StringArray::fromLines (record))
                {
                    if (! frame.contains ("(/") || ! frame.contains (":"))
                        continue;
                    if (frame.contains ("(" QUORVANE_SOURCE_DIR "/"))
                        ours.add (record);
                    break;
                }
                record.clear();
            }
        }
        EXPECT_TRUE (ours.isEmpty()) << ours.joinIntoString ("\n\n");
    }
}

namespace
{
// The tooltip strip's pixels copied from `from` into `image`, so a tip shown
// or hidden there does not count as a window opening elsewhere.
juce::Image withStripOf (const juce::Image& from, juce::Image image, juce::Point<int> origin)
{
    const auto strip = juce::Rectangle<int> (12, 447, 968, 38) + origin;
    juce::Graphics (image).drawImage (from.getClippedImage (strip), strip.toFloat());
    return image;
}
} // namespace

// The editor on screen, probed where the in-process render is: the tooltip
// strip's fill and outline, a white key of each panel, a black key's face
// and the export button, grey while nothing was played.
TEST (EditorHost, ScreenCaptureShowsTheEditorsRegions)
{
    QUORVANE_REQUIRE_DISPLAY();
    for (const auto* plugin : plugins)
    {
        SCOPED_TRACE (formatOf (plugin));
        const auto file = GuiTest::artefactFolder().getChildFile ("EditorHost.ScreenCapture-" + formatOf (plugin) + ".png");
        // Captured once the editor has painted the strip and the button.
        EditorRun run (plugin, { "--stopped", "--seconds", "1.5", "--actions",
                                 "move 1100 900; wait until colour 14 449 4 4 171517; wait until colour 393 18 48 18 6e6e6e",
                                 "--capture", file.getFullPathName() });
        const auto captured = run.waitForLine ("capture: ");
        EXPECT_EQ (run.finish(), 0) << run.text();
        const auto at = juce::StringArray::fromTokens (captured.fromLastOccurrenceOf (" at ", false, false), " ", "");
        const auto screen = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (screen.isValid() && at.size() == 2) << run.text();
        const auto image = screen.getClippedImage ({ at[0].getIntValue(), at[1].getIntValue(), 992, 531 }).createCopy();
        GuiTest::savePng (image, formatOf (plugin));

        struct Probe { const char* what; juce::Rectangle<int> area; juce::uint32 colour; float share; };
        const Probe probes[] = {
            { "tooltip strip fill", { 14, 449, 964, 34 }, 0xff171517, 0.98f },
            { "tooltip strip top edge", { 12, 447, 968, 1 }, 0xff3f3b40, 0.98f },
            { "tooltip strip left edge", { 12, 447, 1, 38 }, 0xff3f3b40, 0.98f },
            { "tooltip strip bottom edge", { 12, 484, 968, 1 }, 0xff3f3b40, 0.98f },
            { "white key of CHORD", { 20, 110, 20, 40 }, 0xfff2f2f2, 0.98f },
            { "white key of MELODY LOCK", { 603, 110, 16, 40 }, 0xfff2f2f2, 0.98f },
            { "black key face", { 60, 100, 30, 20 }, 0xff2e272e, 0.98f },
            { "export button's disabled grey", { 393, 18, 48, 18 }, 0xff6e6e6e, 0.02f },
        };
        for (const auto& p : probes)
            EXPECT_GE (GuiTest::shareNear (image, p.area, juce::Colour (p.colour), 12), p.share) << p.what;
        EXPECT_EQ (GuiTest::shareNear (image, { 379, 10, 96, 34 }, juce::Colour (0xffcccccc), 40), 0.0f)
            << "no enabled export text";
    }
}

// A real pointer over the focused editor, moved by xdotool through the test
// host's actions: the key box's tip shows in the tooltip strip; the key grid
// opened from the box is still open 500 ms after it showed and a click on a
// cell sets the key, and the keyboard focus is back in the editor once the
// grid closed; a key's right-click menu and the preset menu stay open
// until Escape dismisses them. Each step waits for what the one before set
// off (a window painted, a parameter's text); captures and keys that must
// come while a menu runs its own loop are watched for by the host's
// "when" steps, on a thread of their own.
TEST (EditorHost, PointerDrivesTheFocusedEditor)
{
    QUORVANE_REQUIRE_DISPLAY();
    for (const auto* plugin : plugins)
    {
        SCOPED_TRACE (formatOf (plugin));
        const auto folder = GuiTest::artefactFolder();
        const auto name = [&] (const juce::String& step) {
            return folder.getChildFile ("EditorHost.Pointer-" + formatOf (plugin) + "-" + step + ".png").getFullPathName();
        };
        const auto tipSeen = folder.getChildFile ("EditorHost.Pointer-" + formatOf (plugin) + "-tipSeen");
        tipSeen.deleteFile();
        const juce::StringArray steps {
            "focus", "move 1100 900", "wait until colour 14 449 4 4 171517", "capture " + name ("before"),
            "move 180 66", "move 186 70", "until " + tipSeen.getFullPathName() + " 180000", // the key box
            "click 1", "wait until window", "wait 500", "capture " + name ("grid"),   // still open 500 ms on
            "move 149 141", "click 1", "wait until param Key=E", "key Escape",        // the grid's "E" cell
            "wait until restored", "wait until focus-inside within 5000",             // back in the editor
            "capture " + name ("keyMenuBefore"), "move 75 130",                        // C# of "CHORD"
            "when window capture " + name ("keyMenu"), "when window after 700 capture " + name ("keyMenuLater"),
            "when window after 1400 key Escape", "click 3", "wait until restored", "capture " + name ("keyMenuGone"),
            "capture " + name ("presetMenuBefore"), "move 666 27",                    // the preset button
            "when window capture " + name ("presetMenu"), "when window after 700 capture " + name ("presetMenuLater"),
            "when window after 1400 key Escape", "click 1", "wait until restored", "capture " + name ("presetMenuGone"),
            "move 1100 900", // off the editor: later tests' windows open under no pointer
        };
        EditorRun run (plugin, { "--seconds", "1.5", "--print-param", "Key", "--actions", steps.joinIntoString ("; ") });
        const auto origin = originOf (run.waitForLine ("shown:"));
        const auto strip = juce::Rectangle<int> (14, 449, 964, 34) + origin;

        // The key box's tip in the strip. The tooltip's timer needs the
        // pointer to have moved over the box, and a loaded machine delays
        // timer and paint alike: the pointer stirs within the box, a few
        // pixels between captures, until a capture shows the text's pixels
        // or two minutes passed (the host waits three). Each capture is the
        // check and paces the stirs; nothing sleeps a guessed time.
        ASSERT_TRUE (run.waitForLine ("action: until").isNotEmpty()) << run.text();
        const auto tipFile = juce::File (name ("tip"));
        const juce::Point<int> stirs[] = { { 188, 71 }, { 184, 68 }, { 186, 72 }, { 183, 70 } };
        const auto before = juce::ImageFileFormat::loadFrom (juce::File (name ("before")));
        EXPECT_TRUE (before.isValid()) << run.text();
        int tipPixels = 0, attempt = 0;
        juce::String failed;
        for (const auto end = juce::Time::getMillisecondCounter() + 120000;
             before.isValid() && juce::Time::getMillisecondCounter() < end; ++attempt)
        {
            if (! runTool ({ "import", "-window", "root", tipFile.getFullPathName() }))
                break;
            tipPixels = newPixelsNear (before, juce::ImageFileFormat::loadFrom (tipFile), strip, juce::Colour (0xffcccccc), 40);
            const auto at = origin + stirs[attempt % 4];
            if (tipPixels >= 100 || ! ExternalTool::movePointer (at.x, at.y, failed))
                break;
        }
        EXPECT_GE (tipPixels, 100) << "the key box's tip in the strip (text pixels near 0xffcccccc)";
        std::cout << "[ figures  ] the tip showed at capture " << attempt + 1 << std::endl;
        // The grid opens from the box's centre, where the pointer started.
        const auto centre = origin + juce::Point<int> (186, 70);
        EXPECT_TRUE (ExternalTool::movePointer (centre.x, centre.y, failed)) << failed;
        EXPECT_TRUE (tipSeen.create());

        EXPECT_EQ (run.finish(), 0) << run.text();
        folder.getChildFile ("EditorHost.Pointer-" + formatOf (plugin) + "-host.txt").replaceWithText (run.text());
        EXPECT_EQ (noXErrors (run), "");
        const auto keyLine = run.text().fromFirstOccurrenceOf ("param Key = ", false, false).upToFirstOccurrenceOf ("\n", false, false);
        EXPECT_TRUE (keyLine.trim().endsWith ("[E]")) << "the grid's E cell sets the key: " << keyLine;

        const auto load = [&] (const juce::String& step) { return juce::ImageFileFormat::loadFrom (juce::File (name (step))); };
        const auto tip = load ("tip"), grid = load ("grid");
        ASSERT_TRUE (tip.isValid() && grid.isValid()) << run.text();

        const auto body = changedBody (tip, withStripOf (tip, grid, origin), 200);
        EXPECT_GE (body.getWidth(), 277) << "the grid's call-out, 500 ms after it showed";
        EXPECT_GE (body.getHeight(), 66) << "the grid's call-out, 500 ms after it showed";

        for (const auto* menu : { "keyMenu", "presetMenu" })
        {
            SCOPED_TRACE (menu);
            const juce::String stem (menu);
            const auto closed = load (stem + "Before"), open = load (stem), later = load (stem + "Later"),
                       gone = load (stem + "Gone");
            ASSERT_TRUE (closed.isValid() && open.isValid() && later.isValid() && gone.isValid());
            // The menu is where its window changed the screen; its 0xff8b8b8b rim
            // tells it from labels the key change refreshed meanwhile.
            const auto area = changedBody (closed, withStripOf (closed, open, origin), 60);
            EXPECT_FALSE (area.isEmpty()) << "open once shown";
            const auto rim = juce::Colour (0xff8b8b8b);
            EXPECT_GT (newPixelsNear (closed, open, area, rim, 10), 40) << "open once shown";
            EXPECT_GT (newPixelsNear (closed, later, area, rim, 10), 40) << "still open 700 ms later";
            // The refreshed labels' anti-aliased edges leave a few pixels near
            // the rim's grey (7 in the embedded typeface); an open menu gives 40 and more.
            EXPECT_LT (newPixelsNear (closed, gone, area, rim, 10), 15) << "gone after Escape";
        }
    }
}

// "restored" is met by a window that opened and closed, not by none having
// opened yet: a loaded machine may deliver the click that opens a menu after
// the host began waiting, and a capture taken then shows no menu at all.
TEST (EditorHost, RestoredWaitsForTheWindowToOpen)
{
    QUORVANE_REQUIRE_DISPLAY();
    EditorRun run (QUORVANE_VST3, { "--seconds", "0.5", "--actions", "wait until restored within 1500" });
    EXPECT_NE (run.finish(), 0) << run.text();
    EXPECT_TRUE (run.text().contains ("none seen opening")) << run.text();
}

namespace
{
// Forty bars at the test host's 120 bpm and 48 kHz: a note on every beat and
// one on every other, so any 32 of them begin and end with notes.
juce::File writeFortyBars()
{
    constexpr int samplesPerBeat = 24000;
    juce::String text;
    for (int beat = 0; beat < 40 * 4; ++beat)
    {
        const auto start = beat * samplesPerBeat;
        text << start << " 90 30 64\n" << start + samplesPerBeat * 3 / 4 << " 80 30 00\n";
        if (beat % 2 == 0)
            text << start + 100 << " 90 48 5a\n" << start + 100 + samplesPerBeat * 3 / 4 << " 80 48 00\n";
    }
    const auto file = testing_support::getSandboxFolder().getChildFile ("export-drag/forty-bars.events");
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text);
    return file;
}

// Presses "Export" once it is enabled under the pointer (its text white),
// drags out of it and waits until the drag has started.
juce::StringArray pressExportAndDrag()
{
    return { "move 427 27", "wait until colour 393 18 48 18 ffffff 40", "down 1", "move 433 29", "move 447 35",
             "wait until dragging nudging" };
}

struct DraggedExport
{
    juce::File drops, copy; // the drop zone's folder, the copy it reported
    juce::String output;
};

// The test host plays the forty bars with the editor open and runs `steps`,
// dropping into a folder of its own.
DraggedExport dragExport (const char* plugin, const juce::String& stem, const juce::StringArray& steps)
{
    const auto events = writeFortyBars();
    DraggedExport result;
    result.drops = testing_support::getSandboxFolder().getChildFile ("export-drag").getNonexistentChildFile (
        stem + "-" + formatOf (plugin), {}, false);
    EditorRun run (plugin, { "--seconds", "0.5", "--events", events.getFullPathName(), "--drop-to",
                             result.drops.getFullPathName(), "--actions", steps.joinIntoString ("; ") });
    const auto dropped = run.waitForLine ("dropped: ");
    EXPECT_EQ (run.finish(), 0) << run.text();
    EXPECT_EQ (noXErrors (run), "");
    result.copy = juce::File (dropped.fromFirstOccurrenceOf ("dropped: ", false, false).trim());
    result.output = run.text();
    return result;
}
} // namespace

// The export as a user does it: the test host plays the 40 bars through the
// plug-in while its editor is open, the pointer presses "Export" (379, 10,
// 96, 34), drags out of the editor onto the host's drop zone and lets go;
// the copy the host received is read back by Debian's python3-mido.
TEST (EditorHost, ExportDragDropsACopyOfTheLast32Bars)
{
    QUORVANE_REQUIRE_DISPLAY();
    for (const auto* plugin : plugins)
    {
        SCOPED_TRACE (formatOf (plugin));
        // Each step waits for what the drag needs next: the drop zone told of
        // it (the pointer stirring, as a drag's source tells a window only
        // when the pointer moves) before the button is let go.
        juce::StringArray steps { "played" };
        steps.addArray (pressExportAndDrag());
        steps.addArray ({ "move drop 100 50", "wait until drag-over nudging", "up 1", "dropped", "move 1100 900" });
        const auto run = dragExport (plugin, "dropped", steps);
        ASSERT_TRUE (run.copy.isAChildOf (run.drops) && run.copy.existsAsFile()) << run.output;
        EXPECT_EQ (run.copy.getFileName(), "Quorvane.mid");

        juce::ChildProcess reader;
        ASSERT_TRUE (reader.start (juce::StringArray { QUORVANE_TEST_PYTHON, QUORVANE_MIDI_CHECK_SCRIPT,
                                                       run.copy.getFullPathName(), "--bars", "32", "--ticks", "960" }));
        const auto check = reader.readAllProcessOutput();
        ASSERT_TRUE (reader.waitForProcessToFinish (30000));
        EXPECT_EQ (reader.getExitCode(), 0u) << check << "(the check needs Debian's python3-mido)";
    }
}

// A drag let go over the empty desktop, right of the editor, drops nothing;
// the next press on "Export" must still drag, and that drag reaches the drop
// zone with the export. Also when the host's window, which the first drag
// crossed, then got a drop: the framework's source sends one there when the
// window's answer to its last position comes after the pointer left, and the
// window keeps it pending until the next drag that enters.
TEST (EditorHost, ExportDragLetGoOverTheDesktopLeavesTheNextDragWorking)
{
    QUORVANE_REQUIRE_DISPLAY();
    const struct
    {
        const char* name;
        juce::StringArray between;
    } cases[] = { { "desktop", {} }, { "stray", { "stray drop" } } };
    for (const auto* plugin : plugins)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (formatOf (plugin)) + " " + c.name);
            juce::StringArray steps { "played" };
            steps.addArray (pressExportAndDrag());
            steps.addArray ({ "move 1100 300", "move 1104 302", "up 1" });
            steps.addArray (c.between);
            steps.addArray (pressExportAndDrag());
            steps.addArray ({ "move drop 100 50", "wait until drag-over nudging", "up 1", "dropped", "move 1100 900" });
            const auto run = dragExport (plugin, c.name, steps);
            EXPECT_TRUE (run.copy.isAChildOf (run.drops) && run.copy.getSize() > 14) << run.output;
            EXPECT_EQ (run.drops.getNumberOfChildFiles (juce::File::findFiles), 1) << "the desktop got nothing";
        }
}

// A host that does not end holds its test only as long as the limit given;
// the test then fails with what the host printed.
TEST (EditorHost, HostThatDoesNotEndIsStoppedWithWhatItPrinted)
{
    EditorRun run (QUORVANE_VST3, { "--cycles", "0", "--seconds", "600" });
    EXPECT_TRUE (run.waitForLine ("start: rss").isNotEmpty()) << run.text();
    EXPECT_EQ (run.finish (1000), -2);
    EXPECT_TRUE (run.text().contains ("start: rss")) << run.text();
    EXPECT_TRUE (run.text().contains ("the host was killed")) << run.text();
}
