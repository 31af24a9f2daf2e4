// QuorvaneTestHost: loads a plug-in file as a DAW would and plays MIDI
// through it. See `QuorvaneTestHost --help`.

#include "tools/testhost/TestHost.h"
#include <iostream>

namespace
{
const char* const usage = R"(usage:
  QuorvaneTestHost info PLUGIN
  QuorvaneTestHost play PLUGIN [options]

PLUGIN is a .vst3 bundle or a VST2 .so.
play options:
  --events FILE      input events, one per line: "sample hexbyte hexbyte ..."
  --midi FILE        input Standard MIDI File (its tempo map gives the sample times)
  --length SAMPLES   how long to play (default: last input event + one second)
  --rate HZ          sample rate (48000)      --block N   block size (512)
  --bpm BPM          tempo (120)              --no-tempo  the play head reports no tempo
  --stopped          transport not playing    --loop A:B  loop from quarter note A to B
  --param NAME=V     set a parameter by name or id (normalised 0..1) before playing; repeatable
  --state-in FILE    restore plug-in state before playing
  --state-out FILE   save plug-in state after playing
  --out-midi FILE    write what the plug-in emitted as a MIDI file (a tick per sample when possible)
  --out-events FILE  write the emitted events as an event list (default: print them)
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

    const auto output = host.play (input, length);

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
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto result = run (args);
    juce::DeletedAtShutdown::deleteAll();
    return result;
}
