/*
 * Tests the processor's audio callback for two things: that it allocates nothing once warmed up,
 * and that it can run beside work on the message thread. The fixture's test goes in lockstep: each
 * block gets its own thread, which is joined before the message thread acts, so an allocation can
 * be tied to one block. The second test lets one audio thread run freely while the main thread
 * loads presets, saves and restores state, sets parameters and attaches listeners. Both move a
 * PlayingHead on by one block after each call.
 */
#include "core/ParameterIds.h"
#include "core/QuorvaneAudioProcessor.h"
#include "tests/support/MessagePump.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/PlayingHead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace
{
using testing_support::PlayingHead;

// Takes a value in the parameter's own range and normalises it to the 0 to 1 that the setter
// expects. On an unknown id the assertion leaves only this helper; the failure is recorded and the
// calling test runs on.
void setParameter (QuorvaneAudioProcessor& processor, const juce::String& id, float plainValue)
{
    auto* parameter = processor.getModel().state.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

// Chord keys below middle C, melody keys above, pressure and a controller.
void addDenseKeys (juce::MidiBuffer& midi, int block)
{
    for (int i = 0; i < 24; ++i)
    {
        // Even i gives a key from 36 to 59, odd i one from 60 to 83. The factors 5 and 7 move the
        // keys along from block to block: i = 0 plays 36 in block 0 and 41 in block 1.
        const auto chord = i % 2 == 0;
        const auto note = chord ? 36 + (block * 5 + i) % 24 : 60 + (block * 7 + i) % 24;
        const auto position = i * 20;
        // Every third event is a note-off, and its key need not be sounding: block 0 starts by
        // releasing 36 before any note-on.
        midi.addEvent ((block + i) % 3 == 0 ? juce::MidiMessage::noteOff (1, note)
                                            : juce::MidiMessage::noteOn (1, note, (juce::uint8) 100),
                       position);
    }
    // The buffer keeps its events sorted by position, so these two land between the keys at 0 and
    // 20 although they are added last.
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, block % 128), 5);
    midi.addEvent (juce::MidiMessage::aftertouchChange (1, 64, 30), 7);
}
} // namespace

class AudioThreadSeam : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.prepareToPlay (48000.0, blockSize);
        processor.setPlayHead (&head);
    }

    // Members are destroyed in reverse order, head before processor, so the pointer is taken back
    // while both still exist.
    void TearDown() override { processor.setPlayHead (nullptr); }

    // Moves the head on only after the block, so that the next one starts where this one ended.
    // audio and head have no lock; callers must not overlap two runs.
    void run (juce::MidiBuffer& midi)
    {
        processor.processBlock (audio, midi);
        head.samples += blockSize;
    }

    static constexpr int blockSize = 512;
    QuorvaneAudioProcessor processor;
    PlayingHead head;
    juce::AudioBuffer<float> audio { 2, blockSize };
};

