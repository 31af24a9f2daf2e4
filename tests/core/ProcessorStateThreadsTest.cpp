#include "core/ParameterIds.h"
#include "core/QuorvaneAudioProcessor.h"
#include "core/StateBlob.h"
#include "tests/support/MessagePump.h"
#include "tests/support/PlayingThread.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

// A host calls from threads of its own while the message thread runs the
// plug-in's timers and an audio thread plays. Each test is bounded to a few
// seconds; the sanitizer runs pick these suites up by their name.
namespace
{
/** Plays blocks with chord keys, as a host's audio thread does,
    until stopped; `beforeBlock` runs on that thread ahead of each block. */
class AudioThread : public testing_support::PlayingThread
{
public:
    explicit AudioThread (QuorvaneAudioProcessor& p, std::function<void (int)> beforeBlock = {})
        : PlayingThread (p, [beforeBlock = std::move (beforeBlock)] (int b, juce::MidiBuffer& midi)
                         {
                             for (const auto note : { 48, 53 })
                             {
                                 if (b % 8 == 0)
                                     midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 10);
                                 else if (b % 8 == 4)
                                     midi.addEvent (juce::MidiMessage::noteOff (1, note), 10);
                             }
                             if (beforeBlock)
                                 beforeBlock (b);
                         })
    {
    }
};

std::unique_ptr<juce::XmlElement> programOf (const juce::MemoryBlock& blob)
{
    if (blob.getSize() < 4)
        return {};
    const auto xmlSize = (int) juce::ByteOrder::littleEndianInt (blob.getData());
    if (xmlSize <= 0 || (size_t) xmlSize + 4 > blob.getSize())
        return {};
    const auto state = juce::AudioProcessor::getXmlFromBinary (static_cast<const char*> (blob.getData()) + 4, xmlSize);
    if (state == nullptr)
        return {};
    if (const auto* program = state->getChildByName (StateIds::program()))
        return std::make_unique<juce::XmlElement> (*program);
    return {};
}

juce::String valueIn (const juce::XmlElement& program, const juce::Identifier& id)
{
    if (const auto* parameters = program.getChildByName (StateIds::parameters()))
        if (const auto* param = parameters->getChildByAttribute (StateIds::id().toString(), id.toString()))
            return param->getStringAttribute (StateIds::value());
    return {};
}

juce::ValueTree stepOf (juce::ValueTree patterns, int pattern, int step)
{
    return patterns.getChildWithProperty (StateIds::num(), pattern).getChildWithProperty (StateIds::num(), step);
}

bool stepIn (const juce::XmlElement& program, const char* type, int pattern, int step)
{
    const auto* steps = program.getChildByName (StateIds::stepsequencer());
    if (steps == nullptr)
        return false;
    const auto tree = juce::ValueTree::fromXml (*steps);
    return stepOf (tree.getChildWithProperty (StateIds::type(), type), pattern, step)[StateIds::isOn()];
}

float plain (QuorvaneAudioProcessor& processor, const juce::Identifier& id)
{
    return processor.getModel().state.getRawParameterValue (id.toString())->load();
}

juce::MemoryBlock stateOf (QuorvaneAudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

// A state blob that holds `program` alone.
juce::MemoryBlock blobOf (std::unique_ptr<juce::XmlElement> program)
{
    juce::XmlElement root (StateBlob::stateTag);
    root.addChildElement (program.release());
    juce::MemoryBlock blob;
    StateBlob::write (root, {}, blob);
    return blob;
}
} // namespace

