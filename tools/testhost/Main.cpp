// QuorvaneTestHost: loads a plug-in file as a DAW would and plays MIDI
// through it. See `QuorvaneTestHost --help`.

#include "tools/testhost/DropZone.h"
#include "tools/testhost/TestHost.h"
#include "tools/testhost/HostDisplay.h"
#include <atomic>
#include <ctime>
#include <functional>
#include <iostream>
#include <mutex>
#include <set>
#include <thread>

namespace
{
const char* const usage = R"(usage:
  QuorvaneTestHost info PLUGIN
  QuorvaneTestHost play PLUGIN [options]
  QuorvaneTestHost editor PLUGIN [editor options]

PLUGIN is a .vst3 bundle or a VST2 .so.
play options:
  --events FILE      input events, one per line: "sample hexbyte hexbyte ..."
  --midi FILE        input Standard MIDI File (its tempo map gives the sample times)
  --length SAMPLES   how long to play (default: last input event + one second)
  --rate HZ          sample rate (48000)      --block N   block size (512)
  --bpm BPM          tempo (120)              --no-tempo  the play head reports no tempo
  --stopped          transport not playing    --loop A:B  loop from quarter note A to B
  --param NAME=V     set a parameter by name or id (normalised 0..1) before playing; repeatable
  --audio-thread     play from a thread of its own in real time, the message loop running beside it
  --starved          play from a thread of its own as an offline bounce: non-realtime, no message
                     loop until the end (the same output as --audio-thread is expected)
  --state-in FILE    restore plug-in state before playing
  --state-out FILE   save plug-in state after playing
  --out-midi FILE    write what the plug-in emitted as a MIDI file (a tick per sample when possible)
  --out-events FILE  write the emitted events as an event list (default: print them)
editor options (needs a display with a window manager, see scripts/with-display.sh):
  --seconds S        run the message loop this long per opening (2)
  --cycles N         open and close the editor N times (1); 0: never open it,
                     only run the message loop for --seconds (a baseline)
  --events FILE / --midi FILE
                     play these events over and over on a second thread, as
                     a DAW's audio thread does, while the editor is open
  --realtime         ... a block per block's duration, as an audio device paces it
  --actions "A; B"   before the last closing, drive the open editor through
                     xdotool, coordinates relative to the editor's top left:
                       focus (the host's window, then the plug-in's inside it) |
                       move X Y | move drop X Y (relative to the drop
                       zone) | click [BUTTON] | down [BUTTON] | up [BUTTON] |
                       key KEYS | wait MS | capture FILE |
                       wait until CONDITION [within MS] [nudging] (run the
                       loop until CONDITION holds, 30 s at most; fails after,
                       naming it; "nudging" moves the pointer a pixel to and
                       fro meanwhile, as a hand holding a drag does) |
                       until FILE [MS] (wait until file FILE [within MS], 60 s
                       by default, while someone else drives the editor) |
                       played [MS] (wait until played, 120 s by default) |
                       dropped [MS] (wait until dropped, 30 s by default) |
                       when CONDITION [within MS] [after MS] capture FILE |
                       when CONDITION [within MS] [after MS] key KEYS (watched
                       on a thread of its own once this step runs: MS after
                       CONDITION first held; even while a plug-in's modal menu
                       holds the loop; only screen conditions; if CONDITION
                       did not hold in time, the step still acts and the run
                       fails) |
                       later MS capture FILE | later MS key KEYS (MS from now,
                       even while a plug-in's modal menu holds the loop)
                     conditions:
                       window      a window other than the host's own shows and
                                   has painted (a menu or call-out the editor
                                   opened): half its pixels differ from the
                                   screen before this step (screen)
                       no-window   no such window shows any more (screen)
                       restored    none shows, and where the last "window" saw
                                   one the screen is as before it opened but
                                   for a fifth of the pixels (screen)
                       colour X Y W H RRGGBB [TOLERANCE]
                                   a pixel of that area of the editor is within
                                   TOLERANCE (12) of the colour in each channel
                                   (screen)
                       no-colour X Y W H RRGGBB [TOLERANCE]   ... none is (screen)
                       param NAME=TEXT   the parameter's text is TEXT
                       file FILE   FILE exists
                       played      the second thread played the events once
                       dragging    a window started a drag (it owns the drag-and-drop
                                   selection; screen)
                       drag-over   a drag is over the drop zone (--drop-to)
                       dropped     a file has been dropped on the drop zone
  --capture FILE     save an X-level capture of the screen as PNG (ImageMagick's
                     import) before the last closing, after the actions
  --print-param NAME print "param NAME = VALUE [TEXT]" before the last closing;
                     repeatable
  --drop-to FOLDER   also open a "Drop zone" window below the editor's: files
                     dropped on it are copied into FOLDER ("dropped: PATH"), and
                     an opening's --seconds end at its first drop; the last
                     opening keeps it for the actions; prints "windows: E D"
                     once both show, their X window ids in decimal
  prints "start: rss KB", "editor: W x H" for each opening, then once the loop ran
  "shown: editor W x H at X Y, window W x H, rss KB" and after each closing
  "closed: rss KB"; "audio: played the events once" when the second thread has
  played the whole list; at the end the message thread's and the process's CPU
  time and the blocks played. X errors are reported as "X error: ..." and do
  not end the host
)";

int fail (const juce::String& message)
{
    std::cerr << message << std::endl;
    return 2;
}

juce::String optionValue (const juce::StringArray& args, const juce::String& name, const juce::String& fallback = {})
{
    const auto index = args.indexOf (name);
    return index >= 0 && index + 1 < args.size() ? args[index + 1] : fallback;
}

// The audio thread of a DAW: the list played again and again, block by
// block, until stopped; with `realtime` one block per block's duration.
class AudioThread
{
public:
    AudioThread (TestHost& h, std::vector<TestHost::TimedEvent> events, bool realtime)
        : host (h), input (std::move (events))
    {
        const auto blockSize = (juce::int64) host.transport().blockSize;
        length = juce::jmax (blockSize * 16, (input.empty() ? 0 : input.back().sample) + blockSize);
        thread = std::thread ([this, blockSize, realtime] {
            const auto blockMs = 1000.0 * (double) blockSize / host.transport().sampleRate;
            auto deadline = juce::Time::getMillisecondCounterHiRes();
            std::vector<TestHost::TimedEvent> block;
            for (juce::int64 position = 0; ! stop.load(); position = (position + blockSize) % length)
            {
                block.clear();
                for (const auto& e : input)
                    if (e.sample >= position && e.sample < position + blockSize)
                        block.push_back ({ e.sample - position, e.message });
                host.play (block, blockSize);
                const auto roundEnds = position + blockSize >= length;
                if (roundEnds)
                    completedRounds.fetch_add (1);
                if (! realtime)
                {
                    if (roundEnds)
                        wake.wait (5); // as fast as it goes, with a breath between rounds
                    continue;
                }
                deadline += blockMs;
                const auto wait = deadline - juce::Time::getMillisecondCounterHiRes();
                if (wait > 0)
                    wake.wait ((int) wait);
                else
                    deadline = juce::Time::getMillisecondCounterHiRes(); // fell behind: don't rush to catch up
            }
        });
    }

