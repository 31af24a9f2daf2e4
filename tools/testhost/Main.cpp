// QuorvaneTestHost: loads a plug-in file as a DAW would and plays MIDI
// through it. See `QuorvaneTestHost --help`.

#include "tools/testhost/DropZone.h"
#include "tools/testhost/TestHost.h"
#include "tools/testhost/XErrorReporter.h"
#include <atomic>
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
  --cycles N         open and close the editor N times (1)
  --events FILE / --midi FILE
                     play these events over and over on a second thread, as a
                     DAW's audio thread does, while the editor is open
  --capture FILE     save an X-level capture of the screen as PNG (ImageMagick's
                     import) before the last closing
  --drop-to FOLDER   also open a "Drop zone" window: files dropped on it are
                     copied into FOLDER ("dropped: PATH"), and an opening ends
                     at its first drop; prints "windows: E D" once both
                     show, their X window ids (for xdotool's --window)
  prints "editor: W x H" for each opening, and "audio: played the events
  once" when the second thread has played the whole list; X errors are
  reported as "X error: ..." and do not end the host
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

// Real-time-ish audio thread: plays the list again and again until stopped.
class AudioThread
{
public:
    AudioThread (TestHost& h, std::vector<TestHost::TimedEvent> events)
        : host (h), input (std::move (events))
    {
        const auto blockSize = (juce::int64) host.transport().blockSize;
        length = juce::jmax (blockSize * 16, (input.empty() ? 0 : input.back().sample) + blockSize);
        thread = std::thread ([this] {
            while (! stop.load())
            {
                host.play (input, length);
                blocks.fetch_add (1);
                wake.wait (5);
            }
        });
    }

    int rounds() const noexcept { return blocks.load(); }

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
    std::atomic<int> blocks { 0 };
    juce::WaitableEvent wake;
    std::thread thread;
};

class EditorWindow : public juce::DocumentWindow
{
public:
    explicit EditorWindow (juce::AudioProcessorEditor* editor)
        : juce::DocumentWindow ("QuorvaneTestHost", juce::Colours::black, juce::DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar (true);
        setContentOwned (editor, true);
        setTopLeftPosition (40, 40);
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
    if (seconds < 0 || cycles < 1)
        return fail ("--seconds must not be negative, --cycles at least 1");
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
        audio = std::make_unique<AudioThread> (host, std::move (input));

    for (int cycle = 0; cycle < cycles; ++cycle)
    {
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
        dropWindow.reset();

        if (const auto capture = optionValue (args, "--capture"); capture.isNotEmpty() && cycle == cycles - 1)
        {
            const auto file = cwd.getChildFile (capture);
            juce::ChildProcess import;
            if (! import.start (juce::StringArray { "import", "-window", "root", file.getFullPathName() })
                || ! import.waitForProcessToFinish (30000) || import.getExitCode() != 0 || ! file.existsAsFile())
                return fail ("screen capture failed (is ImageMagick's import installed?)");
            std::cout << "capture: " << file.getFullPathName() << std::endl;
        }

        // As a DAW does: the editor (and with it the plug-in's view) goes
        // first, and the window only once the plug-in has let go of it, since
        // destroying the window destroys the plug-in's own child window too.
        // What the host still queued for the plug-in's window (a VST2 view
        // clears it when painting) reaches the server while it exists.
        XErrorReporter::syncHostDisplay();
        window->clearContentComponent();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        window.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    audio.reset();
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
    XErrorReporter::install();
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto result = run (args);
    juce::DeletedAtShutdown::deleteAll();
    return result;
}
