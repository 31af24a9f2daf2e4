#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

/** The processor's own listeners (the format wrappers'), called through one
    listener the framework knows, so that a removal is safe on any thread.

    The framework calls a processor's listeners outside its lock: a wrapper
    that removes itself on a host thread (a VST3 controller's terminate, as
    an instance is deleted) can be called by the message thread or the
    audio thread after the removal returned, and then is gone. Here `remove`
    returns only once no call into the listener is under way. Callers never
    wait: each slot counts the calls under way, and only `remove` waits for
    its slot's count to reach zero.

    add and remove on any thread; the callbacks on any thread, the audio
    thread included. */
class ListenerRelay : public juce::AudioProcessorListener
{
public:
    static constexpr int capacity = 16;

    /** False when every slot is taken. */
    bool add (juce::AudioProcessorListener* listener);
    void remove (juce::AudioProcessorListener* listener);

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;

private:
    struct Slot
    {
        std::atomic<juce::AudioProcessorListener*> listener { nullptr };
        std::atomic<int> calls { 0 };
    };

    template <typename Call>
    void callEach (Call&& call)
    {
        const auto count = used.load();
        for (int i = 0; i < count; ++i)
        {
            auto& slot = slots[(size_t) i];
            slot.calls.fetch_add (1);
            if (auto* listener = slot.listener.load())
            {
                const juce::ScopedValueSetter<const Slot*> calling (callingSlot, &slot);
                call (*listener);
            }
            slot.calls.fetch_sub (1);
        }
    }

    // The slot this thread is calling, so that a listener that removes
    // itself inside its call does not wait for that call.
    static thread_local const Slot* callingSlot;

    std::array<Slot, capacity> slots;
    std::atomic<int> used { 0 }; // slots ever taken, from the first
    juce::CriticalSection changeLock; // between adds and removes only
};