    int rounds() const noexcept { return completedRounds.load(); }

    ~AudioThread()
    {
        stop.store (true);
        wake.signal();
        thread.join();
    }

private:
    TestHost& host;
    std::vector<TestHost::TimedEvent> input;
    juce::int64 length = 0;
    std::atomic<bool> stop { false };
    std::atomic<int> completedRounds { 0 };
    juce::WaitableEvent wake;
    std::thread thread;
};

// Resident memory of this process, in kB (0 where /proc has none).
juce::int64 residentKilobytes()
{
    for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString()))
        if (line.startsWith ("VmRSS:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    return 0;
}

double threadCpuMilliseconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

double processCpuMilliseconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

bool runTool (const juce::StringArray& command, juce::String& error)
{
    juce::ChildProcess child;
    if (! child.start (command, juce::ChildProcess::wantStdErr) || ! child.waitForProcessToFinish (30000)
        || child.getExitCode() != 0)
    {
        error = command.joinIntoString (" ") + " failed (is it installed?)";
        return false;
    }
    return true;
}

// A component's top left on the screen, as the X server has it now.
juce::Point<int> screenOrigin (juce::Component& component)
{
    auto* window = component.getTopLevelComponent();
    return HostDisplay::screenBounds (window->getWindowHandle()).getPosition()
           + window->getLocalPoint (&component, juce::Point<int>());
}

bool captureScreen (const juce::File& file, juce::Component& editor, juce::String& error)
{
    if (! runTool ({ "import", "-window", "root", file.getFullPathName() }, error) || ! file.existsAsFile())
    {
        error = "screen capture failed (is ImageMagick's import installed?)";
        return false;
    }
    const auto origin = screenOrigin (editor);
    std::cout << "capture: " << file.getFullPathName() << " with the editor at " << origin.x << " " << origin.y
              << std::endl;
    return true;
}

// What "later" started; waited for before the editor closes.
std::vector<std::unique_ptr<juce::ChildProcess>>& laterSteps()
{
    static std::vector<std::unique_ptr<juce::ChildProcess>> steps;
    return steps;
}

// What the --actions script acts on: the editor, and what the options added.
struct ActionTargets
{
    juce::Component& editor;
    juce::File cwd;
    TestHost& host;
    juce::Component* dropZone = nullptr;                 // with --drop-to
    std::function<int()> droppedFiles = [] { return 0; };
    std::function<bool()> dragOver = [] { return false; };
    const AudioThread* audio = nullptr;                  // with --events or --midi
    std::set<juce::uint64> ownWindows {};                // the top-level windows showing as the actions begin

    // What the window conditions share: the screen before the last "window"
    // step, and where the window it saw opened.
    struct Screen
    {
        std::mutex mutex;
        juce::Image before;
        juce::Rectangle<int> lastWindow;
    };
    std::shared_ptr<Screen> screen = std::make_shared<Screen>();
};

int distance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs ((int) a.getRed() - (int) b.getRed()), std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()));
}