TEST (ProcessorStateThreads, RestoresFromAWorkerWhileTimersRunAndBlocksPlay)
{
    QuorvaneAudioProcessor processor;
    const auto first = stateOf (processor);
    processor.getModel().setParameterValue (7.0f, ParameterIds::key (0));
    processor.getModel().setParameterValue (0.0f, ParameterIds::scale (0));
    processor.getModel().setParameterValue (1.0f, ParameterIds::sequencerOn (0));
    stepOf (processor.getModel().getCgPatterns(), 0, 2).setProperty (StateIds::isOn(), true, nullptr);
    const auto second = stateOf (processor);

    AudioThread audio (processor);
    std::atomic<int> restores { 0 };
    std::thread host ([&]
                      {
                          for (int i = 0; i < 300; ++i, ++restores)
                          {
                              const auto& blob = i % 2 == 0 ? first : second;
                              processor.setStateInformation (blob.getData(), (int) blob.getSize());
                          }
                      });

    const auto finished = testing_support::pumpMessagesUntil ([&] { return restores.load() == 300; }, 30000);
    host.join();
    ASSERT_TRUE (finished);

    // The last restore is the one the model holds once the message thread
    // has applied it, soon after the host's call returned.
    // The key is set at once; the step patterns come with the program.
    EXPECT_TRUE (testing_support::pumpMessagesUntil (
        [&] { return (bool) stepOf (processor.getModel().getCgPatterns(), 0, 2)[StateIds::isOn()]; }, 10000));
    audio.stop();
    EXPECT_GT (audio.getBlocksPlayed(), 0);
    EXPECT_EQ (plain (processor, ParameterIds::key (0)), 7.0f);
    EXPECT_EQ (plain (processor, ParameterIds::scale (0)), 0.0f);
    EXPECT_EQ (plain (processor, ParameterIds::sequencerOn (0)), 1.0f);
    EXPECT_TRUE ((bool) stepOf (processor.getModel().getCgPatterns(), 0, 2)[StateIds::isOn()]);
    EXPECT_TRUE (processor.getChordGenerator (0)->getStepSequencer().isStepOn (2));
}

// A program whose derived values were edited after it was derived (a chord
// step's accidental set by hand, then the scale) comes back from a worker's
// restore as it was saved, every value of it, once the message thread has
// applied it; so it does on the message thread.
TEST (ProcessorStateThreads, RestoresFromAWorkerEveryValueOfTheProgram)
{
    QuorvaneAudioProcessor processor;
    auto& model = processor.getModel();
    const auto first = stateOf (processor);
    model.setParameterValue (7.0f, ParameterIds::key (0));
    model.setParameterValue (3.0f, ParameterIds::scale (0));
    model.setParameterValue (4.0f, ParameterIds::chordStepAccidental (0, 7, 3));
    model.setParameterValue (1.0f, ParameterIds::chordStepAccidental (0, 0, 7));
    const auto second = stateOf (processor);
    const auto differences = [] (const juce::MemoryBlock& saved, const juce::MemoryBlock& restored)
    {
        juce::StringArray found;
        const auto a = programOf (saved), b = programOf (restored);
        const auto* parameters = b != nullptr ? b->getChildByName (StateIds::parameters()) : nullptr;
        if (a == nullptr || parameters == nullptr)
            return juce::StringArray ("unreadable");
        for (const auto* param : parameters->getChildIterator())
        {
            const auto id = param->getStringAttribute (StateIds::id());
            if (valueIn (*a, id) != param->getStringAttribute (StateIds::value()))
                found.add (id + " " + valueIn (*a, id) + " instead of " + param->getStringAttribute (StateIds::value()));
        }
        return found;
    };
    ASSERT_GT (differences (first, second).size(), 2);

    AudioThread audio (processor);
    for (int round = 0; round < 6; ++round)
    {
        const auto& blob = round % 2 == 0 ? second : first;
        const auto onWorker = round < 4;
        if (onWorker)
            std::thread ([&] { processor.setStateInformation (blob.getData(), (int) blob.getSize()); }).join();
        else
            processor.setStateInformation (blob.getData(), (int) blob.getSize());

        // A save on the message thread applies a waiting restore first.
        EXPECT_EQ (differences (stateOf (processor), blob).joinIntoString ("; "), "") << "round " << round;
        testing_support::pumpMessagesUntil ([&] { return audio.getBlocksPlayed() > 4 * (round + 1); }, 5000);
        EXPECT_EQ (differences (stateOf (processor), blob).joinIntoString ("; "), "") << "round " << round << ", played";
    }
}

// A worker's restore sets the program's values at once: each reads as the
// framework reads the text, whole numbers in any spelling and the rest.
TEST (ProcessorStateThreads, AWorkersRestoreReadsEachValueAsTheFrameworkDoes)
{
    QuorvaneAudioProcessor processor;
    auto program = programOf (stateOf (processor));
    ASSERT_NE (program, nullptr);
    auto* parameters = program->getChildByName (StateIds::parameters());
    ASSERT_NE (parameters, nullptr);

    const std::pair<const juce::Identifier*, const char*> cases[] {
        { &ParameterIds::cgStrumDuration (0), "2.5" },  { &ParameterIds::cgRepeatRate (0), "1e1" },
        { &ParameterIds::mlArpMode (0, 0), "3." },       { &ParameterIds::mlArpAlgo (0, 0), "007" },
        { &ParameterIds::mlArpMode (0, 1), "12.000" },   { &ParameterIds::cgStrumVelocity (0), "-3.0" },
        { &ParameterIds::mlArpChord (0, 0), "4.00001" }, { &ParameterIds::mlArpChord (0, 1), "0.30000001" },
    };
    for (const auto& [id, text] : cases)
        if (auto* param = parameters->getChildByAttribute (StateIds::id().toString(), id->toString()))
            param->setAttribute (StateIds::value(), text);
    const auto blob = blobOf (std::move (program));

    // What the framework's parse gives, set on an instance of its own.
    QuorvaneAudioProcessor reference;
    for (const auto& [id, text] : cases)
    {
        auto* parameter = reference.getModel().state.getParameter (id->toString());
        ASSERT_NE (parameter, nullptr) << text;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) juce::var (juce::String (text))));
    }

    std::thread ([&] { processor.setStateInformation (blob.getData(), (int) blob.getSize()); }).join();
    for (const auto& [id, text] : cases)
        EXPECT_EQ (plain (processor, *id), plain (reference, *id)) << id->toString() << " = " << text;
}

