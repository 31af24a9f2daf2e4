#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

/** A chord trigger and where in the loop it was played. */
struct RecordedTrigger
{
    juce::MidiMessage message;
    juce::int64 position = 0;
};

/** A fixed ring of recorded triggers, oldest first. Not locked by itself:
    its owner, LookAheadSharedBuffers, guards it. Copying a trigger (a short
    note-on) never allocates. */
class TriggerRing
{
public:
    static constexpr int capacity = 256;

    int size() const noexcept { return count; }
    bool isFull() const noexcept { return count == capacity; }
    void clear() noexcept { readIndex = writeIndex = count = 0; }

    /** Appends; a full ring refuses unless dropOldest is set. */
    bool push (const juce::MidiMessage& message, juce::int64 position, bool dropOldest) noexcept;

    /** Entry i counted from the oldest. */
    const RecordedTrigger& operator[] (int i) const noexcept;

    /** Removes the entries the predicate accepts, keeping the order of the rest. */
    template <typename Predicate>
    void removeIf (Predicate&& shouldRemove) noexcept
    {
        int kept = 0;
        for (int i = 0; i < count; ++i)
        {
            auto& entry = slot (i);
            if (shouldRemove (entry))
                continue;
            if (kept != i)
                slot (kept) = entry;
            ++kept;
        }
        count = kept;
        writeIndex = (readIndex + count) % capacity;
    }

private:
    RecordedTrigger& slot (int i) noexcept { return entries[(size_t) ((readIndex + i) % capacity)]; }

    std::array<RecordedTrigger, capacity> entries;
    int readIndex = 0, writeIndex = 0, count = 0;
};

/** What every look-ahead of the process shares: the triggers of the loop
    being followed and the ones recorded in the current pass, plus the values
    the host-loop and the auto-detecting kinds keep for the whole process.

    Held through juce::SharedResourcePointer: the first look-ahead creates it,
    the last one deletes it. Only audio threads touch it, each field group
    under its own flag with SpinFlagLock, for copies only. */
struct LookAheadSharedBuffers
{
    // Under lock; `looping` is changed only under it but may be read without,
    // so that a block with nothing to change takes no flag.
    std::atomic<int> lock { 0 };
    std::atomic<bool> looping { false };
    TriggerRing loopTriggers;
    TriggerRing pendingTriggers;
    juce::int64 cleanedPosition = 0; // host loop: how far loopTriggers was cleaned

    // Auto-detection: one running count for all instances, under counterLock.
    std::atomic<int> counterLock { 0 };
    juce::int64 sampleCounter = 0;
    juce::int64 lastCountedPosition = std::numeric_limits<juce::int64>::min();

    // Auto-detection: the loop found last, under markerLock; `loopMarker` is
    // changed only under it but may be read without, so that only a block
    // that takes a new loop over takes the flag.
    std::atomic<int> markerLock { 0 };
    std::atomic<juce::int64> loopMarker { -1 };
    juce::int64 loopOffset = 0;
};
