/*
 * These tests drive a real processor from the test's own thread, which serves as the message
 * thread, and check that its listeners hear of program loads and hosted plugin changes there, the
 * right number of times. Most register a log, start a load directly or through a worker that may
 * hold the message manager's lock, and pump messages until the log has counted it. The log is then
 * compared with what the processor holds, and reference counts show who still keeps an old plugin
 * alive. Two further tests check that the black-key preferences take effect without an editor.
 */
#include "core/ParameterIds.h"
#include "core/QuorvaneAudioProcessor.h"
#include "tests/support/Amsynth.h"
#include "tests/support/MessagePump.h"
#include "tests/support/TestRequirements.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace
{
/** Counts the message-thread notifications and where they arrived. */
struct NotificationLog : QuorvaneAudioProcessor::Listener
{
    void presetLoaded (QuorvaneAudioProcessor&) override { note (presetLoads); }
    void hostedPluginChanged (QuorvaneAudioProcessor& processor) override
    {
        note (pluginChanges);
        seenPlugin = processor.getHostedPlugin();
    }

    void note (std::atomic<int>& counter)
    {
        // The thread is checked before the count goes up, so a test that has waited for the count
        // also sees a wrong thread. The flag is never cleared here: one stray call among several
        // is enough to fail.
        if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
            offMessageThread = true;
        ++counter;
    }

    std::atomic<int> presetLoads { 0 }, pluginChanges { 0 };
    std::atomic<bool> offMessageThread { false };
    // A counted reference, so the log itself keeps the plugin it last saw alive. A test that
    // expects a count of 1 needs this to have moved on to another plugin or to null first.
    AudioPluginWrapper::Ptr seenPlugin;
};

/** Runs work on a worker thread, optionally holding the message manager's
    lock there as the framework's wrappers do around some host calls, and
    keeps the message loop running until it is done. */
void runOnWorker (const std::function<void()>& work, bool lockMessageManager)
{
    std::atomic<bool> done { false };
    std::thread worker ([&]
                        {
                            if (lockMessageManager)
                            {
                                // The lock is granted only once the message thread handles a
                                // message posted for it, so this would wait without end if the
                                // caller did not pump. It is released before done is set.
                                const juce::MessageManagerLock lock;
                                work();
                            }
                            else
                            {
                                work();
                            }
                            done = true;
                        });
    testing_support::pumpMessagesUntil ([&] { return done.load(); }, 10000);
    // The work captures locals of the caller by reference, so the worker has to end before this
    // returns, even when the pump has given up after its 10 seconds.
    worker.join();
}

/** A deadlock stops the message thread with the waiting one, so no pump can
    time out: this ends the program with a message rather than hang. */
class Watchdog
{
public:
    Watchdog (const char* what, int timeoutMs)
        : thread ([this, what, timeoutMs]
                  {
                      // True as soon as the destructor signals, false once timeoutMs has gone by
                      // without it.
                      if (! finished.wait (timeoutMs))
                      {
                          // The stream is flushed here because abort does not flush it, and the
                          // message would be lost.
                          std::cerr << "Deadlocked: " << what << std::endl;
                          std::abort();
                      }
                  })
    {
    }

    ~Watchdog()
    {
        // Signalled before the join: the other way round, every guarded block would last the whole
        // timeout and then abort.
        finished.signal();
        thread.join();
    }

private:
    // Declared ahead of the thread, since members are built in this order and the thread waits on
    // the event as soon as it starts.
    juce::WaitableEvent finished;
    std::thread thread;
};

int plainValue (QuorvaneAudioProcessor& processor, const juce::Identifier& id)
{
    // The raw value is in the parameter's own units rather than 0 to 1, held as a float, so 0.9999
    // reads as choice 1. The id has to name an existing parameter, as the pointer is not checked.
    return juce::roundToInt (processor.getModel().state.getRawParameterValue (id.toString())->load());
}

/** Sets the two black-key preferences and puts them back afterwards. */
struct BlackKeyPreferences
{
    BlackKeyPreferences (bool toggle, bool chordGroups)
    {
        set (toggle, chordGroups);
    }

    // Leaves both off, whatever they held before, so a test that needs them on has to keep this
    // object alive.
    ~BlackKeyPreferences() { set (false, false); }

    void set (bool toggle, bool chordGroups)
    {
        settings->getKeyShifterFormat().setValue (toggle);
        settings->getBlackKeysFunction().setValue (chordGroups);
    }

    // Shared resource pointers of one type all refer to a single object, so a value set here is
    // seen through the others too.
    juce::SharedResourcePointer<Settings> settings;
};
// What a load posted has been handled, and what that posted in turn, the
// clock's passes in between.
bool everythingPostedArrived()
{
    // Each stage runs only if the one before it succeeded, so true means that all three did.
    return testing_support::pumpQueuedMessages() && testing_support::pumpClockPasses (2)
           && testing_support::pumpQueuedMessages();
}
} // namespace

