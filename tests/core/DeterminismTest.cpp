// What the plug-in plays depends on the input, the parameters and the
// transport only: the same events rendered with the message thread running
// beside the audio, as in a host, and with it starved, as in an offline
// bounce, give the same output.

#include "core/QuorvaneAudioProcessor.h"
#include "tests/support/DeterminismScenarios.h"
#include "tests/support/EditorChangeHandOver.h"
#include "tests/support/MessagePump.h"
#include "tests/support/PlayingHead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

namespace
{
using testing_support::PlayingHead;

juce::AudioProcessorParameter* findByName (juce::AudioProcessor& processor, const char* name)
{
    for (auto* parameter : processor.getParameters())
        if (parameter->getName (1024) == name)
            return parameter;
    return nullptr;
}

/** One processor playing a scenario block by block, from whichever thread
    calls `playBlock`; the output events as text, one a line. */
class Player
{
public:
    static constexpr int blockSize = 512;

    Player (const determinism::Scenario& s, bool starved) : scenario (s)
    {
        processor.setNonRealtime (starved);
        processor.getModel().blackKeysSelectChordGroups = scenario.blackKeysChooseChordGroups;
        processor.prepareToPlay (48000.0, blockSize);
        processor.setPlayHead (&head);
        for (const auto& change : scenario.changes)
            if (findByName (processor, change.parameterName) == nullptr)
                ADD_FAILURE() << "no parameter \"" << change.parameterName << "\"";
    }

    ~Player() { processor.setPlayHead (nullptr); }

    bool isDone() const noexcept { return position >= scenario.length; }
    juce::int64 getPosition() const noexcept { return position; }

    void playBlock()
    {
        const auto t = position;
        // A host's automation arrives inside process, before the block.
        for (const auto& change : scenario.changes)
            if (change.sample >= t && change.sample < t + blockSize)
                if (auto* parameter = findByName (processor, change.parameterName))
                    parameter->setValueNotifyingHost (change.normalisedValue);

        midi.clear();
        for (const auto& note : scenario.notes)
            if (note.sample >= t && note.sample < t + blockSize)
                midi.addEvent (note.message, (int) (note.sample - t));

        processor.processBlock (buffer, midi);
        for (const auto metadata : midi)
            out += std::to_string (t + metadata.samplePosition) + " "
                   + juce::String::toHexString (metadata.data, metadata.numBytes).toStdString() + "\n";
        position += blockSize;
        head.samples = position;
    }

    QuorvaneAudioProcessor processor;
    std::string out;

private:
    const determinism::Scenario& scenario;
    PlayingHead head;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
    juce::int64 position = 0;
};

void waitForConstructionsWork()
{
    // In both modes, so the clock's first tick (at 200 ms) falls into the
    // running render's first blocks.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
}

determinism::Scenario secondInstanceOf (const determinism::Scenario& scenario)
{
    determinism::Scenario second { scenario.name + " (second)", scenario.secondNotes, scenario.secondChanges };
    second.length = scenario.length;
    return second;
}

// As the editor sets a parameter: a gesture on the message thread.
void changeFromTheEditor (juce::AudioProcessor& processor, const determinism::Change& change)
{
    if (auto* parameter = findByName (processor, change.parameterName))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (change.normalisedValue);
        parameter->endChangeGesture();
    }
    else
    {
        ADD_FAILURE() << "no parameter \"" << change.parameterName << "\"";
    }
}

std::string render (const determinism::Scenario& scenario, bool starved)
{
    Player player (scenario, starved);
    const auto secondScenario = secondInstanceOf (scenario);
    std::unique_ptr<Player> second;
    if (! scenario.secondNotes.empty())
        second = std::make_unique<Player> (secondScenario, starved);
    waitForConstructionsWork();

    determinism::EditorChangeHandOver editorChanges;
    std::thread audio ([&]
    {
        const auto start = std::chrono::steady_clock::now();
        while (! player.isDone())
        {
            editorChanges.handOver (scenario.editorChanges, player.getPosition(), Player::blockSize);
            player.playBlock();
            if (second != nullptr)
                second->playBlock();
            if (! starved)
                std::this_thread::sleep_until (start + std::chrono::microseconds (player.getPosition() * 1000000 / 48000));
        }
        editorChanges.finish();
    });

    editorChanges.serve (starved, [&] (const determinism::Change& change) { changeFromTheEditor (player.processor, change); });
    audio.join();

    juce::MessageManager::getInstance()->runDispatchLoopUntil (100); // the message thread catches up at the end
    return second != nullptr ? player.out + "-- second instance\n" + second->out : player.out;
}

const determinism::Scenario& scenarioNamed (const std::string& name)
{
    static const auto all = determinism::scenarios();
    for (const auto& scenario : all)
        if (scenario.name == name)
            return scenario;
    throw std::runtime_error ("no scenario " + name);
}
} // namespace

TEST (Determinism, OutputIsTheSameWithTheMessageThreadRunningOrStarved)
{
    for (const auto& scenario : determinism::scenarios())
    {
        SCOPED_TRACE (scenario.name);
        const auto running = render (scenario, false);
        const auto starved = render (scenario, true);
        EXPECT_FALSE (running.empty());
        EXPECT_EQ (running, starved);
    }
}


// A change made in the editor plays as the same change automated by the host
// in the block it falls before: what it derives, and the chord built again
// for the key that was played, follow at that block either way.
TEST (Determinism, AnEditorChangePlaysAsTheSameAutomationAtItsBlock)
{
    for (const auto& scenario : determinism::scenarios())
    {
        if (scenario.editorChanges.empty())
            continue;
        SCOPED_TRACE (scenario.name);
        EXPECT_EQ (render (scenario, true), render (determinism::withEditorChangesAutomated (scenario), true));
    }
}

// The interleaving a running render met now and then, forced: the clock's
// tick announces the construction's load on the message thread (under the
// model's load flag) while the audio thread plays the block in which a black
// key shifts the chord group. The shift is played at its event all the same,
// and the message thread's mirror after it changes nothing.
TEST (Determinism, AShiftPlayedWhileTheClockAnnouncesALoadIsTheSameAsStarved)
{
    const auto& scenario = scenarioNamed ("black keys choose chord groups");
    const juce::int64 shiftSample = 5000;
    const auto starved = render (scenario, true);

    Player player (scenario, true);
    waitForConstructionsWork();
    while (player.getPosition() + Player::blockSize <= shiftSample)
        player.playBlock();

    struct DuringAnnouncements : DataModel::Listener
    {
        explicit DuringAnnouncements (Player& p) : player (p) {}
        void parameterValueChanged (DataModel& model, const juce::Identifier&) override
        {
            if (played || ! model.loadingProgram)
                return;
            played = true;
            std::thread ([this] { player.playBlock(); }).join();
        }
        Player& player;
        bool played = false;
    } duringAnnouncements (player);

    auto& model = player.processor.getModel();
    model.addListener (&duringAnnouncements);
    ASSERT_TRUE (testing_support::pumpMessagesUntil ([&] { return duringAnnouncements.played; }, 2000));
    testing_support::pumpMessagesFor (50); // the take-over and the mirror
    model.removeListener (&duringAnnouncements);

    while (! player.isDone())
        player.playBlock();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (player.out, starved);
}
