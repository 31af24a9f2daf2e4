#include "tests/host/HostFixture.h"

#include "tests/support/TestRequirements.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

// Host calls from threads other than the plug-in's message thread, whose
// timers run meanwhile, through the built plug-in at 48 kHz, 120 bpm.
class HostThreadsHost : public ::testing::TestWithParam<PluginFormat>
{
protected:
    static bool before (juce::uint32 deadline) { return juce::Time::getMillisecondCounter() < deadline; }

    // The lowest note each trigger of `input` started, by sample.
    static std::map<juce::int64, int> chordRoots (const std::vector<TestHost::TimedEvent>& output)
    {
        std::map<juce::int64, int> roots;
        for (const auto& e : output)
            if (e.message.isNoteOn())
            {
                const auto [at, added] = roots.emplace (e.sample, e.message.getNoteNumber());
                if (! added)
                    at->second = juce::jmin (at->second, e.message.getNoteNumber());
            }
        return roots;
    }
};

TEST_P (HostThreadsHost, RestoresFromAWorkerThreadWhileBlocksPlay)
{
    const auto host = loadQuorvane (GetParam());
    ASSERT_NE (host, nullptr);
    const auto first = host->getState();
    ASSERT_TRUE (host->setParameter ("Key", 7.0f / 11.0f));
    ASSERT_TRUE (host->setParameter ("CG Step Sequencer On", 1.0f));
    host->play ({}, 512); // a VST3 takes parameter changes with a block
    const auto second = host->getState();

    std::atomic<int> restores { 0 };
    std::thread worker ([&]
                        {
                            for (int i = 0; i < 300; ++i, ++restores)
                                host->setState (i % 2 == 0 ? first : second);
                        });

    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    host->playPumping (events ("0 90 30 64\n0 90 48 64\n6000 80 30 00\n6000 80 48 00\n"
                               "12000 90 32 64\n18000 80 32 00\n"),
                       std::numeric_limits<juce::int64>::max(),
                       [&] { return restores.load() < 300 && before (deadline); });
    worker.join();
    ASSERT_EQ (restores.load(), 300);

    // The second state holds: key G, and the chord sequencer strikes on its steps.
    host->setParameter ("CG Step Sequencer On", 0.0f);
    const auto roots = chordRoots (host->play (events ("100 90 30 64\n5000 80 30 00\n"), 6000));
    ASSERT_FALSE (roots.empty());
    EXPECT_EQ (roots.begin()->second % 12, 7);
}

TEST_P (HostThreadsHost, SavesFromAWorkerThreadWhileParametersChange)
{
    const auto host = loadQuorvane (GetParam());
    ASSERT_NE (host, nullptr);

    std::atomic<int> saves { 0 };
    std::vector<juce::MemoryBlock> blobs;
    std::thread worker ([&]
                        {
                            for (int i = 0; i < 100; ++i, ++saves)
                                blobs.push_back (host->getState());
                        });

    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    int change = 0;
    host->playPumping (events ("0 90 30 64\n6000 80 30 00\n"), std::numeric_limits<juce::int64>::max(),
                       [&]
                       {
                           host->setParameter ("Key", (float) (change % 12) / 11.0f);
                           host->setParameter ("Scale", (float) (change % 5) / 34.0f);
                           ++change;
                           return saves.load() < 100 && before (deadline);
                       });
    worker.join();
    ASSERT_EQ (saves.load(), 100);

    // Each copy restores into a fresh instance as a whole program.
    for (const auto index : { (size_t) 0, blobs.size() / 2, blobs.size() - 1 })
    {
        const auto fresh = loadQuorvane (GetParam());
        ASSERT_NE (fresh, nullptr);
        ASSERT_GT (blobs[index].getSize(), 1000u);
        fresh->setState (blobs[index]);
        EXPECT_FALSE (chordRoots (fresh->play (events ("0 90 30 64\n5000 80 30 00\n"), 6000)).empty()) << "save " << index;
    }
}

// "Key" automated every 24000 samples between D and G, key 48 struck 12000
// samples after each change: the 200 ms take-over of the shared record never
// puts the previous key back, however the message thread's ticks fall.
TEST_P (HostThreadsHost, AutomatedKeyIsNeverUndoneByTheSharedTakeOver)
{
    for (int run = 0; run < 3; ++run)
    {
        const auto host = loadQuorvane (GetParam());
        ASSERT_NE (host, nullptr);
        auto* key = host->findParameter ("Key");
        ASSERT_NE (key, nullptr);

        std::string wrong;
        for (int change = 0; change < 80; ++change)
        {
            const auto due = change % 2 == 0 ? 2 : 7;
            key->setValueNotifyingHost ((float) due / 11.0f);
            // The change reaches the plug-in with a block (a VST3's with its
            // process call); the message thread runs on until the trigger.
            auto output = host->play ({}, 512);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (15);
            const auto rest = host->play (events ("11488 90 30 64\n19488 80 30 00\n"), 24000 - 512);
            output.insert (output.end(), rest.begin(), rest.end());

            const auto roots = chordRoots (output);
            const auto played = roots.empty() ? -1 : roots.begin()->second % 12;
            if (played != due)
                wrong += " change " + std::to_string (change) + ": " + std::to_string (played) + " for " + std::to_string (due);
        }
        EXPECT_EQ (wrong, "") << "run " << run;
    }
}