// The share of the pixels of `area` (screen) that now differ by more than
// 12 from `before`, a capture of the whole screen; 0 for an empty area.
float shareChanged (const juce::Image& before, juce::Rectangle<int> area)
{
    area = area.getIntersection (before.getBounds());
    const auto now = HostDisplay::screenPixels (area);
    if (area.isEmpty() || now.getWidth() != area.getWidth() || now.getHeight() != area.getHeight())
        return 0.0f;
    int changed = 0;
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            changed += distance (now.getPixelAt (x, y), before.getPixelAt (area.getX() + x, area.getY() + y)) > 12 ? 1 : 0;
    return (float) changed / (float) (area.getWidth() * area.getHeight());
}

// What a script waits for, as it named it. A screen condition asks only
// the X server, so a "when" step's thread may watch it.
struct Condition
{
    juce::String name;
    std::function<bool()> holds;
    std::function<juce::String()> seen = [] { return juce::String(); }; // for the failure message
    bool onScreen = false;
};

bool isNumber (const juce::String& word)
{
    return word.isNotEmpty() && word.containsOnly ("0123456789");
}

// Reads the condition at words[index] and moves index past it.
bool parseCondition (const juce::StringArray& words, int& index, const ActionTargets& targets, Condition& condition,
                     juce::String& error)
{
    const auto what = words[index];
    const auto first = index;
    if (what == "window" || what == "no-window" || what == "restored")
    {
        const auto own = targets.ownWindows;
        const auto others = [own] {
            std::vector<HostDisplay::TopLevelWindow> result;
            for (const auto& window : HostDisplay::showingTopLevelWindows())
                if (own.count (window.id) == 0)
                    result.push_back (window);
            return result;
        };
        auto& screen = targets.screen;
        if (what == "window")
        {
            // Opened and painted: most of its pixels differ from what was
            // there before (a window just mapped still shows what it covers).
            const auto before = std::make_shared<juce::Image> (HostDisplay::screenPixels ({ 0, 0, 1 << 14, 1 << 14 }));
            {
                const std::lock_guard<std::mutex> lock (screen->mutex);
                screen->before = *before;
            }
            condition.holds = [others, before, screen] {
                for (const auto& window : others())
                    if (shareChanged (*before, window.bounds) >= 0.5f)
                    {
                        const std::lock_guard<std::mutex> lock (screen->mutex);
                        screen->lastWindow = window.bounds;
                        return true;
                    }
                return false;
            };
        }
        else if (what == "no-window")
        {
            condition.holds = [others] { return others().empty(); };
        }
        else
        {
            // Closed, and the editor has painted over where it was again.
            condition.holds = [others, screen] {
                const std::lock_guard<std::mutex> lock (screen->mutex);
                return others().empty() && shareChanged (screen->before, screen->lastWindow) < 0.2f;
            };
        }
        condition.seen = [others] { return juce::String ((int) others().size()) + " other window(s) showing"; };
        condition.onScreen = true;
        index += 1;
    }
    else if ((what == "colour" || what == "no-colour") && index + 5 < words.size()
             && isNumber (words[index + 1]) && isNumber (words[index + 2]) && isNumber (words[index + 3])
             && isNumber (words[index + 4]) && words[index + 5].containsOnly ("0123456789abcdefABCDEF"))
    {
        const auto area = juce::Rectangle<int> (words[index + 1].getIntValue(), words[index + 2].getIntValue(),
                                                words[index + 3].getIntValue(), words[index + 4].getIntValue())
                          + screenOrigin (targets.editor);
        const auto colour = juce::Colour ((juce::uint32) words[index + 5].getHexValue32()).withAlpha ((juce::uint8) 255);
        index += 6;
        const auto tolerance = isNumber (words[index]) ? words[index++].getIntValue() : 12;
        // The nearest pixel's largest channel distance; 256 when nothing could be read.
        const auto nearest = [area, colour] {
            const auto pixels = HostDisplay::screenPixels (area);
            int best = 256;
            for (int y = 0; y < pixels.getHeight(); ++y)
                for (int x = 0; x < pixels.getWidth(); ++x)
                    best = juce::jmin (best, distance (pixels.getPixelAt (x, y), colour));
            return best;
        };
        const auto wanted = what == "colour";
        condition.holds = [nearest, tolerance, wanted] { return (nearest() <= tolerance) == wanted; };
        condition.seen = [nearest] { return "the nearest pixel is " + juce::String (nearest()) + " away"; };
        condition.onScreen = true;
    }
    else if (what == "param" && words[index + 1].contains ("="))
    {
        const auto name = words[index + 1].upToLastOccurrenceOf ("=", false, false);
        const auto text = words[index + 1].fromLastOccurrenceOf ("=", false, false);
        auto* parameter = targets.host.findParameter (name);
        if (parameter == nullptr)
        {
            error = "no parameter " + name;
            return false;
        }
        condition.holds = [parameter, text] { return parameter->getCurrentValueAsText() == text; };
        condition.seen = [parameter] { return "it is " + parameter->getCurrentValueAsText(); };
        index += 2;
    }
    else if (what == "file" && words[index + 1].isNotEmpty())
    {
        const auto file = targets.cwd.getChildFile (words[index + 1]);
        condition.holds = [file] { return file.exists(); };
        index += 2;
    }
    else if (what == "played")
    {
        const auto* audio = targets.audio;
        if (audio == nullptr)
        {
            error = "played needs --events or --midi";
            return false;
        }
        condition.holds = [audio] { return audio->rounds() > 0; };
        index += 1;
    }
    else if (what == "dragging")
    {
        condition.holds = [] { return HostDisplay::dragSelectionOwned(); };
        condition.onScreen = true;
        index += 1;
    }
    else if (what == "drag-over" || what == "dropped")
    {
        if (targets.dropZone == nullptr)
        {
            error = what + " needs --drop-to";
            return false;
        }
        // Counted over the whole opening: the drop may land while the
        // release step's own loop runs.
        const auto dropped = targets.droppedFiles;
        condition.holds = what == "dropped" ? std::function<bool()> ([dropped] { return dropped() > 0; })
                                            : targets.dragOver;
        condition.seen = [] {
            return HostDisplay::dragSelectionOwned() ? "a drag's source owns the selection" : "no drag was started";
        };
        index += 1;
    }
    else
    {
        error = "unknown condition: " + words.joinIntoString (" ", first);
        return false;
    }
    condition.name = words.joinIntoString (" ", first, index - first);
    return true;
}

