#include "engine/SharedChord.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <pthread.h>
#include <thread>
#include <vector>

namespace
{
juce::Array<int> dMinorWithAllDegrees()
{
    return { 50, 52, 53, 55, 57, 59, 60, 64, 67, 71 };
}
} // namespace

TEST (SharedChord, KeepsTheNotesWithTheirKeyAndCutsLongListsToTenNotes)
{
    SharedChord state;
    juce::Array<int> notes;
    int octave = 0, key = -1;
    state.getChordWithKey (notes, octave, key);
    EXPECT_EQ (notes, juce::Array<int> { 0 });
    EXPECT_EQ (octave, 3);
    EXPECT_EQ (key, 0);

    state.setChordWithKey (dMinorWithAllDegrees(), 4, 2);
    state.setChord ({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }, 5); // leaves the key
    state.getChordWithKey (notes, octave, key);
    EXPECT_EQ (notes, (juce::Array<int> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }));
    EXPECT_EQ (octave, 5);
    EXPECT_EQ (key, 2);
}

TEST (SharedChord, AudioThreadReadCopiesWithoutAllocating)
{
    SharedChord state;
    state.setChord (dMinorWithAllDegrees(), 4);
    juce::Array<int> notes;
    notes.ensureStorageAllocated (SharedChord::reservedNotes);

    int octave = 0;
    {
        const testing_support::ScopedAllocationGuard guard;
        state.getChordNotes (notes);
        octave = state.getChordOctave();
    }
    EXPECT_EQ (notes, dMinorWithAllDegrees());
    EXPECT_EQ (octave, 4);
}

TEST (SharedChord, ConcurrentReadersNeverSeeAHalfReplacedChord)
{
    SharedChord state;
    const juce::Array<int> a { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };
    const juce::Array<int> b { 2, 2, 2, 2, 2, 2, 2, 2, 2, 2 };
    std::atomic<bool> done { false };

    std::thread writer ([&]
    {
        for (int i = 0; i < 20000; ++i)
            state.setChord (i % 2 == 0 ? a : b, 3 + i % 2);
        done = true;
    });

    juce::Array<int> notes;
    notes.ensureStorageAllocated (10);
    auto mixed = 0;

    while (! done)
    {
        state.getChordNotes (notes);
        for (auto n : notes)
            mixed += (n != notes.getFirst()) ? 1 : 0;
    }

    writer.join();
    EXPECT_EQ (mixed, 0);
}

namespace
{
// Writers on `count` threads, as the audio threads of several instances are,
// each publishing chords of values of its own (every note equals the octave;
// ten notes, or one to ten), while `read` runs over and over.
template <typename Read>
void whileWritersPublish (SharedChord& state, int count, bool varySize, Read&& read)
{
    std::atomic<int> writersDone { 0 };
    std::vector<std::thread> writers;
    for (int w = 0; w < count; ++w)
        writers.emplace_back ([&, w]
        {
            juce::Array<int> notes;
            for (int i = 0; i < 20000; ++i)
            {
                const auto value = 1 + w * 10 + i % 10;
                notes.clearQuick();
                notes.insertMultiple (0, value, varySize ? 1 + i % 10 : 10);
                state.setChordWithKey (notes, value, value % 12);
            }
            ++writersDone;
        });
    while (writersDone.load() < count)
        read();
    for (auto& writer : writers)
        writer.join();
}
} // namespace

