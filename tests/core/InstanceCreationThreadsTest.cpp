#include "core/QuorvaneAudioProcessor.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>
#include <atomic>
#include <memory>
#include <thread>

// A host creates instances on a thread of its own while the plug-in's
// message thread runs its clock: the model's work there (mirroring engine
// values, taking over the shared record) reads tables the constructor is
// still filling. The sanitizer runs pick this suite up by its name.
TEST (InstanceCreationThreads, AnInstanceBuiltOnAHostThreadWhileTheMessageThreadTicks)
{
    QuorvaneAudioProcessor first; // the shared record is dirty for the later ones
    constexpr int rounds = 16;
    for (int r = 0; r < rounds; ++r)
    {
        std::unique_ptr<QuorvaneAudioProcessor> made;
        std::atomic<bool> built { false };
        std::thread host ([&] { made = std::make_unique<QuorvaneAudioProcessor>(); built = true; });
        const auto finished = testing_support::pumpMessagesUntil ([&] { return built.load(); }, 30000);
        host.join();
        ASSERT_TRUE (finished) << "round " << r;

        // The clock still passes once the instance is built.
        EXPECT_TRUE (testing_support::pumpClockPasses (2));
        EXPECT_EQ (made->getParameters().size(), first.getParameters().size());
        made.reset();
    }
}
