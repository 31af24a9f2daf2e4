/*
 * Passes each processor callback on to the listeners held in a fixed row of slots. callEach raises
 * a slot's count before it reads the listener, and remove clears the listener before it reads the
 * count, so one side is sure to see the other. Slots are reused but the used count never falls,
 * which lets callers walk them without the lock.
 */
#include "core/ListenerRelay.h"

#include <thread>

thread_local const ListenerRelay::Slot* ListenerRelay::callingSlot = nullptr;

bool ListenerRelay::add (juce::AudioProcessorListener* listener)
{
    const juce::ScopedLock hold (changeLock);
    Slot* free = nullptr;
    for (int i = 0; i < used.load(); ++i)
    {
        auto* held = slots[(size_t) i].listener.load();
        if (held == listener)
            return true;
        // The search goes on past a free slot, because the listener may already sit in a later one
        // and must not be entered twice.
        if (held == nullptr && free == nullptr)
            free = &slots[(size_t) i];
    }

    if (free == nullptr)
    {
        if (used.load() == capacity)
            return false;
        free = &slots[(size_t) used.load()];
        // The slot is filled before the count grows, so a walk that sees the new count finds the
        // listener there.
        free->listener.store (listener);
        used.fetch_add (1);
        return true;
    }
    free->listener.store (listener);
    return true;
}

void ListenerRelay::remove (juce::AudioProcessorListener* listener)
{
    const juce::ScopedLock hold (changeLock);
    for (int i = 0; i < used.load(); ++i)
    {
        auto& slot = slots[(size_t) i];
        if (slot.listener.load() != listener)
            continue;

        slot.listener.store (nullptr);
        // A call that read the listener before it went is let finish; one
        // that starts now finds the slot empty.
        const auto ownCall = callingSlot == &slot ? 1 : 0;
        // A call made by this thread cannot end while it waits here, so waiting for 0 would never
        // finish. If another thread is in the slot as well, the count is 2 and the loop ends at 1.
        while (slot.calls.load() > ownCall)
            std::this_thread::yield();
    }
}

void ListenerRelay::audioProcessorParameterChanged (juce::AudioProcessor* processor, int index, float value)
{
    callEach ([&] (juce::AudioProcessorListener& l) { l.audioProcessorParameterChanged (processor, index, value); });
}

void ListenerRelay::audioProcessorChanged (juce::AudioProcessor* processor, const ChangeDetails& details)
{
    callEach ([&] (juce::AudioProcessorListener& l) { l.audioProcessorChanged (processor, details); });
}

void ListenerRelay::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* processor, int index)
{
    callEach ([&] (juce::AudioProcessorListener& l) { l.audioProcessorParameterChangeGestureBegin (processor, index); });
}

void ListenerRelay::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* processor, int index)
{
    callEach ([&] (juce::AudioProcessorListener& l) { l.audioProcessorParameterChangeGestureEnd (processor, index); });
}