// A host that restores an older program from a worker, one that lacks a
// parameter, then sets that parameter and saves before the message thread
// has applied the restore, finds the value it set in the save.
TEST (ProcessorStateThreads, SavesAParameterSetAfterAWorkersRestoreThatItsProgramLacked)
{
    QuorvaneAudioProcessor processor;
    auto program = programOf (stateOf (processor));
    ASSERT_NE (program, nullptr);
    auto* parameters = program->getChildByName (StateIds::parameters());
    ASSERT_NE (parameters, nullptr);
    const auto& id = ParameterIds::sequencerOn (0);
    parameters->removeChildElement (parameters->getChildByAttribute (StateIds::id().toString(), id.toString()), true);
    const auto older = blobOf (std::move (program));

    juce::MemoryBlock saved;
    std::thread ([&]
                 {
                     processor.setStateInformation (older.getData(), (int) older.getSize());
                     processor.getModel().state.getParameter (id.toString())->setValueNotifyingHost (1.0f);
                     processor.getStateInformation (saved);
                 })
        .join();
    const auto savedProgram = programOf (saved);
    ASSERT_NE (savedProgram, nullptr);
    EXPECT_EQ (valueIn (*savedProgram, id), "1.0");
}

// A host that serialises its calls into the plug-in with one lock, which its
// message thread takes too (a VST2 editor's idle call), saves and restores
// from a worker inside that lock: the plug-in must not wait for the message
// thread there, and each save returns what was just restored.
TEST (ProcessorStateThreads, SavesAndRestoresInsideAHostLockThatTheMessageThreadWaitsFor)
{
    QuorvaneAudioProcessor processor;
    const auto first = stateOf (processor);
    processor.getModel().setParameterValue (7.0f, ParameterIds::key (0));
    processor.getModel().setParameterValue (1.0f, ParameterIds::sequencerOn (0));
    const auto second = stateOf (processor);
    ASSERT_NE (first, second);

    AudioThread audio (processor);
    std::mutex hostLock;
    constexpr int rounds = 200;
    std::atomic<int> done { 0 }, mismatches { 0 };
    std::thread host ([&]
                      {
                          for (int i = 0; i < rounds; ++i, ++done)
                          {
                              const std::lock_guard<std::mutex> held (hostLock);
                              const auto& blob = i % 2 == 1 ? second : first; // the second last
                              processor.setStateInformation (blob.getData(), (int) blob.getSize());
                              // What the host restored: its key and its sequencer switch.
                              const auto saved = programOf (stateOf (processor));
                              const auto given = programOf (blob);
                              if (saved == nullptr
                                  || valueIn (*saved, ParameterIds::key (0)) != valueIn (*given, ParameterIds::key (0))
                                  || valueIn (*saved, ParameterIds::sequencerOn (0)) != valueIn (*given, ParameterIds::sequencerOn (0)))
                                  ++mismatches;
                          }
                      });

    // The idle call: a plug-in that waits for the message thread inside the
    // host's lock would keep it from ever getting the lock. It gives up after
    // a while and stops calling, so the run ends and says so.
    auto frozen = false;
    const auto finished = testing_support::pumpMessagesUntil ([&]
                                                              {
                                                                  if (! frozen)
                                                                  {
                                                                      // Tried again and again rather than timed:
                                                                      // ThreadSanitizer reads a timed lock wrongly.
                                                                      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (10);
                                                                      auto got = false;
                                                                      while (! (got = hostLock.try_lock()) && std::chrono::steady_clock::now() < until)
                                                                          std::this_thread::yield();
                                                                      if (got)
                                                                          hostLock.unlock();
                                                                      else
                                                                          frozen = true;
                                                                  }
                                                                  return done.load() == rounds;
                                                              },
                                                              60000);
    host.join();
    ASSERT_TRUE (finished);
    EXPECT_FALSE (frozen) << "the message thread never got the host's lock: a host call waited for it";
    EXPECT_EQ (mismatches.load(), 0) << "a save did not return what was just restored";

    EXPECT_TRUE (testing_support::pumpMessagesUntil ([&] { return plain (processor, ParameterIds::key (0)) == 7.0f; }, 10000));
    audio.stop();
    EXPECT_EQ (plain (processor, ParameterIds::key (0)), 7.0f);
    EXPECT_EQ (plain (processor, ParameterIds::sequencerOn (0)), 1.0f);
}

