#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

/** Helpers for the timing tests: a scripted transport, absolute-time event
    lists, a block runner that cuts a timeline into blocks of varying sizes,
    and a tracker of which notes are left sounding. */
namespace timing_test
{
struct Event
{
    juce::int64 sample = 0;
    juce::MidiMessage message;
};

using Events = std::vector<Event>;

inline Event on (juce::int64 sample, int note, int velocity = 100, int channel = 1)
{
    return { sample, juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity) };
}

inline Event off (juce::int64 sample, int note, int channel = 1)
{
    return { sample, juce::MidiMessage::noteOff (channel, note, (juce::uint8) 0) };
}

/** A host transport at a constant tempo that starts at startPpq. */
struct Transport
{
    double bpm = 120.0;
    double sampleRate = 48000.0;
    double startPpq = 0.0;
    bool playing = true;

    double samplesPerBeat() const { return sampleRate * 60.0 / bpm; }

    juce::AudioPlayHead::CurrentPositionInfo at (juce::int64 sample) const
    {
        juce::AudioPlayHead::CurrentPositionInfo info;
        info.bpm = bpm;
        info.timeSigNumerator = 4;
        info.timeSigDenominator = 4;
        info.ppqPosition = startPpq + (double) sample / samplesPerBeat();
        info.timeInSeconds = info.ppqPosition * 60.0 / bpm;
        info.isPlaying = playing;
        return info;
    }
};

/** Drives a transport the way a restless host does, for the property tests:
    it starts, stops and jumps (sometimes to before zero). */
struct WanderingTransport
{
    explicit WanderingTransport (Transport& t) : transport (t) {}

    void wander (juce::Random& random, double jumpRange)
    {
        if (random.nextInt (11) == 0)
            transport.playing = ! transport.playing;
        if (random.nextInt (15) == 0)
            ppq = random.nextDouble() * jumpRange - 2.0;
    }

    juce::AudioPlayHead::CurrentPositionInfo now() const
    {
        auto info = transport.at (0);
        info.ppqPosition = ppq;
        info.timeInSeconds = ppq * 60.0 / transport.bpm;
        return info;
    }

    void advance (int numSamples)
    {
        sample += numSamples;
        if (transport.playing)
            ppq += numSamples / transport.samplesPerBeat();
    }

    Transport& transport;
    double ppq = 0.0;
    juce::int64 sample = 0;
};

/** The events of a buffer, moved to absolute time. */
inline void append (Events& into, const juce::MidiBuffer& buffer, juce::int64 blockStart)
{
    for (const auto metadata : buffer)
        into.push_back ({ blockStart + metadata.samplePosition, metadata.getMessage() });
}

/** Cuts [0, totalSamples) into blocks whose sizes cycle through blockSizes,
    hands each block its share of input (in place) and collects what the
    block left in the buffer. */
inline Events runBlocks (const Events& input, juce::int64 totalSamples, const std::vector<int>& blockSizes,
                         const std::function<void (juce::MidiBuffer&, juce::int64 blockStart, int numSamples)>& process)
{
    Events output;
    juce::MidiBuffer buffer;
    buffer.ensureSize (4096);
    size_t next = 0, sizeIndex = 0;

    for (juce::int64 start = 0; start < totalSamples;)
    {
        const auto numSamples = (int) std::min<juce::int64> (blockSizes[sizeIndex++ % blockSizes.size()],
                                                              totalSamples - start);
        buffer.clear();

        while (next < input.size() && input[next].sample < start + numSamples)
        {
            buffer.addEvent (input[next].message, (int) (input[next].sample - start));
            ++next;
        }

        process (buffer, start, numSamples);
        append (output, buffer, start);
        start += numSamples;
    }

    return output;
}

/** Samples of the note-ons (velocity above 0) or note-offs of one note (or of
    every note when note is negative). */
inline std::vector<juce::int64> noteTimes (const Events& events, bool noteOn, int note)
{
    std::vector<juce::int64> result;
    for (const auto& e : events)
        if ((noteOn ? e.message.isNoteOn() : e.message.isNoteOff()) && (note < 0 || e.message.getNoteNumber() == note))
            result.push_back (e.sample);
    return result;
}

inline std::vector<juce::int64> noteOns (const Events& events, int note = -1) { return noteTimes (events, true, note); }
inline std::vector<juce::int64> noteOffs (const Events& events, int note = -1) { return noteTimes (events, false, note); }

inline std::string describe (const Events& events)
{
    std::string text;
    for (const auto& e : events)
        text += std::to_string (e.sample) + ": " + e.message.getDescription().toStdString() + "\n";
    return text;
}

/** A player pressing and releasing random keys of a range, in time order,
    for the property tests. */
class RandomKeys
{
public:
    RandomKeys (int lowestNote, int numKeys) : lowest (lowestNote), count (numKeys) {}

    /** Up to maxEvents presses or releases within [0, numSamples). */
    void play (juce::Random& random, juce::MidiBuffer& midi, int numSamples, int maxEvents)
    {
        for (int e = random.nextInt (maxEvents + 1), t = 0; --e >= 0;)
        {
            const auto note = lowest + random.nextInt (count);
            t = juce::jmin (numSamples - 1, t + random.nextInt (juce::jmax (1, numSamples / 2)));
            midi.addEvent (down[(size_t) note] ? juce::MidiMessage::noteOff (1, note)
                                               : juce::MidiMessage::noteOn (1, note, (juce::uint8) 90), t);
            down[(size_t) note] = ! down[(size_t) note];
        }
    }

    /** Every key still down goes up at sample 0. */
    void releaseAll (juce::MidiBuffer& midi)
    {
        for (int note = 0; note < 128; ++note)
            if (std::exchange (down[(size_t) note], false))
                midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
    }

private:
    int lowest, count;
    std::array<bool, 128> down {};
};

/** Follows note-ons and note-offs per channel and note; MIDI ends a note at
    its first note-off, however often it was struck. */
class NoteTracker
{
public:
    void feed (const Events& events)
    {
        for (const auto& e : events)
        {
            const auto key = std::make_pair (e.message.getChannel(), e.message.getNoteNumber());

            if (e.message.isNoteOn())
                sounding[key] = e.sample;
            else if (e.message.isNoteOff())
                sounding.erase (key);
        }
    }

    bool allEnded() const { return sounding.empty(); }

    std::string describeSounding() const
    {
        std::string text;
        for (const auto& [key, since] : sounding)
            text += "channel " + std::to_string (key.first) + " note " + std::to_string (key.second)
                    + " since " + std::to_string (since) + "\n";
        return text;
    }

private:
    std::map<std::pair<int, int>, juce::int64> sounding;
};
} // namespace timing_test
