#pragma once

#include "tools/testhost/TestHost.h"
#include <atomic>
#include <thread>
#include <vector>

/** The audio thread of a DAW: the list played again and again, block by
    block, from a thread of its own until destroyed; with `realtime` one
    block per block's duration, as an audio device paces it, else as fast as
    it goes with a breath between rounds. */
class AudioThread
{
public:
    AudioThread (TestHost& host, std::vector<TestHost::TimedEvent> events, bool realtime);
    ~AudioThread();

    /** How often the whole list has been played. Any thread. */
    int rounds() const noexcept { return completedRounds.load(); }

private:
    void run (bool realtime);

    TestHost& host;
    std::vector<TestHost::TimedEvent> input;
    juce::int64 length = 0;
    std::atomic<bool> stop { false };
    std::atomic<int> completedRounds { 0 };
    juce::WaitableEvent wake;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (AudioThread)
};
