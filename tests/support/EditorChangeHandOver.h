#pragma once

#include "tests/support/DeterminismScenarios.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <thread>

namespace determinism
{
/** Between a render's audio thread and its message thread: the audio hands
    each editor change over and waits until it was made, so that it falls
    between the same blocks in both modes; a starved message thread makes it
    and runs nothing else. */
class EditorChangeHandOver
{
public:
    /** Audio thread, before a block: the changes that fall in it, each made
        when this returns. */
    void handOver (const std::vector<Change>& changes, juce::int64 blockStart, juce::int64 length)
    {
        for (const auto& change : changes)
            if (change.sample >= blockStart && change.sample < blockStart + length)
            {
                handed = &change;
                while (handed.load() != nullptr)
                    std::this_thread::yield();
            }
    }

    /** Audio thread, after its last block. */
    void finish() { done = true; }

    /** Message thread, until the audio finished: makes each change handed
        over and runs its loop meanwhile, or nothing when starved. */
    void serve (bool starved, const std::function<void (const Change&)>& make)
    {
        while (! done)
        {
            if (const auto* change = handed.load())
            {
                make (*change);
                handed = nullptr;
            }
            else if (starved)
                std::this_thread::yield();
            else
                juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        }
    }

private:
    std::atomic<const Change*> handed { nullptr };
    std::atomic<bool> done { false };
};
} // namespace determinism