TEST (ProcessorNotifications, BlackKeyPreferencesReachTheModelWithoutAnEditor)
{
    struct Case { bool toggle, chordGroups; };
    const Case cases[] = { { false, true }, { true, false }, { true, true }, { false, false } };

    QuorvaneAudioProcessor earlier; // lives through every change
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("toggle ") + (c.toggle ? "on" : "off") + ", chord groups " + (c.chordGroups ? "on" : "off"));
        const BlackKeyPreferences preferences (c.toggle, c.chordGroups);
        QuorvaneAudioProcessor later; // copies them when it is made
        // No messages are pumped before these checks, so a change has to be in the existing model
        // by the time the preferences are set, not some time later.
        for (auto* processor : { &earlier, &later })
        {
            auto& model = processor->getModel();
            EXPECT_EQ (model.keyShifterToggle, c.toggle);
            EXPECT_EQ (model.blackKeysSelectChordGroups, c.chordGroups);
        }
    }
}

TEST (ProcessorNotifications, BlackKey49SelectsAChordGroupPresetInAnInstanceWhoseEditorNeverOpened)
{
    const BlackKeyPreferences preferences (false, true);
    QuorvaneAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    // 48 is a C, so 49 is the black key just above it, and with chord groups on it is expected to
    // choose preset 1.
    midi.addEvent (juce::MidiMessage::noteOn (1, 49, (juce::uint8) 100), 0);
    processor.processBlock (audio, midi);

    // The choice may arrive after the block has returned, hence the wait. The scale preset is read
    // afterwards, so its 0 shows that the same key did not select a scale as well.
    EXPECT_TRUE (testing_support::pumpMessagesUntil ([&] { return plainValue (processor, ParameterIds::chordGroupPreset()) == 1; }, 5000));
    EXPECT_EQ (plainValue (processor, ParameterIds::scalePreset()), 0);
}

TEST (ProcessorNotifications, EveryProgramLoadTellsTheListenersOnTheMessageThread)
{
    QuorvaneAudioProcessor processor;
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto program = processor.getModel().createProgramXml (true);
    ASSERT_NE (program, nullptr);

    const auto restore = [&] { processor.setStateInformation (state.getData(), (int) state.getSize()); };
    const auto apply = [&] { processor.applyPreset (*program, "again", true); };

    struct Case { const char* name; std::function<void()> load; bool onWorker, locked; };
    const Case cases[] = { { "restore", restore, false, false },
                           { "restore from a host thread", restore, true, false },
                           { "restore from a thread holding the message manager", restore, true, true },
                           { "preset", apply, false, false },
                           { "preset from a thread holding the message manager", apply, true, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh log for each case starts from zero. The processor outlives it, so it is taken
        // off again at the end of the round.
        NotificationLog log;
        processor.addListener (&log);
        if (c.onWorker)
            runOnWorker (c.load, c.locked);
        else
            c.load();
        EXPECT_TRUE (testing_support::pumpMessagesUntil ([&] { return log.presetLoads.load() > 0; }, 5000));
        // The wait above ends at the first notification. Draining what is still queued lets a
        // second one show up, so that the count of 1 means exactly one.
        ASSERT_TRUE (everythingPostedArrived());
        EXPECT_EQ (log.presetLoads.load(), 1);
        EXPECT_FALSE (log.offMessageThread.load());
        processor.removeListener (&log);
    }
}

TEST (ProcessorNotifications, AStateWithoutProgramIsNoProgramLoad)
{
    QuorvaneAudioProcessor processor;
    juce::MemoryBlock blob;
    juce::MemoryBlock xml;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("state"), xml);
    // A state starts with the length of its XML part as four little-endian bytes, whatever the
    // machine's own byte order. The root that follows has no program child.
    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) xml.getSize());
    blob.append (&length, sizeof (length));
    blob.append (xml.getData(), xml.getSize());

    NotificationLog log;
    processor.addListener (&log);
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    // There is no event to wait for when nothing should happen, so the queue is drained before the
    // zero is believed.
    ASSERT_TRUE (everythingPostedArrived());
    EXPECT_EQ (log.presetLoads.load(), 0);
    processor.removeListener (&log);
}

class HostedPluginNotifications : public ::testing::Test
{
protected:
    void SetUp() override
    {
        description = testing_support::describeAmsynth();
        QUORVANE_REQUIRE (description.fileOrIdentifier.isNotEmpty(), "Debian's amsynth");
        processor.prepareToPlay (48000.0, 512);
        processor.addListener (&log);
    }

    // The log is declared after the processor and is destroyed before it, so the processor must
    // let go of it here.
    void TearDown() override { processor.removeListener (&log); }

    QuorvaneAudioProcessor processor;
    NotificationLog log;
    juce::PluginDescription description;
};