// Writers on several threads at once, as the audio threads of several
// instances are: every chord read is one that a writer wrote whole, its
// notes, octave and key together.
TEST (SharedChord, ConcurrentWritersNeverMixTheirChords)
{
    SharedChord state;
    state.setChordWithKey ({ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, 0, 0);
    juce::Array<int> notes;
    notes.ensureStorageAllocated (10);
    auto mixed = 0;
    whileWritersPublish (state, 4, false, [&]
    {
        int octave = 0, key = 0;
        state.getChordWithKey (notes, octave, key);
        mixed += notes.size() != 10 ? 1 : 0;
        for (auto n : notes)
            mixed += (n != octave || n % 12 != key) ? 1 : 0;
    });
    EXPECT_EQ (mixed, 0);
}

// A reader's copy is refreshed once per publication, the same notes
// published again included, and never half: under writers of several
// threads it always holds one writer's whole chord, and at the end the last.
TEST (SharedChord, RefreshCopiesEachPublicationOnceAndWhole)
{
    SharedChord state;
    SharedChord::ChordCopy copy;
    EXPECT_TRUE (state.refreshChord (copy));
    EXPECT_EQ (copy.size, 1);
    EXPECT_EQ (copy.octave, 3);
    EXPECT_FALSE (state.refreshChord (copy));

    for (int i = 0; i < 3; ++i)
    {
        state.setChordWithKey (dMinorWithAllDegrees(), 4, 2);
        const testing_support::ScopedAllocationGuard guard;
        EXPECT_TRUE (state.refreshChord (copy)) << i;
        EXPECT_FALSE (state.refreshChord (copy)) << i;
    }
    EXPECT_EQ (juce::Array<int> (copy.notes.data(), copy.size), dMinorWithAllDegrees());
    EXPECT_EQ (copy.octave, 4);
    EXPECT_EQ (copy.chordKey, 2);

    auto mixed = 0;
    whileWritersPublish (state, 3, true, [&]
    {
        if (state.refreshChord (copy))
            for (int i = 0; i < copy.size; ++i)
                mixed += (copy.notes[(size_t) i] != copy.octave || copy.octave % 12 != copy.chordKey) ? 1 : 0;
    });
    EXPECT_EQ (mixed, 0);

    state.refreshChord (copy);
    juce::Array<int> last;
    int octave = 0, key = 0;
    state.getChordWithKey (last, octave, key);
    EXPECT_EQ (juce::Array<int> (copy.notes.data(), copy.size), last);
    EXPECT_EQ (copy.octave, octave);
    EXPECT_FALSE (state.refreshChord (copy));
}

// The writer's copy names the publication it made: no read back, and a
// reader's copy of it is the same chord.
TEST (SharedChord, APublishedCopyStaysInStepWithItsPublication)
{
    SharedChord state;
    SharedChord::ChordCopy written, reader;
    state.refreshChord (written);
    const auto notes = dMinorWithAllDegrees();
    std::copy (notes.begin(), notes.end(), written.notes.begin());
    written.size = notes.size();
    written.octave = 4;
    written.chordKey = 2;
    {
        const testing_support::ScopedAllocationGuard guard;
        state.publishChord (written);
    }
    EXPECT_FALSE (state.refreshChord (written));
    ASSERT_TRUE (state.refreshChord (reader));
    EXPECT_EQ (reader.publication, written.publication);
    EXPECT_EQ (juce::Array<int> (reader.notes.data(), reader.size), notes);
    EXPECT_EQ (reader.octave, 4);
    EXPECT_EQ (reader.chordKey, 2);

    state.setChordWithKey ({ 60 }, 5, 0);
    EXPECT_TRUE (state.refreshChord (written)) << "another writer's chord is a new publication";
    EXPECT_EQ (written.size, 1);
}

namespace
{
// A writer thread held where a signal finds it, as a preempted one is.
std::atomic<bool> writerHeld { false };
std::atomic<bool> writerMayGoOn { false };

void holdWriter (int)
{
    writerHeld.store (true);
    while (! writerMayGoOn.load())
    {
    }
    writerHeld.store (false);
}
} // namespace

// Writing in a tight loop, a writer is mostly mid-write when it is stopped:
// another writer (another instance's audio thread) still finishes.
TEST (SharedChord, AWriterStoppedMidWriteHoldsNoOtherWriterUp)
{
    SharedChord state;
    struct sigaction action {};
    action.sa_handler = holdWriter;
    sigemptyset (&action.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ (sigaction (SIGUSR2, &action, &previous), 0);

    std::atomic<bool> stop { false }, writing { false };
    std::thread busyWriter ([&]
    {
        const juce::Array<int> chord { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };
        while (! stop.load (std::memory_order_relaxed))
        {
            state.setChordWithKey (chord, 4, 1);
            writing.store (true, std::memory_order_relaxed);
        }
    });
    // Stopped only in its loop, never while the thread library starts it.
    while (! writing.load())
        std::this_thread::yield();

    auto heldUp = 0;
    for (int round = 0; round < 20 && heldUp == 0; ++round)
    {
        writerMayGoOn = false;
        pthread_kill (busyWriter.native_handle(), SIGUSR2);
        while (! writerHeld.load())
            std::this_thread::yield();

        std::atomic<bool> written { false };
        std::thread other ([&] { state.setChordWithKey ({ 5, 5, 5, 5, 5, 5, 5, 5, 5, 5 }, 5, 5); written = true; });
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds (5);
        while (! written.load() && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
        heldUp += written.load() ? 0 : 1;

        writerMayGoOn = true;
        other.join();
        while (writerHeld.load()) // out of the handler before the next round
            std::this_thread::yield();
    }

    stop = true;
    busyWriter.join();
    sigaction (SIGUSR2, &previous, nullptr);
    EXPECT_EQ (heldUp, 0);
}
