#pragma once

#include "tools/testhost/ScriptedPlayHead.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <functional>
#include <memory>
#include <vector>

/** Loads a built plug-in file (.vst3 bundle or VST2 .so) through JUCE's own
    hosting, as a DAW would, and plays MIDI through it block by block with a
    scripted transport. The `QuorvaneTestHost` program and the host-level
    tests share this class, so a failing test can be replayed by hand.
    Everything runs on the calling thread, which must be the message thread,
    except the blocks of playOnAudioThread. */
class TestHost
{
public:
    struct TimedEvent
    {
        juce::int64 sample = 0; // absolute, from the start of playback
        juce::MidiMessage message;
    };

    using Transport = TransportSettings;

    static std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& file, double sampleRate,
                                                                  int blockSize, juce::String& error);

    TestHost (std::unique_ptr<juce::AudioPluginInstance> instance, Transport transport);
    ~TestHost();

    juce::AudioPluginInstance& plugin() noexcept { return *instance; }
    ScriptedPlayHead& playHead() noexcept { return transportHead; }
    const Transport& transport() const noexcept { return settings; }

    /** Plays `input` (times relative to the current position) for numSamples
        and returns what the plug-in emitted, with absolute sample times. */
    std::vector<TimedEvent> play (const std::vector<TimedEvent>& input, juce::int64 numSamples);

    /** As play, block by block, running this thread's message loop for
        pumpMilliseconds after each block, as a host's message thread runs
        beside its audio; stops early once keepPlaying returns false. */
    std::vector<TimedEvent> playPumping (const std::vector<TimedEvent>& input, juce::int64 numSamples,
                                         const std::function<bool()>& keepPlaying, int pumpMilliseconds = 1);

    /** A host's automation: set inside process, before the block that holds
        its sample; or, `onMessageThread`, set by the calling (message) thread
        between the blocks, as a host's own controls set it, while the audio
        thread waits. */
    struct TimedChange
    {
        juce::int64 sample = 0; // relative to the start of playback
        juce::String parameter; // name or id, as findParameter takes it
        float normalisedValue = 0.0f;
        bool onMessageThread = false;
    };

    enum class MessageThread
    {
        running, // its loop runs on the calling thread while blocks play in real time
        starved  // no loop until the end, and the plug-in is told it renders offline
    };

    /** As play, but from a thread of its own, as a host's audio thread, while
        the calling (message) thread runs its loop beside it or is starved as
        in an offline bounce; the loop runs briefly once the last block has
        played. False in `ok` when a change names no parameter. */
    std::vector<TimedEvent> playOnAudioThread (const std::vector<TimedEvent>& input, const std::vector<TimedChange>& changes,
                                               juce::int64 numSamples, MessageThread messageThread, bool& ok);

    /** One block straight through the plug-in: for allocation checks. */
    void processBlock (juce::MidiBuffer& midi, int numSamples);

    juce::int64 getSamplesPlayed() const noexcept { return samplesPlayed; }
    const juce::AudioBuffer<float>& getLastAudio() const noexcept { return audio; }

    /** By host name, or by the id the format gives it (VST3 parameter id, VST2 index). */
    juce::AudioProcessorParameter* findParameter (const juce::String& nameOrId) const;
    bool setParameter (const juce::String& nameOrId, float normalisedValue);

    juce::MemoryBlock getState();
    void setState (const juce::MemoryBlock& state);

    /** Identity, buses and the parameter list as text. */
    juce::String describe() const;

    /** "sample hexbyte hexbyte ..." per line; '#' starts a comment. */
    static std::vector<TimedEvent> parseEventList (const juce::String& text);
    static juce::String formatEventList (const std::vector<TimedEvent>& events);

    /** A Standard MIDI File read into sample times (tempo map honoured). */
    static std::vector<TimedEvent> readMidiFile (const juce::File& file, double sampleRate);

    /** Writes events as a format-0 file whose tick is exactly one sample: at
        the given tempo when a quarter note fits the tick range, else with a
        tempo event that runs the sample clock. */
    static bool writeMidiFile (const std::vector<TimedEvent>& events, const juce::File& file,
                               double sampleRate, double bpm);

private:
    void prepare();

    std::unique_ptr<juce::AudioPluginInstance> instance;
    Transport settings;
    ScriptedPlayHead transportHead;
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer blockMidi;
    juce::int64 samplesPlayed = 0;

    JUCE_DECLARE_NON_COPYABLE (TestHost)
};