// "within MS" at words[index], if it is there.
int deadlineAt (const juce::StringArray& words, int& index, int fallback)
{
    if (words[index] != "within" || ! isNumber (words[index + 1]))
        return fallback;
    index += 2;
    return words[index - 1].getIntValue();
}

juce::String timedOut (const Condition& condition, int ms)
{
    auto message = "wait until " + condition.name + ": did not hold within " + juce::String (ms) + " ms";
    if (const auto seen = condition.seen(); seen.isNotEmpty())
        message << " (" << seen << ")";
    return message;
}

// The "when" steps: each watches its condition on a thread of its own and
// then captures or presses keys, whatever the message thread is doing.
class Watchers
{
public:
    ~Watchers() { finish(); }

    void add (Condition condition, int withinMs, int afterMs, juce::StringArray command)
    {
        threads.emplace_back ([this, condition = std::move (condition), withinMs, afterMs, command = std::move (command)] {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            while (! stop.load() && ! condition.holds())
            {
                if (juce::Time::getMillisecondCounterHiRes() - start > withinMs)
                {
                    // The run fails, but the step still acts: a key that closes
                    // a menu must come, or the menu's loop holds the host.
                    report ("when " + timedOut (condition, withinMs).fromFirstOccurrenceOf ("wait until ", false, false));
                    break;
                }
                juce::Thread::sleep (10);
            }
            juce::Thread::sleep (afterMs);
            juce::String error;
            if (! runTool (command, error))
                report (error);
        });
    }

    /** Waits for every watcher; the first failure, or empty. */
    juce::String finish()
    {
        for (auto& thread : threads)
            thread.join();
        threads.clear();
        const std::lock_guard<std::mutex> lock (mutex);
        return failure;
    }

    void abandon() { stop.store (true); }

private:
    void report (const juce::String& message)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (failure.isEmpty())
            failure = message;
    }

    std::vector<std::thread> threads;
    std::atomic<bool> stop { false };
    std::mutex mutex;
    juce::String failure;
};

// Pumps the message loop until `done` holds or `ms` passed; false on time out.
bool pumpUntil (const std::function<bool()>& done, int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, ms);
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
    return true;
}

