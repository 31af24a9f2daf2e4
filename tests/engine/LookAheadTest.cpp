#include "engine/lookahead/AutoDetectLoopLookAhead.h"
#include "engine/lookahead/HostLoopLookAhead.h"
#include "engine/lookahead/SessionViewHostLookAhead.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;
constexpr juce::int64 loopLength = 88200; // four beats at 120 bpm

class FakePlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

/** Records which trigger was prepared in which block (the block's start). */
struct Prepared
{
    juce::int64 blockStart = 0;
    int note = 0;
};

/** Plays a host loop [0, loopLength) pass after pass in blocks of 512, split
    at the loop end as hosts do; triggers are given per pass at loop positions. */
struct LoopingHost
{
    struct Trigger
    {
        int pass = 0;
        juce::int64 position = 0;
        int note = 48;
    };

    explicit LoopingHost (double bpm = 120.0)
    {
        head.info.setBpm (bpm);
        head.info.setIsPlaying (true);
        head.info.setIsLooping (true);
        head.info.setLoopPoints (juce::AudioPlayHead::LoopPoints { 0.0, (double) loopLength / (rate * 60.0 / bpm) });
    }

    std::vector<Prepared> run (LoopBasedSSMALookAhead& lookAhead, int passes, const std::vector<Trigger>& triggers)
    {
        std::vector<Prepared> prepared;
        lookAhead.prepare (rate, blockSize);
        for (int pass = 0; pass < passes; ++pass)
        {
            for (juce::int64 start = 0; start < loopLength; start += blockSize)
            {
                const auto length = (int) juce::jmin ((juce::int64) blockSize, loopLength - start);
                juce::MidiBuffer midi;
                for (const auto& t : triggers)
                    if (t.pass == pass && t.position >= start && t.position < start + length)
                        midi.addEvent (juce::MidiMessage::noteOn (1, t.note, (juce::uint8) 100), (int) (t.position - start));

                head.info.setTimeInSamples (start);
                currentBlock = pass * loopLength + start;
                lookAhead.process (midi, &head, length);
            }
        }
        return prepared;
    }

    LoopBasedSSMALookAhead::PrepareChord recorder (std::vector<Prepared>& into)
    {
        return [this, &into] (int note) { into.push_back ({ currentBlock, note }); };
    }

    FakePlayHead head;
    juce::int64 currentBlock = 0;
};
} // namespace

TEST (LookAhead, WindowIsAnEighthOfABeatAtAClampedTempo)
{
    struct Case { double bpm; int window; };
    const Case cases[] = {
        { 120.0, 2756 },   // 0.5 x 44100 x 0.125 = 2756.25
        { 90.0, 3675 },
        { 0.0, 2756 },     // no tempo: the last one (120 at first), never an endless window
        { 5000.0, 331 },   // held to 999
        { 0.25, 330750 },  // held to 1
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bpm);
        std::vector<Prepared> prepared;
        LoopingHost host (c.bpm);
        HostLoopLookAhead lookAhead (host.recorder (prepared));
        lookAhead.prepare (rate, blockSize);
        juce::MidiBuffer midi;
        host.head.info.setTimeInSamples (0);
        lookAhead.process (midi, &host.head, blockSize);
        EXPECT_EQ (lookAhead.getWindow(), c.window);
    }
}

TEST (LookAhead, HostLoopPreparesATriggerOneWindowAheadOnTheNextPass)
{
    std::vector<Prepared> prepared;
    LoopingHost host;
    HostLoopLookAhead lookAhead (host.recorder (prepared));

    // The trigger is played in every pass, as a looping clip does.
    host.run (lookAhead, 3, { { 0, 10000, 50 }, { 1, 10000, 50 }, { 2, 10000, 50 } });

    const auto w = (juce::int64) lookAhead.getWindow();
    ASSERT_EQ (prepared.size(), 2u) << "nothing in the first pass, then once per pass";
    for (int pass = 1; pass <= 2; ++pass)
    {
        const auto& entry = prepared[(size_t) pass - 1];
        const auto target = pass * loopLength + 10000 - w;
        EXPECT_EQ (entry.note, 50);
        EXPECT_LE (entry.blockStart, target);
        EXPECT_GT (entry.blockStart + blockSize, target);
    }
}

TEST (LookAhead, HostLoopForgetsATriggerThatIsNoLongerPlayed)
{
    std::vector<Prepared> prepared;
    LoopingHost host;
    HostLoopLookAhead lookAhead (host.recorder (prepared));

    host.run (lookAhead, 3, { { 0, 10000, 50 } });

    ASSERT_EQ (prepared.size(), 1u);
    EXPECT_LT (prepared[0].blockStart, 2 * loopLength);
}