TEST_F (HostedPluginNotifications, MenuChoiceNoneAndASecondNoneOnTheMessageThread)
{
    processor.loadHostedPlugin (&description, false, nullptr, 0);
    const auto hosted = processor.getHostedPlugin();
    ASSERT_NE (hosted, nullptr);
    // Nothing was pumped since the call: on the message thread the listeners are told before it
    // returns.
    EXPECT_EQ (log.pluginChanges.load(), 1);
    EXPECT_EQ (log.seenPlugin, hosted);

    // Gives up the log's own reference, which would otherwise count towards the old plugin below.
    log.seenPlugin = nullptr;
    processor.loadHostedPlugin (nullptr, false, nullptr, 0);
    EXPECT_EQ (log.pluginChanges.load(), 2);
    EXPECT_EQ (log.seenPlugin, nullptr);
    EXPECT_EQ (hosted->getReferenceCount(), 1); // only this test holds the old one now

    processor.loadHostedPlugin (nullptr, false, nullptr, 0);
    EXPECT_EQ (log.pluginChanges.load(), 2); // nothing changed
    EXPECT_FALSE (log.offMessageThread.load());
}

TEST_F (HostedPluginNotifications, RestoreOnAHostThreadReplacesTheInstrumentAndTellsTheMessageThread)
{
    QuorvaneAudioProcessor source;
    source.loadHostedPlugin (&description, false, nullptr, 0);
    juce::MemoryBlock blob;
    source.getStateInformation (blob);

    processor.loadHostedPlugin (&description, false, nullptr, 0);
    // Holding the first plugin also keeps its address from being reused, so a different pointer
    // later really means a new instance.
    const auto first = processor.getHostedPlugin();
    ASSERT_NE (first, nullptr);
    // The load just above has already been counted; from here only the restore counts.
    log.pluginChanges = 0;

    runOnWorker ([&] { processor.setStateInformation (blob.getData(), (int) blob.getSize()); }, false);
    ASSERT_TRUE (testing_support::pumpMessagesUntil ([&] { return log.pluginChanges.load() > 0; }, 5000));
    EXPECT_EQ (log.pluginChanges.load(), 1);
    EXPECT_FALSE (log.offMessageThread.load());
    EXPECT_NE (log.seenPlugin, first);
    EXPECT_EQ (log.seenPlugin, processor.getHostedPlugin());
    EXPECT_EQ (first->getReferenceCount(), 1);
}

// The framework's synchronous creation waits for the message thread, which a
// thread holding the message manager's lock blocks: created there instead.
TEST_F (HostedPluginNotifications, InstrumentIsCreatedOnAThreadHoldingTheMessageManagerLock)
{
    QuorvaneAudioProcessor source;
    source.loadHostedPlugin (&description, false, nullptr, 0);
    ASSERT_NE (source.getHostedPlugin(), nullptr);
    juce::MemoryBlock blob;
    source.getStateInformation (blob);

    struct Case { const char* name; std::function<void()> load; };
    const Case cases[] = {
        { "restore", [&] { processor.setStateInformation (blob.getData(), (int) blob.getSize()); } },
        { "choice", [&] { processor.loadHostedPlugin (&description, false, nullptr, 0); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts without an instrument, and the notification of this removal is drained
        // before the counter is cleared, so it cannot pass for the one under test.
        processor.loadHostedPlugin (nullptr, false, nullptr, 0);
        ASSERT_TRUE (everythingPostedArrived());
        log.pluginChanges = 0;
        {
            // Longer than the worker's 10 second pump: after a deadlock the pump may give up, but
            // the join behind it would still wait for ever.
            const Watchdog watchdog (c.name, 60000);
            runOnWorker (c.load, true);
        }
        ASSERT_NE (processor.getHostedPlugin(), nullptr);
        EXPECT_EQ (processor.getHostedPlugin()->instance->getPluginDescription().fileOrIdentifier, description.fileOrIdentifier);
        EXPECT_TRUE (testing_support::pumpMessagesUntil ([&] { return log.pluginChanges.load() > 0; }, 5000));
        EXPECT_FALSE (log.offMessageThread.load());
    }
}

TEST_F (HostedPluginNotifications, RemovalUnderTheMessageManagerLockReleasesTheOldInstrumentOnTheMessageThread)
{
    processor.loadHostedPlugin (&description, false, nullptr, 0);
    auto first = processor.getHostedPlugin();
    ASSERT_NE (first, nullptr);
    log.pluginChanges = 0;

    struct Held : QuorvaneAudioProcessor::Listener
    {
        // A window still showing the instrument's editor lets go here.
        void hostedPluginChanged (QuorvaneAudioProcessor&) override { countWhenTold = (int) watched->getReferenceCount(); }
        // A plain pointer, so that watching the plugin does not add to the count being read.
        AudioPluginWrapper* watched = nullptr;
        int countWhenTold = 0;
    } held;
    held.watched = first.get();
    processor.addListener (&held);

    runOnWorker ([&] { processor.loadHostedPlugin (nullptr, false, nullptr, 0); }, true);
    // The worker's call has already removed the plugin, while the listeners may still have to be
    // told.
    EXPECT_EQ (processor.getHostedPlugin(), nullptr);

    ASSERT_TRUE (testing_support::pumpMessagesUntil ([&] { return log.pluginChanges.load() > 0; }, 5000));
    EXPECT_FALSE (log.offMessageThread.load());
    // One reference is this test's own, so at least one more must last until the listeners have
    // been called.
    EXPECT_GE (held.countWhenTold, 2); // still alive while the listeners hear of it
    EXPECT_EQ (first->getReferenceCount(), 1);
    processor.removeListener (&held);
}