TEST (ProcessorStateThreads, SavesAConsistentCopyFromAWorkerWhileParametersChange)
{
    QuorvaneAudioProcessor processor;
    AudioThread audio (processor);

    // The message thread changes two gates and two steps together; a copy
    // taken between its changes has each pair equal.
    std::atomic<bool> saving { true };
    std::atomic<int> saves { 0 }, unreadable { 0 }, mixed { 0 };
    std::thread host ([&]
                      {
                          for (int i = 0; i < 200; ++i, ++saves)
                          {
                              const auto program = programOf (stateOf (processor));
                              if (program == nullptr)
                              {
                                  ++unreadable;
                                  continue;
                              }
                              if (valueIn (*program, ParameterIds::patternGate (0, 0)) != valueIn (*program, ParameterIds::patternGate (0, 1))
                                  || stepIn (*program, "ml", 3, 0) != stepIn (*program, "ml", 3, 1))
                                  ++mixed;
                          }
                          saving = false;
                      });

    // Host automation of shared and sequencer parameters meanwhile.
    std::thread automation ([&]
                            {
                                auto* key = processor.getModel().state.getParameter (ParameterIds::key (0).toString());
                                auto* pattern = processor.getModel().state.getParameter (ParameterIds::pattern (1).toString());
                                for (int i = 0; saving; ++i)
                                {
                                    key->setValue ((float) (i % 12) / 11.0f);
                                    pattern->setValue ((float) (i % 4) / 3.0f);
                                    std::this_thread::yield();
                                }
                            });

    const auto melodyPattern = processor.getModel().getMlPatterns();
    const auto finished = testing_support::pumpMessagesUntil ([&, n = 0]() mutable
                                     {
                                         for (int k = 0; k < 20; ++k, ++n)
                                         {
                                             const auto gate = (float) (10 + n % 80);
                                             processor.getModel().setParameterValue (gate, ParameterIds::patternGate (0, 0));
                                             processor.getModel().setParameterValue (gate, ParameterIds::patternGate (0, 1));
                                             for (const auto step : { 0, 1 })
                                                 stepOf (melodyPattern, 3, step).setProperty (StateIds::isOn(), n % 2 == 0, nullptr);
                                         }
                                         return ! saving.load();
                                     },
                                     30000);
    host.join();
    automation.join();
    audio.stop();
    ASSERT_TRUE (finished);
    EXPECT_EQ (saves.load(), 200);
    EXPECT_EQ (unreadable.load(), 0);
    EXPECT_EQ (mixed.load(), 0);
}