TEST (LookAhead, HostLoopPreparesAnEarlyTriggerAtTheEndOfThePreviousPass)
{
    std::vector<Prepared> prepared;
    LoopingHost host;
    HostLoopLookAhead lookAhead (host.recorder (prepared));

    host.run (lookAhead, 2, { { 0, 100, 53 } });

    ASSERT_EQ (prepared.size(), 1u);
    const auto target = loopLength + 100 - lookAhead.getWindow();
    EXPECT_EQ (prepared[0].note, 53);
    EXPECT_LE (prepared[0].blockStart, target);
    EXPECT_GT (prepared[0].blockStart + blockSize, target);
}

TEST (LookAhead, HostLoopEmptiesItsTriggersWhenTheLoopPointsChange)
{
    std::vector<Prepared> prepared;
    LoopingHost host;
    HostLoopLookAhead lookAhead (host.recorder (prepared));
    host.run (lookAhead, 1, { { 0, 10000, 50 } });

    host.head.info.setLoopPoints (juce::AudioPlayHead::LoopPoints { 0.0, 3.0 });
    host.run (lookAhead, 2, {});
    EXPECT_TRUE (prepared.empty());
}

TEST (LookAhead, LeavesTheMidiUntouchedAndPreparesNothingWithoutPlayHead)
{
    std::vector<Prepared> prepared;
    LoopingHost host;
    HostLoopLookAhead hostLoop (host.recorder (prepared));
    SessionViewHostLookAhead sessionView (host.recorder (prepared));

    for (LoopBasedSSMALookAhead* lookAhead : { (LoopBasedSSMALookAhead*) &hostLoop, (LoopBasedSSMALookAhead*) &sessionView })
    {
        lookAhead->prepare (rate, blockSize);
        for (int block = 0; block < 400; ++block)
        {
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (2, 48, (juce::uint8) 90), 7);
            midi.addEvent (juce::MidiMessage::controllerEvent (3, 7, 64), 9);
            lookAhead->process (midi, nullptr, blockSize);

            ASSERT_EQ (midi.getNumEvents(), 2);
            const auto first = *midi.begin();
            EXPECT_EQ (first.samplePosition, 7);
            EXPECT_TRUE (first.getMessage().isNoteOn());
        }
    }
    EXPECT_TRUE (prepared.empty());
}

TEST (LookAhead, HostLoopNeitherAllocatesNorChangesTheMidiWhilePlaying)
{
    std::vector<Prepared> prepared;
    prepared.reserve (16);
    LoopingHost host;
    HostLoopLookAhead lookAhead (host.recorder (prepared));
    lookAhead.prepare (rate, blockSize);

    juce::MidiBuffer midi;
    midi.ensureSize (256);
    for (juce::int64 start = 0; start < 2 * loopLength; start += blockSize)
    {
        midi.clear();
        if (start % 22050 < blockSize)
            midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 3);
        host.head.info.setTimeInSamples (start % loopLength);
        host.currentBlock = start;

        const testing_support::ScopedAllocationGuard counter;
        lookAhead.process (midi, &host.head, blockSize);
        ASSERT_EQ (counter.getCount(), 0u);
    }
    EXPECT_FALSE (prepared.empty());
}

TEST (LookAhead, AutoDetectionAnticipatesARepeatedRunOfTriggers)
{
    std::vector<Prepared> prepared;
    LoopingHost host;
    host.head.info.setIsLooping (false);
    SessionViewHostLookAhead lookAhead (host.recorder (prepared));
    lookAhead.prepare (rate, blockSize);

    // A bar of four chords (one per beat, 22050 samples), repeated without the
    // host reporting a loop.
    const int notes[] = { 48, 45, 41, 43 };
    const juce::int64 beat = 22050;
    std::vector<juce::int64> triggerTimes;
    for (int bar = 0; bar < 5; ++bar) // the fifth bar is only anticipated
        for (int i = 0; i < 4; ++i)
            triggerTimes.push_back ((bar * 4 + i) * beat + 1000);

    for (juce::int64 start = 0; start < 16 * beat; start += blockSize)
    {
        juce::MidiBuffer midi;
        for (size_t i = 0; i < triggerTimes.size(); ++i)
            if (triggerTimes[i] >= start && triggerTimes[i] < start + blockSize)
                midi.addEvent (juce::MidiMessage::noteOn (1, notes[i % 4], (juce::uint8) 100), (int) (triggerTimes[i] - start));
        host.head.info.setTimeInSamples (start);
        host.currentBlock = start;
        lookAhead.process (midi, &host.head, blockSize);
    }

    // The run of five from the second bar's second chord on repeats the first
    // bar's: from then on every chord is prepared one window before it comes.
    ASSERT_GE (prepared.size(), 4u);
    const auto w = (juce::int64) 2756;
    for (const auto& entry : prepared)
    {
        SCOPED_TRACE (entry.blockStart);
        bool matchesATrigger = false;
        for (size_t i = 0; i < triggerTimes.size(); ++i)
        {
            const auto target = triggerTimes[i] - w;
            if (entry.blockStart <= target && entry.blockStart + blockSize > target)
            {
                matchesATrigger = true;
                EXPECT_EQ (entry.note, notes[i % 4]);
            }
        }
        EXPECT_TRUE (matchesATrigger);
    }
    EXPECT_GE (prepared.front().blockStart, 5 * beat) << "no anticipation before a run repeats";
}

