// Under ThreadSanitizer in CI. The chord in force is the one the audio
// built: what the editor changes meanwhile is built again where the chord is
// played, for the key it was triggered with.

#include "core/ParameterIds.h"
#include "core/QuorvaneAudioProcessor.h"
#include "tests/support/MessagePump.h"
#include "tests/support/PlayingHead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
void setFromTheEditor (QuorvaneAudioProcessor& processor, const juce::Identifier& id, float plainValue)
{
    auto* parameter = processor.getModel().state.getParameter (id.toString());
    ASSERT_NE (parameter, nullptr) << id.toString();
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    parameter->endChangeGesture();
}
} // namespace

// Two instances on the host's thread, chords in the first and melody keys in
// "Chord Tones" in the second, while the first's editor changes the key, the
// scale, the chord group, a key mapping and a step: after every block the
// shared chord belongs to the chord key held, and so does the request its
// trigger made, until the message thread has made it current.
TEST (ChordSeamThreads, EditorChangesKeepTheChordKeyATriggerSet)
{
    constexpr int blockSize = 256;
    testing_support::PlayingHead head;
    auto chords = std::make_unique<QuorvaneAudioProcessor>();
    auto melody = std::make_unique<QuorvaneAudioProcessor>();
    for (auto* processor : { chords.get(), melody.get() })
    {
        processor->prepareToPlay (48000.0, blockSize);
        processor->setPlayHead (&head);
    }
    setFromTheEditor (*melody, ParameterIds::mapping(), 0.0f); // "Chord Tones"
    auto& shared = chords->getChordState();

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, wrongChords { 0 }, lostRequests { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer chordInput, melodyInput;
        juce::Array<int> notes;
        constexpr int whites[] { 48, 50, 52, 53, 55, 57, 59 };
        auto held = -1;
        for (int n = 0; ! stop.load(); ++n)
        {
            chordInput.clear();
            melodyInput.clear();
            if (n % 3 == 0)
            {
                if (held >= 0)
                    chordInput.addEvent (juce::MidiMessage::noteOff (1, held), 0);
                held = whites[(n / 3) % 7];
                chordInput.addEvent (juce::MidiMessage::noteOn (1, held, (juce::uint8) 100), 10);
            }
            melodyInput.addEvent (juce::MidiMessage::noteOff (1, 60 + (n + 23) % 24), 0);
            melodyInput.addEvent (juce::MidiMessage::noteOn (1, 60 + n % 24, (juce::uint8) 90), 20);

            chords->processBlock (buffer, chordInput);
            melody->processBlock (buffer, melodyInput);
            head.samples += blockSize;

            int octave = 0, key = -1;
            shared.getChordWithKey (notes, octave, key);
            wrongChords += key != held % 12 ? 1 : 0;
            lostRequests += shared.getRequestedChordKey() != held % 12 ? 1 : 0;
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (2)); // a host's pace, about
        }
    });

    const auto deadline = juce::Time::getMillisecondCounter() + 1500;
    for (int round = 0; round < 40 || (juce::Time::getMillisecondCounter() < deadline && round < 400); ++round)
    {
        switch (round % 5)
        {
            case 0: setFromTheEditor (*chords, ParameterIds::key (0), (float) (round * 5 % 12)); break;
            case 1: setFromTheEditor (*chords, ParameterIds::scale (0), (float) (round % 14)); break;
            case 2: setFromTheEditor (*chords, ParameterIds::chordGroup (0), (float) (round % 30)); break;
            case 3: chords->setKeyMapping (2, round % 2 == 0 ? 4 : 2); break;
            default: setFromTheEditor (*chords, "cg0Chord1Step9Active", (float) (round % 2)); break;
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (3);
    }

    stop = true;
    audio.join();
    EXPECT_GT (blocks.load(), 30);
    EXPECT_EQ (wrongChords.load(), 0);
    EXPECT_EQ (lostRequests.load(), 0);

    // The message thread makes the last request current.
    EXPECT_TRUE (testing_support::pumpMessagesUntil ([&] { return shared.getCurrentChordKey() == shared.getRequestedChordKey(); }, 5000));

    for (auto* processor : { chords.get(), melody.get() })
        processor->setPlayHead (nullptr);
}