// The --actions script, step by step, on the message thread: the loop runs
// between steps, so the editor sees each pointer event as a user's.
bool runActions (const juce::String& script, const ActionTargets& targets, Watchers& watchers, juce::String& error)
{
    const auto pump = [] (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); };
    const auto& cwd = targets.cwd;
    // Waits on the message thread, pumping, until the condition at words[index] holds.
    const auto waitUntil = [&] (juce::StringArray words, int index, int fallbackMs) {
        Condition condition;
        if (! parseCondition (words, index, targets, condition, error))
            return false;
        const auto within = deadlineAt (words, index, fallbackMs);
        const auto nudging = words[index] == "nudging";
        if (index + (nudging ? 1 : 0) < words.size())
        {
            error = "unexpected: " + words.joinIntoString (" ", index);
            return false;
        }
        // A drag's source tells a window under it about the drag only when
        // the pointer moves after its last answer, so a hand holding a drag
        // keeps it stirring: a pixel to and fro every 100 ms.
        auto nextNudge = juce::Time::getMillisecondCounter();
        int nudge = 1;
        const auto holds = [&] {
            if (condition.holds())
                return true;
            if (nudging && juce::Time::getMillisecondCounter() >= nextNudge)
            {
                juce::String ignored;
                runTool ({ "xdotool", "mousemove_relative", "--sync", "--", juce::String (nudge), "0" }, ignored);
                nudge = -nudge;
                nextNudge = juce::Time::getMillisecondCounter() + 100;
            }
            return false;
        };
        if (pumpUntil (holds, within))
        {
            // What the host answered meanwhile (a drop target's status) reaches
            // the server before the next step's input.
            HostDisplay::syncHostDisplay();
            return true;
        }
        error = timedOut (condition, within);
        return false;
    };
    for (auto step : juce::StringArray::fromTokens (script, ";", "\""))
    {
        step = step.trim();
        if (step.isEmpty())
            continue;
        const auto words = juce::StringArray::fromTokens (step, " ", "\"");
        const auto& verb = words[0];
        const auto button = words.size() > 1 ? words[1] : juce::String ("1");
        std::cout << "action: " << step << std::endl;
        bool ok = true;
        if (verb == "wait" && words[1] == "until")
        {
            ok = waitUntil (words, 2, 30000);
        }
        else if (verb == "wait")
        {
            pump (words[1].getIntValue());
        }
        else if (verb == "move" && (words.size() == 3 || (words.size() == 4 && words[1] == "drop")))
        {
            // Down or up, the pointer moves as a hand moves it: the server
            // sends motion to whoever holds the pointer (a running drag's grab).
            const auto onDrop = words.size() == 4;
            if (onDrop && targets.dropZone == nullptr)
            {
                error = "move drop needs --drop-to";
                return false;
            }
            const auto at = screenOrigin (onDrop ? *targets.dropZone : targets.editor)
                            + juce::Point<int> { words[words.size() - 2].getIntValue(), words[words.size() - 1].getIntValue() };
            ok = runTool ({ "xdotool", "mousemove", "--sync", juce::String (at.x), juce::String (at.y) }, error);
        }
        else if (verb == "click" || verb == "down" || verb == "up")
        {
            const auto* command = verb == "click" ? "click" : verb == "down" ? "mousedown" : "mouseup";
            ok = runTool ({ "xdotool", command, button }, error);
        }
        else if (verb == "key" && words.size() > 1)
        {
            ok = runTool ({ "xdotool", "key", words[1] }, error);
        }
        else if (verb == "focus")
        {
            // The window manager activates the host's window; then the
            // plug-in's own window inside it takes the keyboard focus.
            auto* peer = targets.editor.getPeer();
            ok = peer != nullptr
                 && runTool ({ "xdotool", "windowactivate", "--sync",
                               juce::String ((juce::pointer_sized_int) peer->getNativeHandle()) },
                             error);
            if (ok && ! HostDisplay::focusInnermostWindowAt (peer->getNativeHandle(),
                                                              targets.editor.getBounds().getCentre()))
            {
                error = "no window inside the editor to focus";
                ok = false;
            }
        }
        else if (verb == "played" || verb == "dropped")
        {
            // Short forms of "wait until played" and "wait until dropped".
            const auto ms = words.size() > 1 ? words[1] : juce::String (verb == "played" ? "120000" : "30000");
            ok = waitUntil ({ "wait", "until", verb, "within", ms }, 2, 0);
        }
        else if (verb == "later" && words.size() >= 4 && (words[2] == "capture" || words[2] == "key"))
        {
            // On its own, MS from now, whatever the message thread is doing
            // then (a plug-in's modal menu may be running inside it).
            const auto seconds = juce::String (words[1].getIntValue() / 1000.0);
            const auto command = words[2] == "capture"
                                     ? "import -window root '" + cwd.getChildFile (words[3]).getFullPathName() + "'"
                                     : "xdotool key '" + words[3] + "'";
            auto child = std::make_unique<juce::ChildProcess>();
            ok = child->start (juce::StringArray { "sh", "-c", "sleep " + seconds + " && " + command }, 0);
            if (ok)
                laterSteps().push_back (std::move (child));
            else
                error = "could not start: " + command;
        }
        else if (verb == "until" && words.size() >= 2)
        {
            // Someone else drives the editor meanwhile (a test, a person with
            // xdotool) and creates FILE when done.
            ok = waitUntil ({ "wait", "until", "file", words[1], "within", words.size() > 2 ? words[2] : "60000" }, 2, 0);
        }
        else if (verb == "when" && words.size() >= 4)
        {
            int index = 1;
            Condition condition;
            ok = parseCondition (words, index, targets, condition, error);
            if (ok && ! condition.onScreen)
            {
                error = "when watches only screen conditions: " + condition.name;
                ok = false;
            }
            const auto within = deadlineAt (words, index, 30000);
            const auto after = words[index] == "after" && isNumber (words[index + 1]) ? words[(index += 2) - 1].getIntValue() : 0;
            juce::StringArray command;
            if (words[index] == "capture" && index + 2 == words.size())
                command = { "import", "-window", "root", cwd.getChildFile (words[index + 1]).getFullPathName() };
            else if (words[index] == "key" && index + 2 == words.size())
                command = { "xdotool", "key", words[index + 1] };
            if (ok && command.isEmpty())
            {
                error = "when needs capture FILE or key KEYS last: " + step;
                ok = false;
            }
            if (ok)
                watchers.add (std::move (condition), within, after, command);
        }
        else if (verb == "capture" && words.size() == 2)
        {
            ok = captureScreen (cwd.getChildFile (words[1]), targets.editor, error);
        }
        else
        {
            error = "unknown action: " + step;
            return false;
        }
        if (! ok)
            return false;
        pump (20); // what the step set off, before the next one
    }
    return true;
}

