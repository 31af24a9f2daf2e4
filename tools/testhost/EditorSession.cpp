#include "tools/testhost/EditorSession.h"
#include "tools/testhost/ActionScript.h"
#include "tools/testhost/AudioThread.h"
#include "tools/testhost/DropWindow.h"
#include "tools/testhost/EditorWindow.h"
#include "tools/testhost/HostDisplay.h"
#include "tools/testhost/QueuedEventsHandler.h"
#include "tools/testhost/ScreenCapture.h"

#include <ctime>
#include <optional>
#include <iostream>

namespace
{
void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Resident memory of this process, in kB (0 where /proc has none).
juce::int64 residentKilobytes()
{
    for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString()))
        if (line.startsWith ("VmRSS:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    return 0;
}

double cpuMilliseconds (clockid_t clock)
{
    timespec t {};
    clock_gettime (clock, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}
} // namespace

EditorSession::EditorSession (TestHost& h, const CommandLine& o) : host (h), options (o)
{
}

int EditorSession::run()
{
    const auto seconds = options.value ("--seconds", "2").getDoubleValue();
    const auto cycles = options.value ("--cycles", "1").getIntValue();
    if (seconds < 0 || cycles < 0)
        return CommandLine::fail ("--seconds and --cycles must not be negative");
    if (! host.plugin().hasEditor())
        return CommandLine::fail ("the plug-in has no editor");

    std::vector<TestHost::TimedEvent> input;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    if (const auto events = options.file ("--events"); events != juce::File())
        input = TestHost::parseEventList (events.loadFileAsString());
    else if (const auto midi = options.file ("--midi"); midi != juce::File())
        input = TestHost::readMidiFile (midi, host.transport().sampleRate);

    std::unique_ptr<AudioThread> audio;
    if (options.has ("--events") || options.has ("--midi"))
        audio = std::make_unique<AudioThread> (host, std::move (input), options.has ("--realtime"));

    // A drag's messages between the plug-in's window and the drop zone need
    // every X event the host read handled, whatever read it. Only then: with
    // it, the host's window also answers the window manager's focus offers
    // at once, which takes the focus from a plug-in's call-out.
    std::optional<QueuedEventsHandler> queuedEvents;
    if (options.has ("--drop-to"))
        queuedEvents.emplace();

    const auto messageCpuAtStart = cpuMilliseconds (CLOCK_THREAD_CPUTIME_ID);
    const auto processCpuAtStart = cpuMilliseconds (CLOCK_PROCESS_CPUTIME_ID);
    const auto wallAtStart = juce::Time::getMillisecondCounterHiRes();

    std::cout << "start: rss " << residentKilobytes() << std::endl;
    if (cycles == 0)
        pump ((int) (seconds * 1000.0));

    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        const auto last = cycle == cycles - 1;
        auto* editor = host.plugin().createEditorIfNeeded();
        if (editor == nullptr)
            return CommandLine::fail ("the plug-in made no editor");
        auto window = std::make_unique<EditorWindow> (editor);
        std::cout << "editor: " << editor->getWidth() << " x " << editor->getHeight() << std::endl;

        std::unique_ptr<DropWindow> dropWindow;
        if (const auto dropTo = options.file ("--drop-to"); dropTo != juce::File())
            dropWindow = std::make_unique<DropWindow> (dropTo, window->getBounds().getBottomLeft() + juce::Point<int> (0, 40));
        bool positionsShown = dropWindow == nullptr, roundShown = audio == nullptr;

        for (const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) (seconds * 1000.0);
             juce::Time::getMillisecondCounter() < end && (dropWindow == nullptr || dropWindow->drops() == 0);)
        {
            pump (20);
            if (! positionsShown && editor->isShowing() && dropWindow->zone().isShowing())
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
        // The window manager maps and sizes the window in its own time, which
        // under load can come after the seconds asked for, and now and then
        // it keeps the 1 x 1 the framework makes a window at: wait for the
        // size, asking again every few seconds, and report whatever X has
        // once the limit passes.
        auto client = HostDisplay::screenBounds (window->getWindowHandle());
        const auto waitStart = juce::Time::getMillisecondCounter();
        for (auto asked = waitStart; client.getWidth() != editor->getWidth() || client.getHeight() != editor->getHeight();)
        {
            const auto now = juce::Time::getMillisecondCounter();
            if (now - waitStart >= 20000)
                break;
            if (now - asked >= 3000)
            {
                HostDisplay::requestSize (window->getWindowHandle(), window->getWidth(), window->getHeight());
                asked = now;
            }
            pump (20);
            client = HostDisplay::screenBounds (window->getWindowHandle());
        }
        std::cout << "shown: editor " << editor->getWidth() << " x " << editor->getHeight() << " at " << client.getX()
                  << " " << client.getY() << ", window " << client.getWidth() << " x " << client.getHeight()
                  << ", rss " << residentKilobytes() << std::endl;

        if (last)
        {
            juce::String error;
            ActionTargets targets { *editor, cwd, host };
            if (dropWindow != nullptr)
            {
                auto* zone = &dropWindow->zone();
                targets.dropZone = zone;
                targets.droppedFiles = [&dropWindow] { return dropWindow->drops(); };
                targets.dragOver = [zone] { return zone->isDragOver(); };
            }
            targets.audio = audio.get();
            for (const auto& shown : HostDisplay::showingTopLevelWindows())
                targets.ownWindows.insert (shown.id);
            for (auto* own : { (juce::Component*) window.get(), (juce::Component*) dropWindow.get() })
                if (own != nullptr)
                    targets.ownWindows.insert (HostDisplay::topLevelWindowOf (own->getWindowHandle()));
            if (const auto actions = options.value ("--actions"); actions.isNotEmpty())
                if (ActionScript script (targets); ! script.run (actions, error))
                    return CommandLine::fail (error);
            if (const auto capture = options.file ("--capture"); capture != juce::File())
                if (! ScreenCapture::save (capture, *editor, error))
                    return CommandLine::fail (error);
            for (const auto& name : options.values ("--print-param"))
            {
                auto* parameter = host.findParameter (name);
                if (parameter == nullptr)
                    return CommandLine::fail ("no parameter " + name);
                std::cout << "param " << name << " = " << parameter->getValue() << " ["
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
    std::cout << "cpu: message thread " << juce::roundToInt (cpuMilliseconds (CLOCK_THREAD_CPUTIME_ID) - messageCpuAtStart)
              << " ms, process " << juce::roundToInt (cpuMilliseconds (CLOCK_PROCESS_CPUTIME_ID) - processCpuAtStart)
              << " ms, over " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - wallAtStart) << " ms"
              << std::endl;
    std::cout << "blocks: " << host.getSamplesPlayed() / host.transport().blockSize << std::endl;
    return 0;
}
