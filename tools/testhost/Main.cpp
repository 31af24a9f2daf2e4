// QuorvaneTestHost: loads a plug-in file as a DAW would and plays MIDI
// through it. See `QuorvaneTestHost --help`.

#include "tools/testhost/DropZone.h"
#include "tools/testhost/TestHost.h"
#include "tools/testhost/HostDisplay.h"
#include <atomic>
#include <ctime>
#include <functional>
#include <iostream>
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
                       until FILE [MS] (run until FILE exists, 60 s at most,
                       while someone else drives the editor) |
                       played [MS] (until the second thread played the events
                       once, 120 s at most; fails after) |
                       dropped [MS] (until a file has been dropped on the
                       drop zone, 30 s at most; fails after) |
                       later MS capture FILE | later MS key KEYS (MS from now,
                       even while a plug-in's modal menu holds the loop)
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
    juce::Component* dropZone = nullptr;                 // with --drop-to
    std::function<int()> droppedFiles = [] { return 0; };
    const AudioThread* audio = nullptr;                  // with --events or --midi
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
bool runActions (const juce::String& script, const ActionTargets& targets, juce::String& error)
{
    const auto pump = [] (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); };
    const auto& cwd = targets.cwd;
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
        if (verb == "wait")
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
        else if (verb == "played")
        {
            // 0 rounds in the time given: the plug-in has not heard the whole list yet.
            const auto* audio = targets.audio;
            ok = audio != nullptr
                 && pumpUntil ([audio] { return audio->rounds() > 0; }, words.size() > 1 ? words[1].getIntValue() : 120000);
            if (! ok)
                error = audio == nullptr ? "played needs --events or --midi" : "the events were not played once in time";
        }
        else if (verb == "dropped")
        {
            // Counted over the whole opening: the drop may land while the
            // release step's own loop runs.
            ok = targets.dropZone != nullptr
                 && pumpUntil ([&] { return targets.droppedFiles() > 0; }, words.size() > 1 ? words[1].getIntValue() : 30000);
            if (! ok)
                error = targets.dropZone == nullptr ? "dropped needs --drop-to" : "nothing was dropped in time";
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
            const auto file = cwd.getChildFile (words[1]);
            pumpUntil ([&file] { return file.exists(); }, words.size() > 2 ? words[2].getIntValue() : 60000);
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
            ActionTargets targets { *editor, cwd };
            if (dropWindow != nullptr)
            {
                targets.dropZone = dropWindow->getContentComponent();
                targets.droppedFiles = [&dropWindow] { return dropWindow->drops; };
            }
            targets.audio = audio.get();
            if (const auto actions = optionValue (args, "--actions"); actions.isNotEmpty())
                if (! runActions (actions, targets, error))
                    return fail (error);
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
