#include "core/StaticCgChordState.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace
{
struct CountingListener : juce::ChangeListener
{
    int calls = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
};

juce::Array<int> dMinorWithAllDegrees()
{
    return { 50, 52, 53, 55, 57, 59, 60, 64, 67, 71 };
}
} // namespace

TEST (StaticCgChordState, StartsAsTheSingleNoteZeroInOctaveThree)
{
    const juce::SharedResourcePointer<StaticCgChordState> state;
    EXPECT_EQ (state->getChordNotes(), juce::Array<int> { 0 });
    EXPECT_EQ (state->getChordOctave(), 3);
    EXPECT_EQ (state->getCurrentChordKey(), 0);
    EXPECT_EQ (state->getRequestedChordKey(), 0);
}

TEST (StaticCgChordState, IsSharedByEveryHolderAndFreshAfterTheLastOneGoes)
{
    {
        const juce::SharedResourcePointer<StaticCgChordState> first;
        first->setChord (dMinorWithAllDegrees(), 4);
        first->setRequestedChordKey (2);
        first->setCurrentChordKey (2);

        // A second instance created later sees the chord at once.
        const juce::SharedResourcePointer<StaticCgChordState> second;
        EXPECT_EQ (&*second, &*first);
        EXPECT_EQ (second->getChordNotes(), dMinorWithAllDegrees());
        EXPECT_EQ (second->getChordOctave(), 4);
        EXPECT_EQ (second->getCurrentChordKey(), 2);
    }

    const juce::SharedResourcePointer<StaticCgChordState> fresh;
    EXPECT_EQ (fresh->getChordNotes(), juce::Array<int> { 0 });
    EXPECT_EQ (fresh->getChordOctave(), 3);
    EXPECT_EQ (fresh->getCurrentChordKey(), 0);
}

TEST (StaticCgChordState, CurrentKeyChangesNotifyListenersRequestedOnesDoNot)
{
    StaticCgChordState state;

    // Nobody listening: nothing is posted, so a listener added later hears nothing.
    state.setCurrentChordKey (5);
    CountingListener listener;
    state.addChordKeyListener (&listener);
    state.dispatchPendingMessages();
    EXPECT_EQ (listener.calls, 0);

    state.setRequestedChordKey (7);
    state.dispatchPendingMessages();
    EXPECT_EQ (listener.calls, 0);
    EXPECT_EQ (state.getRequestedChordKey(), 7);

    // The same value again still notifies; several calls give one callback.
    state.setCurrentChordKey (5);
    state.setCurrentChordKey (5);
    state.dispatchPendingMessages();
    EXPECT_EQ (listener.calls, 1);

    state.removeChordKeyListener (&listener);
}

// Instances come and go on the host's threads while the message thread tells
// the others of new chord keys. The sanitizer runs pick this suite up by its name.
TEST (StaticCgChordStateThreads, ListenersComeAndGoOnAWorkerWhileTheMessageThreadTellsThem)
{
    StaticCgChordState state;
    CountingListener staying;
    state.addChordKeyListener (&staying);

    std::atomic<bool> done { false };
    std::thread host ([&]
                      {
                          for (int i = 0; i < 2000; ++i)
                          {
                              CountingListener passing;
                              state.addChordKeyListener (&passing);
                              state.removeChordKeyListener (&passing);
                          }
                          done = true;
                      });

    int told = 0;
    for (int key = 0; ! done.load(); ++key, ++told)
    {
        state.setCurrentChordKey (key % 12);
        state.dispatchPendingMessages();
    }
    host.join();
    EXPECT_EQ (staying.calls, told);
    state.removeChordKeyListener (&staying);
}
