/*
 * Checks that the key queue hands entries out in push order and counts those it has to refuse. One
 * test overfills and drains it on a single thread; the other drains while a second thread pushes,
 * with the drop count telling that thread when to retry.
 */
#include "engine/KeyNotificationQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

TEST (KeyNotificationQueue, AFullRingDropsTheNewestAndKeepsWorkingAfterwards)
{
    KeyNotificationQueue queue;
    std::vector<std::pair<int, bool>> drained;
    const auto drain = [&] { queue.drain ([&] (int note, bool isOn) { drained.emplace_back (note, isOn); }); };

    // Three rounds, so that the counters pass the ring's end more than once.
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        drained.clear();
        for (int i = 0; i < KeyNotificationQueue::capacity + 4; ++i)
            queue.push (i % 128, i % 2 == 0);
        drain();

        // One slot stays unused: of capacity + 4 pushes the first capacity - 1 are kept and the
        // last 5 refused.
        ASSERT_EQ ((int) drained.size(), KeyNotificationQueue::capacity - 1);
        for (int i = 0; i < (int) drained.size(); ++i)
            ASSERT_EQ (drained[(size_t) i], std::make_pair (i % 128, i % 2 == 0)) << i;
        // Draining doesn't reset the count, so the rounds give 5, 10 and 15.
        EXPECT_EQ (queue.getNumDropped(), 5 * (round + 1));
    }

    drained.clear();
    queue.push (60, true);
    drain();
    EXPECT_EQ (drained, (std::vector<std::pair<int, bool>> { { 60, true } }));
}

TEST (KeyNotificationQueue, AConsumerOnAnotherThreadSeesEveryEntryInOrder)
{
    KeyNotificationQueue queue;
    constexpr int total = 200000;
    std::vector<int> seen;
    seen.reserve (total);

    std::thread producer ([&]
    {
        for (int i = 0; i < total;)
        {
            // A raised count means this very push was refused, which holds only while no other
            // thread pushes.
            const auto before = queue.getNumDropped();
            queue.push (i % 128, true);
            if (queue.getNumDropped() == before)
                ++i; // a full ring: the same entry again
            else
                std::this_thread::yield();
        }
    });

    // Ends because refused entries are pushed again until all 200000 have gone in.
    while ((int) seen.size() < total)
        queue.drain ([&] (int note, bool) { seen.push_back (note); });
    producer.join();

    for (int i = 0; i < total; ++i)
        ASSERT_EQ (seen[(size_t) i], i % 128) << i;
}