// Inputs that only the heap-wide guard sees: long messages copied by the
// stages, arrays that shrink as notes end, strings built in a parameter
// callback, buffers a load grows. Each runs warm-up blocks, then guarded ones.
TEST_F (AudioThreadSeam, BlocksAllocateNothingWhateverThePlayer)
{
    // A guard that counts nothing would let each case pass, so the test stops here unless the
    // counter reports itself active.
    ASSERT_TRUE (testing_support::ScopedAllocationCounter::isActive());

    juce::uint8 sysExBytes[300];
    // The remainder stays below 0x70 because data bytes inside a SysEx message must have their top
    // bit clear.
    for (int i = 0; i < 300; ++i)
        sysExBytes[i] = (juce::uint8) (i % 0x70);
    const auto sysEx10 = juce::MidiMessage::createSysExMessage (sysExBytes, 8);   // 10 bytes with f0/f7
    const auto sysEx300 = juce::MidiMessage::createSysExMessage (sysExBytes, 298);

    auto& params = processor.getParameters();

    // One scenario. fill is called unchecked and must be set; the other three functions may be
    // null.
    struct Case
    {
        const char* name;
        std::function<void()> setUp;
        std::function<void (juce::MidiBuffer&, int block)> fill;
        std::function<void (int block)> insideBlock; // runs in the guarded scope
        std::function<void (int block)> betweenBlocks;
    };
    // The cases share one processor and run in this order, so parameters set by one carry over to
    // the next: the eight-chord case resets only the strum mode and keeps the stack mode and chord
    // steps of the case before it.
    const Case cases[] = {
        { "SysEx of 10 bytes per block", nullptr,
          [&] (juce::MidiBuffer& m, int b) { addDenseKeys (m, b); m.addEvent (sysEx10, 100); }, nullptr, nullptr },
        { "SysEx of 300 bytes per block", nullptr,
          [&] (juce::MidiBuffer& m, int b) { addDenseKeys (m, b); m.addEvent (sysEx300, 200); }, nullptr, nullptr },
        { "strum over ten-tone chords, stacked and repeated",
          [&]
          {
              setParameter (processor, ParameterIds::cgStrumMode (0).toString(), 1.0f);
              setParameter (processor, ParameterIds::cgStackMode (0).toString(), 3.0f);
              // Switches on up to ten steps for each of twelve keys; an id without a parameter is
              // skipped.
              for (int k = 0; k < 12; ++k)
                  for (const auto d : { 1, 2, 3, 4, 5, 6, 7, 9, 11, 13 })
                      if (auto* active = processor.getModel().state.getParameter (ParameterIds::chordStepActive (0, k, d).toString()))
                          active->setValueNotifyingHost (1.0f);
          },
          [] (juce::MidiBuffer& m, int b)
          {
              // 5 and 23 have no common factor, so the blocks go through all 23 keys from 36 to 58
              // before one repeats. The release falls at 400 to 499, still inside the 512-sample
              // block.
              const auto note = 36 + (b * 5) % 23;
              m.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 10);
              m.addEvent (juce::MidiMessage::noteOff (1, note), 400 + b % 100);
          },
          nullptr, nullptr },
        { "eight ten-tone chords a block, stacked: more than the framework's 2048 bytes",
          [&] { setParameter (processor, ParameterIds::cgStrumMode (0).toString(), 0.0f); },
          [] (juce::MidiBuffer& m, int b)
          {
              for (int i = 0; i < 8; ++i)
              {
                  // Block 0 plays 36, 38 and so on up to 50. Each chord lasts 50 samples and ends
                  // 10 before the next begins; the last release is at 470.
                  const auto note = 36 + (b * 5 + i * 2) % 23;
                  m.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), i * 60);
                  m.addEvent (juce::MidiMessage::noteOff (1, note), i * 60 + 50);
              }
          },
          nullptr, nullptr },
        { "every melody key of an octave held, then released",
          nullptr,
          [] (juce::MidiBuffer& m, int b)
          {
              // Two blocks of note-ons alternate with two of note-offs. b % 4 shifts the positions
              // slightly, to at most 333.
              for (int n = 60; n < 72; ++n)
                  m.addEvent (b % 4 < 2 ? juce::MidiMessage::noteOn (1, n, (juce::uint8) 90) : juce::MidiMessage::noteOff (1, n),
                              (n - 60) * 30 + b % 4);
          },
          nullptr, nullptr },
        { "host automation of every parameter inside process", nullptr,
          [] (juce::MidiBuffer& m, int b) { addDenseKeys (m, b); },
          [&] (int b)
          {
              // Runs on the audio thread under the guard, so allocations in parameter callbacks
              // count as well. The values step through sixths from 0 to 1, and neighbouring
              // parameters get different ones.
              for (int i = 0; i < params.size(); ++i)
                  if (params[i]->isAutomatable())
                      params[i]->setValue ((float) ((b + i) % 7) / 6.0f);
          },
          nullptr },
        { "a preset load while notes sound", nullptr,
          [] (juce::MidiBuffer& m, int b) { addDenseKeys (m, b); },
          nullptr,
          [&] (int b)
          {
              // Loads after blocks 3, 11, 19 and so on, thus in the warm-up and the guarded half
              // alike. The audio thread has been joined by then, so the load itself runs outside
              // the guard.
              if (b % 8 == 3)
                  processor.loadPreset (0);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.setUp != nullptr)
            c.setUp();

        // Warm-up blocks first grow what grows once. Then the host activates
        // the plug-in again and plays into a buffer of its own, reserved as
        // the framework's wrappers reserve theirs or roomy, counted from its
        // first block: what the road writes goes to storage it reserved.
        for (const auto hostBytes : { 2048, 64 * 1024 })
        {
            SCOPED_TRACE ("host buffer of " + std::to_string (hostBytes) + " bytes");
            juce::MidiBuffer warmUp, host;
            warmUp.ensureSize (64 * 1024);

            for (int block = 0; block < 120; ++block)
            {
                if (block == 60)
                {
                    processor.prepareToPlay (48000.0, blockSize);
                    host.ensureSize ((size_t) hostBytes);
                }
                auto& midi = block < 60 ? warmUp : host;
                midi.clear();
                // Events are built before the guarded thread starts, so filling the buffer is not
                // counted.
                c.fill (midi, block);
                std::thread audioThread ([&]
                {
                    // The optional lets the guard start only from block 60. As a local of the
                    // thread's function it ends after run, and starting and joining the thread
                    // stay outside it.
                    std::optional<testing_support::ScopedAllocationGuard> guard;
                    if (block >= 60)
                        guard.emplace();
                    if (c.insideBlock != nullptr)
                        c.insideBlock (block);
                    run (midi);
                });
                audioThread.join();
                if (c.betweenBlocks != nullptr)
                    c.betweenBlocks (block);
                // Gives messages queued by the block a chance to be handled before the next one.
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
                // Stops at the first failing block, as the next ones would mostly repeat the
                // failure; the traces name the case and buffer size.
                if (HasFailure())
                    return;
            }
        }
    }
}