class EditorWindow : public juce::DocumentWindow
{
public:
    explicit EditorWindow (juce::AudioProcessorEditor* editor)
        : juce::DocumentWindow ("QuorvaneTestHost", juce::Colours::black, juce::DocumentWindow::closeButton, false)
    {
        // The native window is made only once size and position are final:
        // made at the default size first, the window manager now and then
        // kept that size and placement (128 x 128 at the top left).
        setUsingNativeTitleBar (true);
        setContentOwned (editor, true);
        setTopLeftPosition (40, 40);
        addToDesktop();
        setVisible (true);
    }
    void closeButtonPressed() override { setVisible (false); }
};

// Below the editor, where a DAW's tracks would be.
class DropWindow : public juce::DocumentWindow
{
public:
    DropWindow (const juce::File& folder, juce::Point<int> position)
        : juce::DocumentWindow ("Drop zone", juce::Colours::black, 0)
    {
        setUsingNativeTitleBar (true);
        setContentOwned (new DropZone (folder, [this] (const juce::File& copy)
        {
            std::cout << "dropped: " << copy.getFullPathName() << std::endl;
            ++drops;
        }), true);
        setTopLeftPosition (position);
        setVisible (true);
    }

    int drops = 0;
};

int runEditor (TestHost& host, const juce::StringArray& args)
{
    const auto seconds = optionValue (args, "--seconds", "2").getDoubleValue();
    const auto cycles = optionValue (args, "--cycles", "1").getIntValue();
    if (seconds < 0 || cycles < 0)
        return fail ("--seconds and --cycles must not be negative");
    if (! host.plugin().hasEditor())
        return fail ("the plug-in has no editor");

    std::vector<TestHost::TimedEvent> input;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto events = optionValue (args, "--events");
    const auto midi = optionValue (args, "--midi");
    if (events.isNotEmpty())
        input = TestHost::parseEventList (cwd.getChildFile (events).loadFileAsString());
    else if (midi.isNotEmpty())
        input = TestHost::readMidiFile (cwd.getChildFile (midi), host.transport().sampleRate);

    std::unique_ptr<AudioThread> audio;
    if (events.isNotEmpty() || midi.isNotEmpty())
        audio = std::make_unique<AudioThread> (host, std::move (input), args.contains ("--realtime"));

    const auto messageCpuAtStart = threadCpuMilliseconds();
    const auto processCpuAtStart = processCpuMilliseconds();
    const auto wallAtStart = juce::Time::getMillisecondCounterHiRes();
    const auto pump = [] (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); };

    std::cout << "start: rss " << residentKilobytes() << std::endl;
    if (cycles == 0)
        pump ((int) (seconds * 1000.0));

    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        const auto last = cycle == cycles - 1;
        auto* editor = host.plugin().createEditorIfNeeded();
        if (editor == nullptr)
            return fail ("the plug-in made no editor");
        auto window = std::make_unique<EditorWindow> (editor);
        std::cout << "editor: " << editor->getWidth() << " x " << editor->getHeight() << std::endl;

        std::unique_ptr<DropWindow> dropWindow;
        if (const auto dropTo = optionValue (args, "--drop-to"); dropTo.isNotEmpty())
            dropWindow = std::make_unique<DropWindow> (cwd.getChildFile (dropTo),
                                                       window->getBounds().getBottomLeft() + juce::Point<int> (0, 40));
        bool positionsShown = dropWindow == nullptr, roundShown = audio == nullptr;

        for (const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) (seconds * 1000.0);
             juce::Time::getMillisecondCounter() < end && (dropWindow == nullptr || dropWindow->drops == 0);)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            if (! positionsShown && editor->isShowing() && dropWindow->getContentComponent()->isShowing())
            {
                std::cout << "windows: " << (juce::pointer_sized_uint) window->getWindowHandle() << " "
                          << (juce::pointer_sized_uint) dropWindow->getWindowHandle() << std::endl;
                positionsShown = true;
            }
            if (! roundShown && audio->rounds() > 0)
            {
                std::cout << "audio: played the events once" << std::endl;
                roundShown = true;
            }
        }
        // The last opening keeps the drop zone for the actions (a drag onto it).
        if (! last)
            dropWindow.reset();

        // The editor fills the window's client area; X knows where that is.
        const auto client = HostDisplay::screenBounds (window->getWindowHandle());
        std::cout << "shown: editor " << editor->getWidth() << " x " << editor->getHeight() << " at " << client.getX()
                  << " " << client.getY() << ", window " << client.getWidth() << " x " << client.getHeight()
                  << ", rss " << residentKilobytes() << std::endl;

        if (last)
        {
            juce::String error;
            ActionTargets targets { *editor, cwd, host };
            if (dropWindow != nullptr)
            {
                auto* zone = dynamic_cast<DropZone*> (dropWindow->getContentComponent());
                targets.dropZone = zone;
                targets.droppedFiles = [&dropWindow] { return dropWindow->drops; };
                targets.dragOver = [zone] { return zone->isDragOver(); };
            }
            targets.audio = audio.get();
            for (const auto& shown : HostDisplay::showingTopLevelWindows())
                targets.ownWindows.insert (shown.id);
            for (auto* own : { (juce::Component*) window.get(), (juce::Component*) dropWindow.get() })
                if (own != nullptr)
                    targets.ownWindows.insert (HostDisplay::topLevelWindowOf (own->getWindowHandle()));
            if (const auto actions = optionValue (args, "--actions"); actions.isNotEmpty())
            {
                Watchers watchers;
                const auto done = runActions (actions, targets, watchers, error);
                if (! done)
                    watchers.abandon();
                if (const auto failure = watchers.finish(); done && failure.isNotEmpty())
                    error = failure;
                if (! done || error.isNotEmpty())
                    return fail (error);
            }
            for (auto& step : laterSteps())
                step->waitForProcessToFinish (30000);
            laterSteps().clear();
            if (const auto capture = optionValue (args, "--capture"); capture.isNotEmpty())
                if (! captureScreen (cwd.getChildFile (capture), *editor, error))
                    return fail (error);
            for (int i = args.indexOf ("--print-param"); i >= 0 && i + 1 < args.size();
                 i = args.indexOf ("--print-param", false, i + 1))
            {
                auto* parameter = host.findParameter (args[i + 1]);
                if (parameter == nullptr)
                    return fail ("no parameter " + args[i + 1]);
                std::cout << "param " << args[i + 1] << " = " << parameter->getValue() << " ["
                          << parameter->getCurrentValueAsText() << "]" << std::endl;
            }
        }

        // As a DAW does: the editor (and with it the plug-in's view) goes
        // first, and the window only once the plug-in has let go of it, since
        // destroying the window destroys the plug-in's own child window too.
        // What the host still queued for the plug-in's window (a VST2 view
        // clears it when painting) reaches the server while it exists.
        dropWindow.reset();
        HostDisplay::syncHostDisplay();
        window->clearContentComponent();
        pump (50);
        window.reset();
        pump (10);
        std::cout << "closed: rss " << residentKilobytes() << std::endl;
    }

    audio.reset();
    std::cout << "cpu: message thread " << juce::roundToInt (threadCpuMilliseconds() - messageCpuAtStart)
              << " ms, process " << juce::roundToInt (processCpuMilliseconds() - processCpuAtStart) << " ms, over "
              << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - wallAtStart) << " ms" << std::endl;
    std::cout << "blocks: " << host.getSamplesPlayed() / host.transport().blockSize << std::endl;
    return 0;
}

