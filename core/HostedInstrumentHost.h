#pragma once

#include "core/AudioPluginWrapper.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <memory>

/** Holds the instance's hosted instrument, renders the block's MIDI through
    it and mirrors its parameters into the proxy parameters of the model.

    The wrapper is replaced on the message thread (or a thread holding the
    message manager's lock) while the processor suspends processing; the
    audio thread reads it without the lock, relying on that suspension, and
    every other thread copies it under the lock. */
class HostedInstrumentHost
{
public:
    /** Takes the model's proxy parameters; `numProxies` of them. */
    explicit HostedInstrumentHost (juce::AudioProcessorValueTreeState& modelState);

    AudioPluginWrapper::Ptr get() const;

    /** Puts `wrapper` in place and hands the previous one back in it, for
        the caller to release where it must; false when it was in place. */
    bool exchange (AudioPluginWrapper::Ptr& wrapper);

    /** Sizes the instrument's own channels for blocks of up to `blockSize`. */
    void prepare (const AudioPluginWrapper& wrapper, int blockSize);

    /** Audio thread: the block's MIDI through the instrument into `buffer`. */
    void render (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, juce::AudioPlayHead* playHead);

    juce::RangedAudioParameter* findProxy (int index) const noexcept;

    /** Every parameter of the instrument into its proxy. */
    void mirrorAllParameters (juce::AudioProcessor& instrument);

    /** Creates an instrument synchronously on the message thread or on a
        thread that holds the message manager's lock (where the framework's
        own synchronous creation would wait for the blocked message thread
        for ever). Null, with `error` set, when it cannot be created. */
    static std::unique_ptr<juce::AudioPluginInstance> createInstance (juce::AudioPluginFormatManager& formats,
                                                                      const juce::PluginDescription& description,
                                                                      double sampleRate, int blockSize,
                                                                      juce::String& error);

    static constexpr int numProxies = 260;

private:
    AudioPluginWrapper::Ptr hostedPlugin;
    juce::SpinLock lock;
    // The instrument renders into its own channels, sized before any block.
    juce::AudioBuffer<float> hostedAudio;
    juce::MidiBuffer hostedMidi;
    std::array<juce::RangedAudioParameter*, numProxies> proxies {};

    JUCE_DECLARE_NON_COPYABLE (HostedInstrumentHost)
};