// While only values change the copy keeps the trees it took before: each
// other change, in any of the three trees, must still reach a worker's save,
// and what came before it stay there.
TEST (ProcessorStateThreads, AWorkersSaveFollowsEachKindOfMessageThreadChange)
{
    QuorvaneAudioProcessor processor;
    AudioThread audio (processor);
    auto& model = processor.getModel();
    const auto melodyPattern = model.getMlPatterns();
    auto step = stepOf (melodyPattern, 3, 0);

    const auto savedOnAWorker = [&processor]
    {
        std::unique_ptr<juce::XmlElement> program;
        std::thread worker ([&] { program = programOf (stateOf (processor)); });
        worker.join();
        return program;
    };
    const auto gateOf = [] (const juce::XmlElement& program) { return valueIn (program, ParameterIds::patternGate (0, 0)); };
    const auto colourOf = [] (const juce::XmlElement& program)
    {
        const auto* parameters = program.getChildByName (StateIds::parameters());
        return parameters != nullptr ? parameters->getStringAttribute (StateIds::trackColor (0).toString()) : juce::String();
    };
    const auto presetNameOf = [] (const juce::XmlElement& program)
    {
        const auto* preset = program.getChildByName (StateIds::currentPreset());
        return preset != nullptr ? preset->getStringAttribute (StateIds::currentPresetName().toString()) : juce::String();
    };

    struct Change
    {
        const char* what;
        std::function<void()> make;
        std::function<bool (const juce::XmlElement&)> saved;
    };
    const auto stepOn = ! (bool) step[StateIds::isOn()];
    const std::vector<Change> changes {
        { "a parameter's value", [&] { model.setParameterValue (37.0f, ParameterIds::patternGate (0, 0)); },
          [&] (const juce::XmlElement& p) { return gateOf (p).getFloatValue() == 37.0f; } },
        { "a property of the parameters' tree", [&] { model.setTrackColour (0, "ff123456"); },
          [&] (const juce::XmlElement& p) { return colourOf (p) == "ff123456" && gateOf (p).getFloatValue() == 37.0f; } },
        { "a step", [&] { step.setProperty (StateIds::isOn(), stepOn, nullptr); },
          [&] (const juce::XmlElement& p) { return stepIn (p, "ml", 3, 0) == stepOn && colourOf (p) == "ff123456"; } },
        { "another value", [&] { model.setParameterValue (61.0f, ParameterIds::patternGate (0, 0)); },
          [&] (const juce::XmlElement& p) { return gateOf (p).getFloatValue() == 61.0f && stepIn (p, "ml", 3, 0) == stepOn; } },
        { "the preset's name", [&] { model.currentPresetTree.setProperty (StateIds::currentPresetName(), "Changed", nullptr); },
          [&] (const juce::XmlElement& p) { return presetNameOf (p) == "Changed" && gateOf (p).getFloatValue() == 61.0f; } },
    };

    for (const auto& change : changes)
    {
        change.make();
        EXPECT_TRUE (testing_support::pumpMessagesUntil ([&]
                                                         {
                                                             const auto program = savedOnAWorker();
                                                             return program != nullptr && change.saved (*program);
                                                         },
                                                         5000))
            << change.what << " never reached a worker's save";
    }
    audio.stop();
}

// A pattern set by the host inside process only switches between the steps
// that the message thread read from the tree, while programs replace it.
TEST (ModelThreads, PatternAutomationInsideProcessWhileProgramsLoadAndStepsChange)
{
    QuorvaneAudioProcessor processor;
    processor.getModel().setParameterValue (1.0f, ParameterIds::sequencerOn (0));
    processor.getModel().setParameterValue (1.0f, ParameterIds::sequencerOn (1));
    auto* cgPattern = processor.getModel().state.getParameter (ParameterIds::pattern (0).toString());
    auto* mlPattern = processor.getModel().state.getParameter (ParameterIds::pattern (1).toString());
    const auto program = createDefaultProgramXml();
    ASSERT_NE (program, nullptr);

    std::atomic<bool> playing { false }, sawPlaying { false };
    AudioThread audio (processor, [&] (int block)
                       {
                           cgPattern->setValue ((float) (block % 4) / 3.0f);
                           mlPattern->setValue ((float) ((block + 1) % 4) / 3.0f);
                           playing = true;
                       });

    const auto start = juce::Time::getMillisecondCounter();
    for (int n = 0; juce::Time::getMillisecondCounter() - start < 1500; ++n)
    {
        processor.applyPreset (*program, "default", false);
        for (int s = 0; s < 16; ++s)
            stepOf (processor.getModel().getCgPatterns(), n % 4, s).setProperty (StateIds::isOn(), (s + n) % 3 == 0, nullptr);
        processor.getModel().setParameterValue ((float) (n % 12), ParameterIds::key (0));
        sawPlaying = sawPlaying || processor.isHostPlaying();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    audio.stop();
    ASSERT_TRUE (playing.load());
    EXPECT_TRUE (sawPlaying.load());

    // Whatever pattern the host chose last, the sequencers hold its steps.
    for (int engine = 0; engine < 2; ++engine)
    {
        auto& sequencer = engine == 0 ? processor.getChordGenerator (0)->getStepSequencer()
                                      : processor.getMelodyLock (0)->getStepSequencer();
        const auto patterns = engine == 0 ? processor.getModel().getCgPatterns() : processor.getModel().getMlPatterns();
        for (int p = 0; p < 4; ++p)
        {
            (engine == 0 ? cgPattern : mlPattern)->setValue ((float) p / 3.0f);
            for (int s = 0; s < 16; ++s)
                EXPECT_EQ (sequencer.isStepOn (s), (bool) stepOf (patterns, p, s)[StateIds::isOn()])
                    << "engine " << engine << ", pattern " << p << ", step " << s;
        }
    }
}
