/*
 * Feeds a list of timed events to the host block by block from its own thread, which starts in the
 * constructor and is joined in the destructor. The message thread shares only atomics and the wake
 * event with it.
 */
#include "tools/testhost/AudioThread.h"

AudioThread::AudioThread (TestHost& h, std::vector<TestHost::TimedEvent> events, bool realtime)
    : host (h), input (std::move (events))
{
    const auto blockSize = (juce::int64) host.transport().blockSize;
    // The last event must be the latest, as it sets the length: at 512 a block and a last event at
    // 10000, that is 10512 rather than the minimum of 8192.
    length = juce::jmax (blockSize * 16, (input.empty() ? 0 : input.back().sample) + blockSize);
    thread = std::thread ([this, realtime] { run (realtime); });
}

AudioThread::~AudioThread()
{
    stop.store (true);
    wake.signal();
    thread.join();
}

void AudioThread::run (bool realtime)
{
    const auto blockSize = (juce::int64) host.transport().blockSize;
    const auto blockMs = 1000.0 * (double) blockSize / host.transport().sampleRate;
    auto deadline = juce::Time::getMillisecondCounterHiRes();
    std::vector<TestHost::TimedEvent> block;
    for (juce::int64 position = 0; ! stop.load(); position = (position + blockSize) % length)
    {
        block.clear();
        // Event times become offsets into the block: sample 1000 lands at 488 in the block
        // starting at 512.
        for (const auto& e : input)
            if (e.sample >= position && e.sample < position + blockSize)
                block.push_back ({ e.sample - position, e.message });
        host.play (block, blockSize);
        const auto roundEnds = position + blockSize >= length;
        if (roundEnds)
            completedRounds.fetch_add (1);
        if (! realtime)
        {
            if (roundEnds)
                wake.wait (5); // as fast as it goes, with a breath between rounds
            continue;
        }
        // Adding to the deadline carries fractions over, so cutting the wait to whole milliseconds
        // does not add up.
        deadline += blockMs;
        const auto wait = deadline - juce::Time::getMillisecondCounterHiRes();
        if (wait > 0)
            wake.wait ((int) wait);
        else
            deadline = juce::Time::getMillisecondCounterHiRes(); // fell behind: don't rush to catch up
    }
}
