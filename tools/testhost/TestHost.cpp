/*
 * Drives one plug-in instance block by block and collects the MIDI it leaves behind. Every way of
 * playing ends in processBlock, which moves the play head and samplesPlayed on together;
 * playPumping and playOnAudioThread cut their input into blocks and pass each one to play.
 * samplesPlayed keeps counting when the play head wraps at a loop end, so event times never jump
 * back. prepare has to run before the first block, and runs again when the rendering mode changes.
 * The static functions convert event lists to and from text and MIDI files without needing an
 * instance.
 */
#include "tools/testhost/TestHost.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
// One manager serves all calls. The default formats are added only while the list is empty,
// because adding them twice would register each format again.
juce::AudioPluginFormatManager& formatManager()
{
    static juce::AudioPluginFormatManager manager;
    if (manager.getNumFormats() == 0)
        manager.addDefaultFormats();
    return manager;
}

// Each byte becomes two lower-case digits, so a note-on for note 60 at velocity 100 reads "90 3c
// 64".
juce::String hexBytes (const juce::MidiMessage& message)
{
    juce::StringArray bytes;
    for (int i = 0; i < message.getRawDataSize(); ++i)
        bytes.add (juce::String::toHexString ((int) message.getRawData()[i]).paddedLeft ('0', 2));
    return bytes.joinIntoString (" ");
}
} // namespace

// Asks each format that might accept the file for its plug-in descriptions and tries to create the
// first one found. A format that finds nothing or fails to create an instance passes the turn to
// the next. Returns null when none succeeds, and fills in a general message only if `error` is
// still empty, so a more specific one survives.
std::unique_ptr<juce::AudioPluginInstance> TestHost::loadPlugin (const juce::File& file, double sampleRate,
                                                                 int blockSize, juce::String& error)
{
    auto& manager = formatManager();
    for (auto* format : manager.getFormats())
    {
        if (! format->fileMightContainThisPluginType (file.getFullPathName()))
            continue;

        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, file.getFullPathName());
        if (found.isEmpty())
            continue;

        if (auto instance = manager.createPluginInstance (*found.getFirst(), sampleRate, blockSize, error))
            return instance;
    }

    if (error.isEmpty())
        error = "No plug-in found in " + file.getFullPathName();
    return {};
}

TestHost::TestHost (std::unique_ptr<juce::AudioPluginInstance> pluginInstance, Transport transport)
    : instance (std::move (pluginInstance)), settings (transport), transportHead (transport)
{
    jassert (instance != nullptr);
    prepare();
}

TestHost::~TestHost()
{
    // The instance holds a raw pointer to transportHead. Members are destroyed in reverse order of
    // declaration, so transportHead goes before instance, and the pointer has to be cleared first.
    instance->releaseResources();
    instance->setPlayHead (nullptr);
}

// Called by the constructor and again by playOnAudioThread after a mode change. It resets neither
// samplesPlayed nor the play head, so playback carries on from where it was.
void TestHost::prepare()
{
    instance->enableAllBuses();
    instance->setRateAndBufferSizeDetails (settings.sampleRate, settings.blockSize);
    instance->setPlayHead (&transportHead);
    instance->prepareToPlay (settings.sampleRate, settings.blockSize);

    // The plug-in reads its input from and writes its output to the same buffer, so that needs as
    // many channels as the larger side. The count is taken after enableAllBuses, which can change
    // it.
    const auto channels = juce::jmax (1, instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
    audio.setSize (channels, settings.blockSize);
    // Reserves room up front so that adding events to a block normally needs no allocation while
    // playing.
    blockMidi.ensureSize (64 * 1024);
}

void TestHost::processBlock (juce::MidiBuffer& midi, int numSamples)
{
    jassert (numSamples <= audio.getNumSamples());
    // The view shares the memory of `audio`, so getLastAudio sees the result without a copy. After
    // a block shorter than the buffer, only the first numSamples samples of `audio` belong to it.
    juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), audio.getNumChannels(), numSamples);
    // The plug-in gets silence at its inputs instead of the previous block's output.
    view.clear();
    instance->processBlock (view, midi);
    // Moved on only after processing, so that during the block the plug-in sees the position of
    // its first sample.
    transportHead.advance (numSamples);
    samplesPlayed += numSamples;
}

