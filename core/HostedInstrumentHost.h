#pragma once

#include "core/AudioPluginWrapper.h"
#include "core/DeferredModelChanges.h"
#include "core/RealtimeSafeAsyncFunctionInvoker.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <memory>

class DataModel;

/** Holds the instance's hosted instrument, renders the block's MIDI through
    it and mirrors its parameters into the proxy parameters of the model.

    The wrapper is replaced on the message thread (or a thread holding the
    message manager's lock); every thread but the audio thread copies it
    under the lock. The audio thread takes no reference: it renders through
    a plain pointer that it announces before use, and a replaced wrapper is
    let go on the message thread once no block renders it, so an instrument
    is never deleted on the audio thread. */
class HostedInstrumentHost
{
public:
    /** Takes the model's proxy parameters (`numProxies` of them) and the
        marks of those changed off the message thread. */
    HostedInstrumentHost (const DataModel& model, DeferredModelChanges& proxyChanges);
    ~HostedInstrumentHost();

    /** Any thread but the audio thread. */
    AudioPluginWrapper::Ptr get() const;

    /** Puts `wrapper` in place and hands the previous one back in it, for
        the caller to give to `release` on the message thread; false when it
        was in place. */
    bool exchange (AudioPluginWrapper::Ptr& wrapper);

    /** Message thread: lets go of a replaced wrapper, at once or, while a
        block still renders it, at a later tick of the message thread. */
    void release (AudioPluginWrapper::Ptr previous);

    /** Any thread, without locking: whether `instrument` is the one hosted. */
    bool isHosting (const juce::AudioProcessor* instrument) const noexcept;

    /** Sizes the instrument's own channels for blocks of up to `blockSize`. */
    void prepare (const AudioPluginWrapper& wrapper, int blockSize);

    /** Audio thread: the proxies marked since the last block into the
        instrument, then the block's MIDI through it into `buffer`; false
        when no instrument is hosted and `buffer` was left alone. */
    bool render (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, juce::AudioPlayHead* playHead)
    {
        // Most instances host nothing: no call for them.
        auto* wrapper = rendered.load();
        return wrapper != nullptr && renderWith (wrapper, buffer, midi, playHead);
    }

    juce::RangedAudioParameter* findProxy (int index) const noexcept;

    /** Every parameter of the instrument into its proxy. */
    void mirrorAllParameters (juce::AudioProcessor& instrument);

    /** Any thread: the hosted instrument's parameters into the proxies, at
        the next tick of the message thread. */
    void mirrorAllParametersLater() noexcept;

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
    bool renderWith (AudioPluginWrapper* wrapper, juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                     juce::AudioPlayHead* playHead);
    void releaseRetired();

    AudioPluginWrapper::Ptr hostedPlugin;
    juce::SpinLock lock;
    std::atomic<AudioPluginWrapper*> rendered { nullptr };  // hostedPlugin, for the audio thread
    std::atomic<AudioPluginWrapper*> rendering { nullptr }; // announced by the block that uses it
    std::atomic<const juce::AudioProcessor*> hostedInstance { nullptr };
    juce::Array<AudioPluginWrapper::Ptr> retired;           // message thread
    std::atomic<bool> mirrorPending { false };
    DeferredModelChanges& proxyChanges;
    // The instrument renders into its own channels, sized before any block.
    juce::AudioBuffer<float> hostedAudio;
    juce::MidiBuffer hostedMidi;
    std::array<juce::RangedAudioParameter*, numProxies> proxies {};
    // Last: it stops before anything it reaches goes.
    RealtimeSafeAsyncFunctionInvoker messageThreadWork;

    JUCE_DECLARE_NON_COPYABLE (HostedInstrumentHost)
};