// Under ThreadSanitizer in CI: every hand-over between the two threads here
// must be a proper one. The host's own thread plays dense blocks while the
// message thread does what an editor and a session do meanwhile.
TEST (AudioThreadSeamThreads, DenseBlocksBesideMessageThreadTraffic)
{
    struct MelodyKeys : MelodyLock::Listener
    {
        void keyLabelsChanged (MelodyLock*, int, const juce::StringArray&) override {}
        void melodyNoteOn (MelodyLock*, int) override { onMessageThread &= juce::MessageManager::existsAndIsCurrentThread(); ++ons; }
        void melodyNoteOff (MelodyLock*, int) override { onMessageThread &= juce::MessageManager::existsAndIsCurrentThread(); }
        // Plain members suffice as long as the callbacks arrive on the message thread. The &=
        // keeps onMessageThread false once a single call has come from elsewhere.
        int ons = 0;
        bool onMessageThread = true;
    };
    struct ChordKeys : ChordGenerator::Listener
    {
        void currentChordKeyChanged (ChordGenerator*, int) override {}
        void triggerNoteOn (ChordGenerator*, int) override { onMessageThread &= juce::MessageManager::existsAndIsCurrentThread(); ++ons; }
        void triggerNoteOff (ChordGenerator*, int) override { onMessageThread &= juce::MessageManager::existsAndIsCurrentThread(); }
        void chordNamesChanged (ChordGenerator*, int, const juce::StringArray&) override {}
        void keyMappingChanged (ChordGenerator*, int, int) override {}
        int ons = 0;
        bool onMessageThread = true;
    };

    auto processor = std::make_unique<QuorvaneAudioProcessor>();
    // Handles messages until the preset scan reports itself finished, so that the loads below
    // don't overlap it.
    ASSERT_TRUE (testing_support::pumpMessagesUntil ([&] { return processor->getPresets().isScanFinished(); }, 10000));
    constexpr int blockSize = 256;
    processor->prepareToPlay (48000.0, blockSize);
    PlayingHead head;
    processor->setPlayHead (&head);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audioThread ([&]
    {
        // The audio and MIDI buffers belong to this thread alone, and only it advances the head;
        // the processor and the two atomics are what it shares.
        juce::AudioBuffer<float> audio (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (16 * 1024);
        // Nothing paces this loop to real time: blocks follow each other as fast as they are
        // processed.
        for (int b = 0; ! stop.load(); ++b)
        {
            midi.clear();
            addDenseKeys (midi, b);
            processor->processBlock (audio, midi);
            head.samples += blockSize;
            ++blocks;
        }
    });

    MelodyKeys melodyKeys;
    ChordKeys chordKeys;
    auto* melody = processor->getMelodyLock (0);
    auto* chords = processor->getChordGenerator (0);
    const auto deadline = juce::Time::getMillisecondCounter() + 3000;
    // Runs at least three rounds however slow the build is, then goes on until 3 seconds have
    // passed or twenty rounds are done.
    for (int round = 0; round < 3 || (juce::Time::getMillisecondCounter() < deadline && round < 20); ++round)
    {
        if (round % 5 == 0)
            processor->loadPreset (0);

        juce::MemoryBlock state;
        processor->getStateInformation (state);
        // Rounds 0, 3, 6 and so on restore the state just saved, while blocks are being played.
        if (round % 3 == 0)
            processor->setStateInformation (state.getData(), (int) state.getSize());

        setParameter (*processor, ParameterIds::scale (0).toString(), (float) (round % 7));
        setParameter (*processor, ParameterIds::cgStrumMode (0).toString(), (float) (round % 2));

        melody->addListener (&melodyKeys);
        chords->addListener (&chordKeys);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        // Only even rounds detach the listeners. After an odd round they stay on through the next
        // round's state and parameter changes.
        if (round % 2 == 0)
        {
            melody->removeListener (&melodyKeys);
            chords->removeListener (&chordKeys);
        }
    }

    stop = true;
    audioThread.join();
    // The last round may have left the listeners attached, and they are locals that would be
    // destroyed before the processor.
    melody->removeListener (&melodyKeys);
    chords->removeListener (&chordKeys);
    // head is declared after processor and would go first, so it is detached and the processor is
    // destroyed explicitly.
    processor->setPlayHead (nullptr);
    processor.reset();

    // Without these three checks the test could pass with hardly a block played or no listener
    // ever called.
    EXPECT_GT (blocks.load(), 20);
    EXPECT_GT (melodyKeys.ons, 0);
    EXPECT_GT (chordKeys.ons, 0);
    EXPECT_TRUE (melodyKeys.onMessageThread);
    EXPECT_TRUE (chordKeys.onMessageThread);
}