std::vector<TestHost::TimedEvent> TestHost::play (const std::vector<TimedEvent>& input, juce::int64 numSamples)
{
    std::vector<TimedEvent> output;
    const auto start = samplesPlayed;
    const auto end = start + numSamples;

    while (samplesPlayed < end)
    {
        // With a block size of 512 and 1200 samples to play, the blocks are 512, 512 and 176 long.
        auto length = (int) juce::jmin ((juce::int64) settings.blockSize, end - samplesPlayed);
        // Like a DAW, end the block at the loop end so the next one starts at the loop start.
        if (const auto untilLoopEnd = transportHead.samplesUntilLoopEnd(); untilLoopEnd > 0 && untilLoopEnd < length)
            length = (int) untilLoopEnd;

        const auto blockStart = samplesPlayed - start;
        blockMidi.clear();
        // The range is half open, so an event on a block boundary is played once, at position 0 of
        // the later block. Events before 0 or from numSamples on are never sent.
        for (const auto& event : input)
            if (event.sample >= blockStart && event.sample < blockStart + length)
                blockMidi.addEvent (event.message, (int) (event.sample - blockStart));

        const auto absoluteBlockStart = samplesPlayed;
        processBlock (blockMidi, length);

        // The same buffer carries MIDI in and out: whatever it holds after processing counts as
        // output, including input events the plug-in left there.
        for (const auto metadata : blockMidi)
            output.push_back ({ absoluteBlockStart + metadata.samplePosition, metadata.getMessage() });
    }
    return output;
}

std::vector<TestHost::TimedEvent> TestHost::playPumping (const std::vector<TimedEvent>& input, juce::int64 numSamples,
                                                         const std::function<bool()>& keepPlaying, int pumpMilliseconds)
{
    std::vector<TimedEvent> output;
    const auto start = samplesPlayed;
    // keepPlaying is asked before each block, the first included, so nothing plays if it returns
    // false at once.
    while (samplesPlayed - start < numSamples && keepPlaying())
    {
        const auto offset = samplesPlayed - start;
        const auto length = juce::jmin ((juce::int64) settings.blockSize, numSamples - offset);
        // play takes times relative to the current position, so events are shifted to the block's
        // start. With blocks of 512, an event at 600 goes into the second block at 88.
        std::vector<TimedEvent> block;
        for (const auto& event : input)
            if (event.sample >= offset && event.sample < offset + length)
                block.push_back ({ event.sample - offset, event.message });

        const auto played = play (block, length);
        output.insert (output.end(), played.begin(), played.end());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (pumpMilliseconds);
    }
    return output;
}

std::vector<TestHost::TimedEvent> TestHost::playOnAudioThread (const std::vector<TimedEvent>& input, const std::vector<TimedChange>& changes,
                                                               juce::int64 numSamples, MessageThread messageThread, bool& ok)
{
    // Names are looked up before the audio thread starts. A change whose parameter isn't found
    // clears `ok` and is left out, while the others still play. The stored pointers refer into
    // `changes`, which outlives the thread because it is joined below.
    std::vector<std::pair<const TimedChange*, juce::AudioProcessorParameter*>> resolved;
    ok = true;
    for (const auto& change : changes)
    {
        auto* parameter = findParameter (change.parameter);
        ok = ok && parameter != nullptr;
        if (parameter != nullptr)
            resolved.emplace_back (&change, parameter);
    }

    // The processing mode reaches a VST3 when it is prepared.
    const auto starved = messageThread == MessageThread::starved;
    if (instance->isNonRealtime() != starved)
    {
        instance->releaseResources();
        instance->setNonRealtime (starved);
        prepare();
    }

    // While the audio thread runs, it alone touches `output` and samplesPlayed; this thread reads
    // them only after the join. The three atomics are how the two threads talk.
    std::vector<TimedEvent> output;
    std::atomic<bool> done { false };
    std::atomic<juce::AudioProcessorParameter*> messageThreadChange { nullptr };
    std::atomic<float> messageThreadValue { 0.0f };
    std::thread audioThread ([&]
    {
        const auto start = samplesPlayed;
        const auto began = std::chrono::steady_clock::now();
        while (samplesPlayed - start < numSamples)
        {
            const auto offset = samplesPlayed - start;
            const auto length = juce::jmin ((juce::int64) settings.blockSize, numSamples - offset);
            // A change takes effect at the start of the block that holds its sample: with blocks
            // of 512, one at 600 is set before sample 512 is played. Several changes in one block
            // are made in list order, not by sample.
            for (const auto& [change, parameter] : resolved)
                if (change->sample >= offset && change->sample < offset + length)
                {
                    if (! change->onMessageThread)
                    {
                        parameter->setValueNotifyingHost (change->normalisedValue);
                        continue;
                    }
                    // Between the same blocks in both modes: the audio waits for it.
                    messageThreadValue = change->normalisedValue;
                    // Setting the pointer hands the change over, so the value must be stored
                    // first. The message thread clears the pointer when the change is made, which
                    // lets the audio thread go on; thus only one change is ever pending.
                    messageThreadChange = parameter;
                    while (messageThreadChange.load() != nullptr)
                        std::this_thread::yield();
                }

            std::vector<TimedEvent> block;
            for (const auto& event : input)
                if (event.sample >= offset && event.sample < offset + length)
                    block.push_back ({ event.sample - offset, event.message });
            const auto played = play (block, length);
            output.insert (output.end(), played.begin(), played.end());

            // Waits for a time counted from the start rather than for a block's length, so small
            // delays don't add up. After 1024 samples at 48000 Hz that is 21333 microseconds. A
            // starved run doesn't wait and plays as fast as it can.
            if (! starved)
                std::this_thread::sleep_until (began + std::chrono::microseconds ((juce::int64) ((double) (offset + length) * 1.0e6 / settings.sampleRate)));
        }
        // Reached only after each handed-over change has been answered, so the loop below can't
        // end with one still waiting.
        done = true;
    });

    // A starved message thread makes the changes handed to it and runs nothing else.
    while (! done)
    {
        // Checked first in both modes, since the audio thread stands still until the pointer is
        // cleared. The dispatch loop below runs for only 2 milliseconds at a time for the same
        // reason.
        if (auto* parameter = messageThreadChange.load())
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (messageThreadValue.load());
            parameter->endChangeGesture();
            messageThreadChange = nullptr;
        }
        else if (starved)
            std::this_thread::yield();
        else
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
    audioThread.join();
    // For a starved run this is the first chance for messages posted during playback to be
    // delivered.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    return output;
}

