#pragma once

#include "core/RealtimeSafeAsyncFunctionInvoker.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <memory>

/** Lets the audio thread change a parameter without touching the value-tree
    state or taking a lock, and read back at once what it set.

    One entry per parameter made with `DataModel::createAndAddParameter`,
    appended on the message thread while the model and the engines are built.
    Entries live in storage sized once at construction and are published by
    an atomic count, so `queueValue` and `getValue` find them without a lock
    and the storage never moves. An open-addressed index by the identifier's
    pooled name keeps the lookup short: the audio thread queues a value for
    every melody key. Pending values reach the parameters on the
    message thread (`applyPendingValues`) with the plain set operation: the
    value-tree state and its listeners follow, the host is not told.

    The audio side only raises a flag that a short timer polls: posting a
    message would take the message queue's lock and may allocate. */
class ParameterLayer
{
public:
    static constexpr int maxEntries = 1024;

    explicit ParameterLayer (juce::AudioProcessorValueTreeState& state);
    ~ParameterLayer();

    /** Message thread. Always appends; ids are not searched first. */
    void addParameter (float plainValue, const juce::Identifier& id);

    /** Any thread, lock-free: stores the plain value of the first entry with
        this id and asks for it to be applied. No entry: no effect. */
    void queueValue (const juce::Identifier& id, float plainValue) noexcept;

    /** Any thread, lock-free: the stored plain value rounded, 0 without entry. */
    int getValue (const juce::Identifier& id) const noexcept;

    /** Any thread, lock-free: the entry of an id for the two calls below,
        -1 while it has none. An entry, once there, stays where it is. */
    int findEntry (const juce::Identifier& id) const noexcept;

    /** queueValue and getValue for an entry that findEntry gave. Inline:
        the audio side queues and reads one with every melody key. */
    void queueValueAt (int index, float plainValue) noexcept
    {
        if (! juce::isPositiveAndBelow (index, numEntries.load (std::memory_order_acquire)))
            return;

        auto& entry = entries[(size_t) index];
        entry.plainValue.store (plainValue, std::memory_order_relaxed);
        entry.pending.store (true, std::memory_order_release);
        applier.trigger();
    }

    int getValueAt (int index) const noexcept
    {
        if (! juce::isPositiveAndBelow (index, numEntries.load (std::memory_order_acquire)))
            return 0;
        return juce::roundToInt (entries[(size_t) index].plainValue.load (std::memory_order_relaxed));
    }

    int getNumEntries() const noexcept { return numEntries.load (std::memory_order_acquire); }

    /** Message thread: applies every pending entry whose parameter exists. */
    void applyPendingValues();

private:
    struct Entry
    {
        juce::Identifier id;
        std::atomic<bool> pending { false };
        std::atomic<float> plainValue { 0.0f };
    };

    static constexpr int indexSize = 2 * maxEntries; // a power of two, at most half full

    static size_t slotFor (const juce::Identifier& id) noexcept;
    const Entry* find (const juce::Identifier& id) const noexcept;
    juce::AudioProcessorValueTreeState& state;
    juce::CriticalSection lock;
    std::unique_ptr<Entry[]> entries;
    std::unique_ptr<std::atomic<int>[]> slots; // entry numbers, -1 where free
    std::atomic<int> numEntries { 0 };
    RealtimeSafeAsyncFunctionInvoker applier;

    JUCE_DECLARE_NON_COPYABLE (ParameterLayer)
};
