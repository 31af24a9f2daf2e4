#include "core/QuorvaneAudioProcessor.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <thread>

// A format wrapper removes its listener on a host thread as the host deletes
// the instance (a VST3 controller's terminate), while the message thread
// tells the host of parameter changes. The framework calls listeners outside
// its lock, so a call may still be under way when the removal returns, and
// then runs in a wrapper that is gone. The sanitizer runs pick this suite up
// by its name.
namespace
{
/** Stays a while in each call, as a wrapper's call into its host does. */
struct SlowWrapper : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
    {
        inside.fetch_add (1);
        calls.fetch_add (1);
        for (int i = 0; i < 200; ++i)
            std::this_thread::yield();
        inside.fetch_sub (1);
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::atomic<int> inside { 0 };
    std::atomic<int> calls { 0 };
};
} // namespace

TEST (ProcessorListenerThreads, NoCallIsUnderWayOnceAHostThreadRemovedItsListener)
{
    QuorvaneAudioProcessor processor;
    auto* parameter = processor.getParameters()[0];

    for (int round = 0; round < 20; ++round)
    {
        SlowWrapper wrapper;
        processor.addListener (&wrapper);

        std::atomic<bool> removed { false };
        int insideAfterRemoval = -1;
        std::thread host ([&]
        {
            // Once it has been called: the message thread is in it most of the time.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
            while (wrapper.calls.load() == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            processor.removeListener (&wrapper);
            insideAfterRemoval = wrapper.inside.load();
            removed = true;
        });

        for (auto value = 0.0f; ! removed.load(); value = 1.0f - value)
            parameter->setValueNotifyingHost (value);
        host.join();

        ASSERT_GT (wrapper.calls.load(), 0) << "round " << round;
        ASSERT_EQ (insideAfterRemoval, 0) << "round " << round;
    }
}