// Goes through the parameters in order and compares name, then id, for each one. The first match
// wins, so among parameters with the same name a later one is reached by its id. Returns null when
// nothing matches.
juce::AudioProcessorParameter* TestHost::findParameter (const juce::String& nameOrId) const
{
    for (auto* parameter : instance->getParameters())
    {
        if (parameter->getName (1024) == nameOrId)
            return parameter;
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (hosted->getParameterID() == nameOrId)
                return parameter;
    }
    return nullptr;
}

bool TestHost::setParameter (const juce::String& nameOrId, float normalisedValue)
{
    auto* parameter = findParameter (nameOrId);
    if (parameter == nullptr)
        return false;
    parameter->setValueNotifyingHost (normalisedValue);
    return true;
}

juce::MemoryBlock TestHost::getState()
{
    juce::MemoryBlock block;
    instance->getStateInformation (block);
    return block;
}

void TestHost::setState (const juce::MemoryBlock& state)
{
    instance->setStateInformation (state.getData(), (int) state.getSize());
}

juce::String TestHost::describe() const
{
    const auto description = instance->getPluginDescription();
    juce::String text;
    text << "name: " << description.name << "\n"
         << "manufacturer: " << description.manufacturerName << "\n"
         << "version: " << description.version << "\n"
         << "format: " << description.pluginFormatName << "\n"
         << "category: " << description.category << "\n"
         << "instrument: " << (description.isInstrument ? "yes" : "no") << "\n"
         << "accepts MIDI: " << (instance->acceptsMidi() ? "yes" : "no") << "\n"
         << "produces MIDI: " << (instance->producesMidi() ? "yes" : "no") << "\n";

    for (const auto isInput : { true, false })
    {
        const auto count = instance->getBusCount (isInput);
        text << (isInput ? "input buses: " : "output buses: ") << count << "\n";
        for (int i = 0; i < count; ++i)
            if (const auto* bus = instance->getBus (isInput, i))
                text << "  " << bus->getName() << " (" << bus->getCurrentLayout().getDescription() << ")\n";
    }

    const auto& parameters = instance->getParameters();
    text << "parameters: " << parameters.size() << "\n";
    for (auto* parameter : parameters)
    {
        // Parameters without an id from the format are listed with empty brackets.
        const auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter);
        text << "  " << parameter->getParameterIndex() << " [" << (hosted != nullptr ? hosted->getParameterID() : juce::String())
             << "] " << parameter->getName (1024)
             << (parameter->isAutomatable() ? "" : " [not automatable]") << " = "
             << parameter->getCurrentValueAsText() << "\n";
    }
    return text;
}