// The framework's VST2 hosting holds one lock around every call into the
// plug-in, its editor's idle call on the message thread included, as many
// hosts do. A worker that saves and restores while the editor is open holds
// that lock while the message thread waits for it: the plug-in must answer
// without the message thread, and each save must return what was just restored.
TEST_P (HostThreadsHost, SavesAndRestoresFromAWorkerWhileTheEditorIsOpen)
{
    QUORVANE_REQUIRE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty(), "a display");
    const auto host = loadQuorvane (GetParam());
    ASSERT_NE (host, nullptr);
    const auto first = host->getState();
    ASSERT_TRUE (host->setParameter ("Key", 7.0f / 11.0f));
    ASSERT_TRUE (host->setParameter ("CG Step Sequencer On", 1.0f));
    host->play ({}, 512);
    // Once what the key derives (the accidentals) has reached the parameters.
    auto second = host->getState();
    for (const auto settled = juce::Time::getMillisecondCounter() + 10000; before (settled);)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        if (const auto again = host->getState(); again != second)
            second = again;
        else
            break;
    }
    ASSERT_NE (first, second);

    auto* editor = host->plugin().createEditorIfNeeded();
    ASSERT_NE (editor, nullptr);
    juce::DocumentWindow window ("Quorvane", juce::Colours::black, 0);
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (editor, true);
    window.setVisible (true);
    const auto shown = juce::Time::getMillisecondCounter() + 30000;
    while (! editor->isShowing() && before (shown))
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    ASSERT_TRUE (editor->isShowing());

    // A frozen worker holds the host's lock and so the message thread too:
    // nothing on this thread could report it.
    constexpr int rounds = 300;
    std::atomic<int> done { 0 };
    std::mutex finishing;
    std::condition_variable finished;
    std::thread watchdog ([&]
                          {
                              std::unique_lock<std::mutex> held (finishing);
                              if (! finished.wait_for (held, std::chrono::seconds (120), [&] { return done.load() == rounds; }))
                              {
                                  std::fprintf (stderr, "frozen: the worker's save or restore never returned after %d of %d rounds\n",
                                                done.load(), rounds);
                                  std::_Exit (1);
                              }
                          });

    // What the host restored: the key and the sequencer switch of the program,
    // read as text from the plug-in's bytes (base64 in the VST3 host's own
    // XML, as they are in the VST2 host's bank).
    const auto restoredValues = [format = GetParam()] (const juce::MemoryBlock& hostState)
    {
        juce::MemoryBlock bytes;
        if (format == PluginFormat::vst3)
        {
            if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
                if (const auto* component = xml->getChildByName ("IComponent"))
                    bytes.fromBase64Encoding (component->getAllSubText());
        }
        else
        {
            bytes = hostState;
        }
        const std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());
        std::string values;
        for (const std::string id : { "key0", "cg0SequencerOn" })
        {
            const auto prefix = "id=\"" + id + "\" value=\"";
            const auto at = text.find (prefix);
            if (at != std::string::npos)
                values += id + "=" + text.substr (at + prefix.size(), text.find ('"', at + prefix.size()) - at - prefix.size()) + " ";
        }
        return values;
    };
    ASSERT_NE (restoredValues (first), restoredValues (second));

    std::string wrong;
    std::thread worker ([&]
                        {
                            for (int i = 0; i < rounds; ++i)
                            {
                                const auto& restored = i % 2 == 1 ? second : first; // the second last
                                host->setState (restored);
                                if (restoredValues (host->getState()) != restoredValues (restored) && wrong.empty())
                                    wrong = "round " + std::to_string (i);
                                const std::lock_guard<std::mutex> held (finishing);
                                ++done;
                                finished.notify_all();
                            }
                        });

    host->playPumping (events ("0 90 30 64\n6000 80 30 00\n12000 90 32 64\n18000 80 32 00\n"),
                       std::numeric_limits<juce::int64>::max(), [&] { return done.load() < rounds; });
    worker.join();
    watchdog.join();
    EXPECT_EQ (wrong, "") << "a save did not return what was just restored";

    // Once the message thread has run, the last restore is the model's: key G
    // (the second state's), with the sequencer off for a plain chord.
    const auto applied = juce::Time::getMillisecondCounter() + 10000;
    while (host->getState() != second && before (applied))
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_TRUE (host->getState() == second);
    window.clearContentComponent();
    delete editor;

    host->setParameter ("CG Step Sequencer On", 0.0f);
    const auto roots = chordRoots (host->play (events ("100 90 30 64\n5000 80 30 00\n"), 6000));
    ASSERT_FALSE (roots.empty());
    EXPECT_EQ (roots.begin()->second % 12, 7);
}

// A restore from a host thread is told to the host (its display updated, as
// the host hears of a program load) while the plug-in lives; a host that
// closes the plug-in at once after a restore hears nothing after the close.
TEST_P (HostThreadsHost, TellsTheHostOfARestoreAndClosesRightAfterOne)
{
    juce::MemoryBlock state;
    {
        const auto host = loadQuorvane (GetParam());
        ASSERT_NE (host, nullptr);
        ASSERT_TRUE (host->setParameter ("Key", 7.0f / 11.0f));
        host->play ({}, 512);
        state = host->getState();

        struct Told : juce::AudioProcessorListener
        {
            std::atomic<int> changes { 0 };
            void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
            void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { ++changes; }
        } told;
        host->plugin().addListener (&told);
        host->setState (state);
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;
        while (told.changes.load() == 0 && before (deadline))
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        host->plugin().removeListener (&told);
        EXPECT_GT (told.changes.load(), 0) << "the host never heard of the restore";
    }

    for (int run = 0; run < 30; ++run)
    {
        auto host = loadQuorvane (GetParam());
        ASSERT_NE (host, nullptr);
        host->setState (state);
        host.reset();
    }
}

INSTANTIATE_TEST_SUITE_P (BothFormats, HostThreadsHost, ::testing::Values (PluginFormat::vst3, PluginFormat::vst2), formatName);
