// QuorvaneTestHost: loads a plug-in file as a DAW would and plays MIDI
// through it. See `QuorvaneTestHost --help`.

#include "tools/testhost/CommandLine.h"
#include "tools/testhost/EditorSession.h"
#include "tools/testhost/HostDisplay.h"
#include "tools/testhost/TestHost.h"
#include <iostream>

namespace
{
// Carries out one command and returns the exit code. For `play` the order matters: state, then
// parameters, then time for the message thread, then the events, and only then the output files.
int run (const CommandLine& args)
{
    if (! args.isComplete() || args.has ("--help"))
    {
        std::cout << CommandLine::usage();
        // Asked-for help is a success; the same text after an incomplete command line ends with 2.
        return args.has ("--help") ? 0 : 2;
    }

    const auto command = args.command();
    // A relative path counts from the working directory; getChildFile takes an absolute one as it
    // is.
    const juce::File pluginFile = juce::File::getCurrentWorkingDirectory().getChildFile (args.plugin());

    TestHost::Transport transport;
    transport.sampleRate = args.value ("--rate", "48000").getDoubleValue();
    transport.blockSize = args.value ("--block", "512").getIntValue();
    transport.bpm = args.value ("--bpm", "120").getDoubleValue();
    transport.reportTempo = ! args.has ("--no-tempo");
    transport.playing = ! args.has ("--stopped");
    if (const auto loop = args.value ("--loop"); loop.isNotEmpty())
    {
        transport.looping = true;
        // "4:8" loops from quarter note 4 to 8.
        transport.loopStartPpq = loop.upToFirstOccurrenceOf (":", false, false).getDoubleValue();
        transport.loopEndPpq = loop.fromFirstOccurrenceOf (":", false, false).getDoubleValue();
    }
    // Text that is not a number reads as 0, so "--rate abc" is caught here as well, before the
    // plug-in is loaded with it.
    if (transport.sampleRate <= 0 || transport.blockSize <= 0 || transport.bpm <= 0)
        return CommandLine::fail ("rate, block and bpm must be positive");

    juce::String error;
    auto instance = TestHost::loadPlugin (pluginFile, transport.sampleRate, transport.blockSize, error);
    if (instance == nullptr)
        return CommandLine::fail ("could not load " + pluginFile.getFullPathName() + ": " + error);

    // Takes over the plug-in and lives until this function returns, so the plug-in is gone before
    // main shuts the framework down.
    TestHost host (std::move (instance), transport);

    if (command == "info")
    {
        std::cout << host.describe();
        return 0;
    }
    if (command == "editor")
        return EditorSession (host, args).run();
    if (command != "play")
        return CommandLine::fail (juce::String ("unknown command: ") + command + "\n" + CommandLine::usage());

    // Restored before the parameters are set, so a --param wins over the value in the saved state.
    if (const auto stateIn = args.value ("--state-in"); stateIn.isNotEmpty())
    {
        juce::MemoryBlock state;
        if (! juce::File::getCurrentWorkingDirectory().getChildFile (stateIn).loadFileAsData (state))
            return CommandLine::fail ("cannot read " + stateIn);
        host.setState (state);
    }

    for (const auto& assignment : args.values ("--param"))
    {
        // Split at the last "=", so a name may contain one itself: "a=b=0.5" sets "a=b" to 0.5.
        const auto name = assignment.upToLastOccurrenceOf ("=", false, false);
        if (! host.setParameter (name, assignment.fromLastOccurrenceOf ("=", false, false).getFloatValue()))
            return CommandLine::fail ("no parameter named " + name);
    }

    // A host's message thread runs beside its audio: let the plug-in's timers
    // act on what was set, as they would by the time a block plays.
    const auto letMessageThreadRun = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (400); };
    letMessageThreadRun();

    std::vector<TestHost::TimedEvent> input;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // --events wins when both are given. With neither, the input stays empty and the plug-in just
    // runs for the length.
    if (const auto events = args.value ("--events"); events.isNotEmpty())
        input = TestHost::parseEventList (cwd.getChildFile (events).loadFileAsString());
    else if (const auto midi = args.value ("--midi"); midi.isNotEmpty())
        input = TestHost::readMidiFile (cwd.getChildFile (midi), transport.sampleRate);

    juce::int64 length = args.value ("--length", "-1").getLargeIntValue();
    // One second after the last event by default, so late output is still caught: at 48000 Hz with
    // the last event at sample 96000, 144000 samples are played. Without input it is one second.
    if (length < 0)
        length = (input.empty() ? 0 : input.back().sample) + (juce::int64) transport.sampleRate;

    auto output = std::vector<TestHost::TimedEvent>();
    // Either option moves the playing to an audio thread; with both, --starved decides what the
    // message thread does meanwhile.
    if (args.has ("--starved") || args.has ("--audio-thread"))
    {
        bool ok = true;
        output = host.playOnAudioThread (input, {}, length,
                                         args.has ("--starved") ? TestHost::MessageThread::starved
                                                                : TestHost::MessageThread::running,
                                         ok);
    }
    else
    {
        output = host.play (input, length);
    }

    // Gives the plug-in's timers another 400 ms to act on what was played, before the state is
    // saved.
    letMessageThreadRun();

    if (const auto stateOut = args.value ("--state-out"); stateOut.isNotEmpty())
        if (! cwd.getChildFile (stateOut).replaceWithData (host.getState().getData(), host.getState().getSize()))
            return CommandLine::fail ("cannot write " + stateOut);

    if (const auto outMidi = args.value ("--out-midi"); outMidi.isNotEmpty())
        if (! TestHost::writeMidiFile (output, cwd.getChildFile (outMidi), transport.sampleRate, transport.bpm))
            return CommandLine::fail ("cannot write " + outMidi);

    // Printed to the standard output only when no --out-events file takes it; --out-midi does not
    // change that.
    const auto text = TestHost::formatEventList (output);
    if (const auto outEvents = args.value ("--out-events"); outEvents.isNotEmpty())
    {
        if (! cwd.getChildFile (outEvents).replaceWithText (text))
            return CommandLine::fail ("cannot write " + outEvents);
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
    // Comes before the framework starts, since that may open an X connection and XInitThreads must
    // precede it. The result is not needed: without Xlib the host goes on without the handler.
    HostDisplay::install();
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    // Starts at 1 to leave out the program's own name.
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto result = run (CommandLine (args));
    // By now run has destroyed the host and its plug-in; the framework's remaining singletons go
    // while the initialiser above still keeps the framework up.
    juce::DeletedAtShutdown::deleteAll();
    return result;
}
