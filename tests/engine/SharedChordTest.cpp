#include "engine/SharedChord.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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
