#include "core/HostedInstrumentHost.h"

#include "core/ParameterIds.h"

namespace
{
constexpr size_t midiBytesPerBuffer = 64 * 1024;
} // namespace

HostedInstrumentHost::HostedInstrumentHost (juce::AudioProcessorValueTreeState& modelState)
{
    static_assert (numProxies == ParameterIds::numHostedParameters);
    for (int i = 0; i < numProxies; ++i)
        proxies[(size_t) i] = modelState.getParameter (ParameterIds::hostedParameter (i));
    hostedMidi.ensureSize (midiBytesPerBuffer);
}

AudioPluginWrapper::Ptr HostedInstrumentHost::get() const
{
    const juce::SpinLock::ScopedLockType scopedLock (lock);
    return hostedPlugin;
}

bool HostedInstrumentHost::exchange (AudioPluginWrapper::Ptr& wrapper)
{
    const juce::SpinLock::ScopedLockType scopedLock (lock);
    if (hostedPlugin == wrapper)
        return false;
    std::swap (hostedPlugin, wrapper);
    return true;
}

void HostedInstrumentHost::prepare (const AudioPluginWrapper& wrapper, int blockSize)
{
    const auto& hosted = *wrapper.instance;
    const auto channels = juce::jmax (1, hosted.getTotalNumInputChannels(), hosted.getTotalNumOutputChannels());
    hostedAudio.setSize (channels, juce::jmax (1, blockSize), false, true, true);
}

// The instrument renders the block's output MIDI into channels of its own
// (sized when it was prepared; a longer block goes through in pieces), and its
// output becomes ours, a mono instrument on every channel.
void HostedInstrumentHost::render (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, juce::AudioPlayHead* playHead)
{
    const AudioPluginWrapper::Ptr wrapper = hostedPlugin;
    if (wrapper == nullptr)
        return;

    auto& hosted = *wrapper->instance;
    const auto numSamples = buffer.getNumSamples();

    // As the framework's own players do: while the instrument's callback lock
    // is held elsewhere (its state or set-up changing) or it is suspended,
    // this block is silent rather than waiting.
    const juce::ScopedTryLock hostedLock (hosted.getCallbackLock());
    if (! hostedLock.isLocked() || hosted.isSuspended())
    {
        buffer.clear();
        return;
    }

    hosted.setPlayHead (playHead);

    const auto chunk = hostedAudio.getNumSamples();
    const auto hostedOutputs = hosted.getTotalNumOutputChannels();

    for (int start = 0; start < numSamples; start += chunk)
    {
        const auto length = juce::jmin (chunk, numSamples - start);
        juce::AudioBuffer<float> view (hostedAudio.getArrayOfWritePointers(), hostedAudio.getNumChannels(), length);
        view.clear();

        hostedMidi.clear();
        hostedMidi.addEvents (midi, start, length, -start);
        hosted.processBlock (view, hostedMidi);

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        {
            if (hostedOutputs > 0)
                buffer.copyFrom (channel, start, view, juce::jmin (channel, hostedOutputs - 1), 0, length);
            else
                buffer.clear (channel, start, length);
        }
    }
}

juce::RangedAudioParameter* HostedInstrumentHost::findProxy (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, (int) proxies.size()) ? proxies[(size_t) index] : nullptr;
}

void HostedInstrumentHost::mirrorAllParameters (juce::AudioProcessor& instrument)
{
    const auto& parameters = instrument.getParameters();
    const auto count = juce::jmin (parameters.size(), numProxies);
    for (int i = 0; i < count; ++i)
        if (auto* proxy = findProxy (i))
            proxy->setValueNotifyingHost (parameters[i]->getValue());
}