// Each line gives one message: a decimal sample time, then its bytes in hex, so "48000 90 3c 64"
// is a note-on at sample 48000. Lines with fewer than two tokens are skipped without an error.
// Events keep the order of the text and are not sorted.
std::vector<TestHost::TimedEvent> TestHost::parseEventList (const juce::String& text)
{
    std::vector<TimedEvent> events;
    for (auto line : juce::StringArray::fromLines (text))
    {
        line = line.upToFirstOccurrenceOf ("#", false, false).trim();
        if (line.isEmpty())
            continue;

        auto tokens = juce::StringArray::fromTokens (line, " \t", "");
        tokens.removeEmptyStrings();
        if (tokens.size() < 2)
            continue;

        juce::MemoryBlock bytes;
        for (int i = 1; i < tokens.size(); ++i)
        {
            const auto value = (juce::uint8) tokens[i].getHexValue32();
            bytes.append (&value, 1);
        }
        events.push_back ({ tokens[0].getLargeIntValue(),
                            juce::MidiMessage (bytes.getData(), (int) bytes.getSize()) });
    }
    return events;
}

// Writes the form parseEventList reads, so a plug-in's output can be fed back in as input.
juce::String TestHost::formatEventList (const std::vector<TimedEvent>& events)
{
    juce::String text;
    for (const auto& event : events)
        text << juce::String (event.sample) << " " << hexBytes (event.message) << "\n";
    return text;
}

// A file that can't be opened or parsed gives an empty list, the same as one without playable
// events.
std::vector<TestHost::TimedEvent> TestHost::readMidiFile (const juce::File& file, double sampleRate)
{
    juce::FileInputStream stream (file);
    juce::MidiFile midiFile;
    if (! stream.openedOk() || ! midiFile.readFrom (stream))
        return {};

    // Has to happen while the tempo events are still there; the loop below drops them with the
    // other meta events. An event at 1.5 seconds then lands on sample 72000 at 48000 Hz.
    midiFile.convertTimestampTicksToSeconds();
    std::vector<TimedEvent> events;
    for (int t = 0; t < midiFile.getNumTracks(); ++t)
        for (const auto* holder : *midiFile.getTrack (t))
            if (! holder->message.isMetaEvent())
                events.push_back ({ (juce::int64) std::llround (holder->message.getTimeStamp() * sampleRate),
                                    holder->message });

    // Tracks were appended one after another, so they are merged by time here. The stable sort
    // keeps events at the same sample in track order and in their order within a track.
    std::stable_sort (events.begin(), events.end(),
                      [] (const auto& a, const auto& b) { return a.sample < b.sample; });
    return events;
}

bool TestHost::writeMidiFile (const std::vector<TimedEvent>& events, const juce::File& file,
                              double sampleRate, double bpm)
{
    // A tick is one sample. At the song's tempo when a quarter note fits the
    // tick range; otherwise the tempo event runs the sample clock instead
    // (a quarter note of sampleRate / d samples), which keeps times exact.
    auto ticksPerQuarter = sampleRate * 60.0 / bpm;
    auto microsecondsPerQuarter = 60000000.0 / bpm;
    // At 48000 Hz, 120 bpm gives 24000 ticks and is kept. 60 bpm gives 48000, which is too many,
    // and 140 bpm gives a fraction; both take the branch.
    if (ticksPerQuarter > 32767.0 || ticksPerQuarter != std::floor (ticksPerQuarter))
    {
        const auto rate = (int) std::llround (sampleRate);
        // Finds the smallest divisor that splits the rate evenly into a quarter note within range:
        // 48000 gives 2, so 24000 ticks lasting half a second each quarter.
        int divisor = 1;
        while (rate / divisor > 32767 || rate % divisor != 0)
            ++divisor;
        ticksPerQuarter = rate / divisor;
        microsecondsPerQuarter = 1000000.0 / divisor;
    }
    const auto ticksPerSample = ticksPerQuarter / (sampleRate * microsecondsPerQuarter / 1000000.0);

    juce::MidiMessageSequence sequence;
    // Added before the events, so that it stays ahead of those at time 0.
    auto tempo = juce::MidiMessage::tempoMetaEvent ((int) std::llround (microsecondsPerQuarter));
    tempo.setTimeStamp (0);
    sequence.addEvent (tempo);
    for (const auto& event : events)
    {
        auto message = event.message;
        message.setTimeStamp (std::round ((double) event.sample * ticksPerSample));
        sequence.addEvent (message);
    }
    sequence.updateMatchedPairs();

    juce::MidiFile midiFile;
    midiFile.setTicksPerQuarterNote ((int) ticksPerQuarter);
    midiFile.addTrack (sequence);

    // The file is written under a temporary name and replaces the target only when complete, so a
    // failed write leaves an existing target as it was. The inner block closes the stream before
    // the replacement.
    juce::TemporaryFile temporary (file);
    {
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk() || ! midiFile.writeTo (out, 0))
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}