// Blocks that change nothing shared take no process-wide flag, so another
// instance's audio thread holding it delays nobody.
TEST (LookAhead, BlocksThatChangeNoSharedStateTakeNoSharedFlag)
{
    std::vector<Prepared> prepared;
    LoopingHost host;
    host.head.info.setIsLooping (false);
    HostLoopLookAhead hostLoop (host.recorder (prepared));
    SessionViewHostLookAhead sessionView (host.recorder (prepared));
    const juce::SharedResourcePointer<LookAheadSharedBuffers> shared;

    struct Case { const char* name; LoopBasedSSMALookAhead* lookAhead; bool playing; };
    for (const auto& c : { Case { "host loop, playing without a loop", &hostLoop, true },
                           Case { "session view, stopped", &sessionView, false } })
    {
        SCOPED_TRACE (c.name);
        host.head.info.setIsPlaying (c.playing);
        c.lookAhead->prepare (rate, blockSize);
        juce::MidiBuffer midi;
        c.lookAhead->process (midi, &host.head, blockSize);

        shared->lock.store (1);
        auto blocks = std::async (std::launch::async, [&]
        {
            for (int block = 0; block < 100; ++block)
                c.lookAhead->process (midi, &host.head, blockSize);
        });
        const auto finished = blocks.wait_for (std::chrono::seconds (5)) == std::future_status::ready;
        shared->lock.store (0);
        blocks.wait();
        EXPECT_TRUE (finished);
    }
    EXPECT_TRUE (prepared.empty());
}

// The loop search (up to 256 comparisons of five per trigger) runs on the
// instance's copy: while it is under way, the flag every instance's audio
// thread takes to record its triggers is free. The search is caught at its
// end, where it publishes the loop it found under the marker's flag, which
// another instance holds here as it would while taking a loop over.
TEST (LookAhead, AutoDetectionSearchesItsCopyWithTheProcessWideFlagFree)
{
    std::vector<Prepared> prepared;
    LoopingHost host;
    host.head.info.setIsLooping (false);
    AutoDetectLoopLookAhead lookAhead (host.recorder (prepared));
    const juce::SharedResourcePointer<LookAheadSharedBuffers> shared;
    lookAhead.prepare (rate, blockSize);

    // Four chords a bar, one per beat: the ninth completes the first run of
    // five that repeats an earlier one.
    const int notes[] = { 48, 45, 41, 43 };
    const juce::int64 beat = 22050;
    const auto triggerAt = [&] (int i) { return i * beat + 1000; };
    const auto playBlock = [&] (juce::int64 start)
    {
        juce::MidiBuffer midi;
        for (int i = 0; i < 9; ++i)
            if (triggerAt (i) >= start && triggerAt (i) < start + blockSize)
                midi.addEvent (juce::MidiMessage::noteOn (1, notes[i % 4], (juce::uint8) 100), (int) (triggerAt (i) - start));
        host.head.info.setTimeInSamples (start);
        lookAhead.process (midi, &host.head, blockSize);
    };

    const auto lastBlock = triggerAt (8) / blockSize * blockSize;
    for (juce::int64 start = 0; start < lastBlock; start += blockSize)
        playBlock (start);
    ASSERT_FALSE (lookAhead.isLoopDetected());
    ASSERT_EQ (shared->loopTriggers.size(), 8);

    shared->markerLock.store (1);
    auto block = std::async (std::launch::async, [&] { playBlock (lastBlock); });

    // The block recorded its trigger, and the flag it recorded it under is
    // free while the block is still searching.
    bool flagFreeWhileSearching = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (! flagFreeWhileSearching && std::chrono::steady_clock::now() < deadline)
    {
        if (shared->lock.exchange (1, std::memory_order_acquire) == 0)
        {
            flagFreeWhileSearching = shared->loopTriggers.size() == 9;
            shared->lock.store (0, std::memory_order_release);
        }
        std::this_thread::yield();
    }
    const auto stillSearching = block.wait_for (std::chrono::seconds (0)) != std::future_status::ready;
    shared->markerLock.store (0);
    block.wait();

    EXPECT_TRUE (flagFreeWhileSearching);
    EXPECT_TRUE (stillSearching) << "the search found no loop to publish";
    EXPECT_TRUE (lookAhead.isLoopDetected());
    EXPECT_EQ (shared->loopMarker.load(), lastBlock);
}