int run (const juce::StringArray& args)
{
    if (args.size() < 2 || args.contains ("--help"))
    {
        std::cout << usage;
        return args.contains ("--help") ? 0 : 2;
    }

    const auto command = args[0];
    const juce::File pluginFile = juce::File::getCurrentWorkingDirectory().getChildFile (args[1]);

    TestHost::Transport transport;
    transport.sampleRate = optionValue (args, "--rate", "48000").getDoubleValue();
    transport.blockSize = optionValue (args, "--block", "512").getIntValue();
    transport.bpm = optionValue (args, "--bpm", "120").getDoubleValue();
    transport.reportTempo = ! args.contains ("--no-tempo");
    transport.playing = ! args.contains ("--stopped");
    if (const auto loop = optionValue (args, "--loop"); loop.isNotEmpty())
    {
        transport.looping = true;
        transport.loopStartPpq = loop.upToFirstOccurrenceOf (":", false, false).getDoubleValue();
        transport.loopEndPpq = loop.fromFirstOccurrenceOf (":", false, false).getDoubleValue();
    }
    if (transport.sampleRate <= 0 || transport.blockSize <= 0 || transport.bpm <= 0)
        return fail ("rate, block and bpm must be positive");

    juce::String error;
    auto instance = TestHost::loadPlugin (pluginFile, transport.sampleRate, transport.blockSize, error);
    if (instance == nullptr)
        return fail ("could not load " + pluginFile.getFullPathName() + ": " + error);

    TestHost host (std::move (instance), transport);

    if (command == "info")
    {
        std::cout << host.describe();
        return 0;
    }
    if (command == "editor")
        return runEditor (host, args);
    if (command != "play")
        return fail (juce::String ("unknown command: ") + command + "\n" + usage);

    if (const auto stateIn = optionValue (args, "--state-in"); stateIn.isNotEmpty())
    {
        juce::MemoryBlock state;
        if (! juce::File::getCurrentWorkingDirectory().getChildFile (stateIn).loadFileAsData (state))
            return fail ("cannot read " + stateIn);
        host.setState (state);
    }

    for (int i = 0; i < args.size() - 1; ++i)
    {
        if (args[i] != "--param")
            continue;
        const auto assignment = args[i + 1];
        const auto name = assignment.upToLastOccurrenceOf ("=", false, false);
        if (! host.setParameter (name, assignment.fromLastOccurrenceOf ("=", false, false).getFloatValue()))
            return fail ("no parameter named " + name);
    }

    // A host's message thread runs beside its audio: let the plug-in's timers
    // act on what was set, as they would by the time a block plays.
    const auto letMessageThreadRun = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (400); };
    letMessageThreadRun();

    std::vector<TestHost::TimedEvent> input;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    if (const auto events = optionValue (args, "--events"); events.isNotEmpty())
        input = TestHost::parseEventList (cwd.getChildFile (events).loadFileAsString());
    else if (const auto midi = optionValue (args, "--midi"); midi.isNotEmpty())
        input = TestHost::readMidiFile (cwd.getChildFile (midi), transport.sampleRate);

    juce::int64 length = optionValue (args, "--length", "-1").getLargeIntValue();
    if (length < 0)
        length = (input.empty() ? 0 : input.back().sample) + (juce::int64) transport.sampleRate;

    auto output = std::vector<TestHost::TimedEvent>();
    if (args.contains ("--starved") || args.contains ("--audio-thread"))
    {
        bool ok = true;
        output = host.playOnAudioThread (input, {}, length,
                                         args.contains ("--starved") ? TestHost::MessageThread::starved
                                                                     : TestHost::MessageThread::running, ok);
    }
    else
    {
        output = host.play (input, length);
    }

    letMessageThreadRun();

    if (const auto stateOut = optionValue (args, "--state-out"); stateOut.isNotEmpty())
        if (! cwd.getChildFile (stateOut).replaceWithData (host.getState().getData(), host.getState().getSize()))
            return fail ("cannot write " + stateOut);

    if (const auto outMidi = optionValue (args, "--out-midi"); outMidi.isNotEmpty())
        if (! TestHost::writeMidiFile (output, cwd.getChildFile (outMidi), transport.sampleRate, transport.bpm))
            return fail ("cannot write " + outMidi);

    const auto text = TestHost::formatEventList (output);
    if (const auto outEvents = optionValue (args, "--out-events"); outEvents.isNotEmpty())
    {
        if (! cwd.getChildFile (outEvents).replaceWithText (text))
            return fail ("cannot write " + outEvents);
    }
    else
    {
        std::cout << text;
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    HostDisplay::install();
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto result = run (args);
    juce::DeletedAtShutdown::deleteAll();
    return result;
}
