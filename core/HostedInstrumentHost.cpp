#include "core/HostedInstrumentHost.h"

#include "core/DataModel.h"
#include "core/ParameterIds.h"
#include <atomic>

namespace
{
constexpr size_t midiBytesPerBuffer = 64 * 1024;

// The format's own creation call, which the framework keeps for its manager,
// reached through a class of the same family.
struct FormatCreation : juce::AudioPluginFormat
{
    static void create (juce::AudioPluginFormat& format, const juce::PluginDescription& description,
                        double sampleRate, int blockSize, PluginCreationCallback callback)
    {
        (format.*(&FormatCreation::createPluginInstance)) (description, sampleRate, blockSize, std::move (callback));
    }
};
} // namespace

HostedInstrumentHost::HostedInstrumentHost (const DataModel& model, DeferredModelChanges& changes)
    : proxyChanges (changes),
      messageThreadWork ([this]
                         {
                             releaseRetired();
                             if (mirrorPending.exchange (false))
                                 if (const auto wrapper = get())
                                     mirrorAllParameters (*wrapper->instance);
                         },
                         10)
{
    static_assert (numProxies == ParameterIds::numHostedParameters);
    // By index: the value-tree state would compare the text of each id.
    for (int i = 0; i < numProxies; ++i)
        proxies[(size_t) i] = model.getHostedProxy (i);
    hostedMidi.ensureSize (midiBytesPerBuffer);
}

// No block runs while the processor goes, so every wrapper may go with it.
HostedInstrumentHost::~HostedInstrumentHost() = default;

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
    hostedInstance.store (hostedPlugin != nullptr ? hostedPlugin->instance.get() : nullptr);
    rendered.store (hostedPlugin.get());
    // The new instrument starts from its own values, not from proxies
    // automated for the previous one (or for none).
    proxyChanges.takeHosted ([] (int) {});
    return true;
}

bool HostedInstrumentHost::isHosting (const juce::AudioProcessor* instrument) const noexcept
{
    return instrument != nullptr && hostedInstance.load() == instrument;
}

void HostedInstrumentHost::release (AudioPluginWrapper::Ptr previous)
{
    if (previous == nullptr)
        return;
    retired.add (std::move (previous));
    releaseRetired();
}

// A retired wrapper goes once no block announces it: a block that announces
// it later finds another one in place and leaves it alone.
void HostedInstrumentHost::releaseRetired()
{
    const auto* inUse = rendering.load();
    for (int i = retired.size(); --i >= 0;)
        if (retired.getReference (i).get() != inUse)
            retired.remove (i);

    if (! retired.isEmpty())
        messageThreadWork.trigger();
}

void HostedInstrumentHost::mirrorAllParametersLater() noexcept
{
    mirrorPending.store (true);
    messageThreadWork.trigger();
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
bool HostedInstrumentHost::renderWith (AudioPluginWrapper* wrapper, juce::AudioBuffer<float>& buffer,
                                       const juce::MidiBuffer& midi, juce::AudioPlayHead* playHead)
{
    // Announced, then checked to be still in place: a replacement that
    // missed the announcement has already put another one there, and this
    // block leaves the old one alone.
    struct Announcement
    {
        std::atomic<AudioPluginWrapper*>& slot;
        ~Announcement() { slot.store (nullptr); }
    };
    rendering.store (wrapper);
    const Announcement announced { rendering };
    if (rendered.load() != wrapper)
    {
        buffer.clear();
        return true;
    }

    auto& hosted = *wrapper->instance;
    const auto numSamples = buffer.getNumSamples();

    // As the framework's own players do: while the instrument's callback lock
    // is held elsewhere (its state or set-up changing) or it is suspended,
    // this block is silent rather than waiting, and marked proxies wait too.
    const juce::ScopedTryLock hostedLock (hosted.getCallbackLock());
    if (! hostedLock.isLocked() || hosted.isSuspended())
    {
        buffer.clear();
        return true;
    }

    const auto& parameters = hosted.getParameters();
    proxyChanges.takeHosted ([&] (int index)
                             {
                                 if (index < parameters.size() && proxies[(size_t) index] != nullptr)
                                     parameters.getUnchecked (index)->setValue (proxies[(size_t) index]->getValue());
                             });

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
    return true;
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

std::unique_ptr<juce::AudioPluginInstance> HostedInstrumentHost::createInstance (juce::AudioPluginFormatManager& formats,
                                                                                 const juce::PluginDescription& description,
                                                                                 double sampleRate, int blockSize,
                                                                                 juce::String& error)
{
    // Off the message thread the framework posts the creation to it and
    // waits; with the message manager's lock held here it could never run.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->isThisTheMessageThread()
        || ! messageManager->currentThreadHasLockedMessageManager())
        return formats.createPluginInstance (description, sampleRate, blockSize, error);

    for (auto* format : formats.getFormats())
    {
        if (format->getName() != description.pluginFormatName || ! format->fileMightContainThisPluginType (description.fileOrIdentifier))
            continue;

        if (format->requiresUnblockedMessageThreadDuringCreation (description))
        {
            error = "This plug-in cannot be created while the message thread is held";
            return nullptr;
        }

        // A format that answers later finds the shared result still there and
        // drops its instance with it; ours answer before returning.
        struct Result
        {
            std::unique_ptr<juce::AudioPluginInstance> instance;
            juce::String error;
            std::atomic<bool> answered { false };
        };
        auto result = std::make_shared<Result>();
        FormatCreation::create (*format, description, sampleRate, blockSize,
                                [result] (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& message)
                                {
                                    result->instance = std::move (instance);
                                    result->error = message;
                                    result->answered = true;
                                });
        if (! result->answered.load())
        {
            error = "This plug-in cannot be created synchronously";
            return nullptr;
        }
        error = result->error;
        return std::move (result->instance);
    }

    error = "No compatible plug-in format exists for this plug-in";
    return nullptr;
}
