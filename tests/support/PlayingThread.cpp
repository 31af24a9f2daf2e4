/*
 * Plays blocks through a processor on a thread of its own, from construction until stop() or
 * destruction joins it.
 */
#include "tests/support/PlayingThread.h"

namespace testing_support
{
PlayingThread::PlayingThread (juce::AudioProcessor& p, Fill f) : processor (p), fill (std::move (f))
{
    processor.prepareToPlay (48000.0, 512);
    processor.setPlayHead (&head);
    // Started last, because run() uses the prepared processor and its play head straight away.
    thread = std::thread ([this] { run(); });
}

PlayingThread::~PlayingThread()
{
    // Joined first, so no block is running when the play head is detached.
    stop();
    processor.setPlayHead (nullptr);
}

void PlayingThread::stop()
{
    running = false;
    if (thread.joinable())
        thread.join();
}

void PlayingThread::run()
{
    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (8192);
    for (int b = 0; running; ++b)
    {
        midi.clear();
        if (fill)
            fill (b, midi);
        processor.processBlock (audio, midi);
        head.samples += 512;
        blocksPlayed = b + 1;
    }
}
} // namespace testing_support
