// What the plug-in plays depends on the input, the parameters and the
// transport only: the same events rendered with the message thread running
// beside the audio, as in a host, and with it starved, as in an offline
// bounce, give the same output.

#include "core/QuorvaneAudioProcessor.h"
#include "tests/support/DeterminismScenarios.h"
#include "tests/support/PlayingHead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

std::string render (const determinism::Scenario& scenario, bool starved)
{
    constexpr int blockSize = 512;
    QuorvaneAudioProcessor processor;
    processor.setNonRealtime (starved);
    processor.getModel().blackKeysSelectChordGroups = scenario.blackKeysChooseChordGroups;
    processor.prepareToPlay (48000.0, blockSize);
    PlayingHead head;
    processor.setPlayHead (&head);
    // Construction's own work, in both modes: past the model's first 200 ms
    // take-over tick, which a running render would otherwise meet mid-way.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (450);
    for (const auto& change : scenario.changes)
        if (findByName (processor, change.parameterName) == nullptr)
            ADD_FAILURE() << "no parameter \"" << change.parameterName << "\"";

    std::string out;
    std::atomic<bool> done { false };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const auto start = std::chrono::steady_clock::now();

        for (juce::int64 t = 0; t < scenario.length; t += blockSize)
        {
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
            head.samples += blockSize;

            if (! starved)
                std::this_thread::sleep_until (start + std::chrono::microseconds ((t + blockSize) * 1000000 / 48000));
        }
        done = true;
    });

    if (! starved)
        while (! done)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    audio.join();

    juce::MessageManager::getInstance()->runDispatchLoopUntil (100); // the message thread catches up at the end
    processor.setPlayHead (nullptr);
    return out;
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

