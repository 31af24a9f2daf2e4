#pragma once

#include "tests/support/PlayingHead.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <functional>
#include <thread>

namespace testing_support
{
/** A host's audio thread: plays 512-sample blocks at 48 kHz through a
    processor, on a transport that plays, until stopped. `fill` puts a
    block's events into its (cleared) buffer on that thread, ahead of the
    block. */
class PlayingThread
{
public:
    using Fill = std::function<void (int block, juce::MidiBuffer&)>;

    PlayingThread (juce::AudioProcessor& processor, Fill fill);
    ~PlayingThread();

    void stop();
    int getBlocksPlayed() const noexcept { return blocksPlayed.load(); }

private:
    void run();

    juce::AudioProcessor& processor;
    Fill fill;
    PlayingHead head;
    std::atomic<bool> running { true };
    std::atomic<int> blocksPlayed { 0 };
    std::thread thread;
};
} // namespace testing_support
