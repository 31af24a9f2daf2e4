#include "core/QuorvaneAudioProcessor.h"
#include "tests/support/MessagePump.h"
#include "tests/support/PlayingThread.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>

// A host deletes an instance on a thread of its own while others play and
// the message thread tells them of new chords. The sanitizer runs pick this
// suite up by its name.
namespace
{
/** Plays a new chord key every other block until stopped. */
class Player : public testing_support::PlayingThread
{
public:
    explicit Player (QuorvaneAudioProcessor& p)
        : PlayingThread (p, [] (int b, juce::MidiBuffer& midi)
                         {
                             static constexpr int keys[] { 48, 50, 52, 53, 55, 57 };
                             const auto key = keys[(b / 2) % 6];
                             midi.addEvent (b % 2 == 0 ? juce::MidiMessage::noteOn (1, key, (juce::uint8) 100)
                                                       : juce::MidiMessage::noteOff (1, key),
                                            0);
                         })
    {
    }

    int getBlocks() const noexcept { return getBlocksPlayed(); }
};
} // namespace

TEST (InstanceTeardownThreads, AnInstanceDeletedOnAWorkerWhileTwoOthersPlay)
{
    QuorvaneAudioProcessor first, second;
    Player playFirst (first), playSecond (second);

    constexpr int rounds = 12;
    for (int r = 0; r < rounds; ++r)
    {
        auto third = std::make_unique<QuorvaneAudioProcessor>();
        // Heard of a few chord changes before it goes.
        const auto blocks = playFirst.getBlocks();
        ASSERT_TRUE (testing_support::pumpMessagesUntil ([&] { return playFirst.getBlocks() > blocks + 8; }, 20000));

        std::atomic<bool> deleted { false };
        std::thread host ([&] { third.reset(); deleted = true; });
        const auto finished = testing_support::pumpMessagesUntil ([&] { return deleted.load(); }, 30000);
        host.join();
        ASSERT_TRUE (finished) << "round " << r;
    }
    EXPECT_GT (playSecond.getBlocks(), 0);
}
