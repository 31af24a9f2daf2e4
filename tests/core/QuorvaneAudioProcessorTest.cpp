/*
 * Drives a processor as a host would: usually prepareToPlay, often a play head, then blocks whose
 * MIDI buffer carries keys in and generated events out. The checks read that buffer, the model,
 * listener calls or the keyboard states. The buffer can be read as soon as the block returns, but
 * the keyboard states follow on the message thread, so messages must be pumped first. Because
 * output replaces input in the same buffer, a buffer used again has to be cleared or refilled
 * before the next block. A test that sets a play head also takes it away at its end.
 */
#include "core/DefaultTrackColours.h"
#include "core/ParameterIds.h"
#include "core/QuorvaneAudioProcessor.h"
#include "engine/lookahead/SessionViewHostLookAhead.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>
#include <functional>
#include <optional>
#include <set>

namespace
{
// Reports sample 0 and quarter note 0 at every query, so time stands still even while it says it
// is playing. An empty bpm leaves the tempo out of the position, as a host without one would.
struct FixedPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (bpm)
            info.setBpm (*bpm);
        info.setIsPlaying (playing);
        info.setTimeInSamples (0);
        info.setPpqPosition (0.0);
        return info;
    }

    std::optional<double> bpm = 120.0;
    bool playing = true;
};

// The caller's midi goes in as input and comes back as the block's output. The audio buffer is
// scratch and is not looked at, so tests that care about audio call processBlock themselves.
void runBlock (QuorvaneAudioProcessor& processor, juce::MidiBuffer& midi, int numSamples = 512)
{
    juce::AudioBuffer<float> audio (2, numSamples);
    processor.processBlock (audio, midi);
}

// The keyboard states follow the blocks on the message thread.
void letKeyboardsFollow()
{
    // Waits the full 40 ms, about four of the relay's 10 ms ticks, because there is no condition
    // to stop on. Where a test can name what it waits for, keyboardsShow fits better.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (40);
}

// Pumps until the keyboard states show what a block queued for them: the
// relay's 10 ms tick applies all of it at once, but a loaded machine may run
// that tick late.
bool keyboardsShow (std::function<bool()> condition)
{
    return testing_support::pumpMessagesUntil (std::move (condition), 10000);
}

// A failed ASSERT_NE returns from this helper only, and the calling test goes on. The value is the
// normalised one from 0 to 1 that setValueNotifyingHost takes.
void setOn (QuorvaneAudioProcessor& processor, bool on)
{
    auto* parameter = processor.getModel().state.getParameter ("quorvaneOn");
    ASSERT_NE (parameter, nullptr);
    parameter->setValueNotifyingHost (on ? 1.0f : 0.0f);
}
} // namespace

// The road reads the host's position once for everything in the block (the
// look-ahead, the engines, the capture), whether on, off or looping.
TEST (QuorvaneAudioProcessor, AsksThePlayHeadOncePerBlock)
{
    // getPosition is const, so the counter has to be mutable. Loop points are reported in every
    // case and only the looping flag changes, so the cases differ in that flag alone.
    struct CountingPlayHead : FixedPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            ++queries;
            auto info = FixedPlayHead::getPosition();
            info->setIsLooping (looping);
            info->setLoopPoints (LoopPoints { 0.0, 4.0 });
            return info;
        }

        mutable int queries = 0;
        bool looping = false;
    };

    QuorvaneAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    CountingPlayHead head;
    processor.setPlayHead (&head);

    struct Case { bool on; bool looping; };
    // One processor goes through all four cases, so the count is set back for each. Four blocks
    // must give four queries, neither more from the separate readers nor fewer when switched off.
    for (const auto& c : { Case { true, false }, Case { true, true }, Case { false, false }, Case { false, true } })
    {
        SCOPED_TRACE (juce::String (c.on ? "on" : "off") + (c.looping ? ", looping" : ""));
        setOn (processor, c.on);
        head.looping = c.looping;
        head.queries = 0;
        for (int block = 0; block < 4; ++block)
        {
            // Key 48 is a chord key and 72 a melody key, so both kinds of input are at work in the
            // block while the queries are counted.
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 10);
            midi.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100), 20);
            midi.addEvent (juce::MidiMessage::noteOff (1, 48), 300);
            midi.addEvent (juce::MidiMessage::noteOff (1, 72), 400);
            runBlock (processor, midi);
        }
        EXPECT_EQ (head.queries, 4);
    }
    // The head is declared after the processor and so is destroyed first. Taking it away here
    // keeps the processor from holding a pointer to a dead object.
    processor.setPlayHead (nullptr);
}

TEST (QuorvaneAudioProcessor, NoteWindowIsThirtyMillisecondsCappedAtBlockPlusFive)
{
    struct Case { double rate; int block; int window; };
    // The smaller of 30 ms and block plus 5 wins. At 44100 Hz, 30 ms is 1323 samples, so 512 + 5 =
    // 517 is used. At 48000 Hz with 2048 samples it is 1440, below 2053. At 96000 Hz with 64
    // samples, 69 is below 2880.
    const Case cases[] = { { 44100.0, 512, 517 }, { 48000.0, 2048, 1440 }, { 48000.0, 512, 517 }, { 96000.0, 64, 69 } };

    // The same processor is prepared again for each case, so the window has to be worked out anew
    // at every prepareToPlay.
    QuorvaneAudioProcessor processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " / " + juce::String (c.block));
        processor.prepareToPlay (c.rate, c.block);
        EXPECT_EQ (processor.getNoteWindowSamples(), c.window);
    }
}

TEST (QuorvaneAudioProcessor, KeepsTheLastReportedTempoClampedTo1To999)
{
    QuorvaneAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    FixedPlayHead head;
    processor.setPlayHead (&head);

    struct Step { std::optional<double> reported; double kept; };
    // The steps build on each other, so their order matters. A missing, zero or negative tempo
    // keeps the last one: after 2000 is cut to 999, both 0 and -3 leave 999, and -3 is not raised
    // to 1. Only positive tempos are clamped, so 0.5 becomes 1. The 120 of the first step is the
    // value before any report.
    const Step steps[] = { { std::nullopt, 120.0 }, { 0.0, 120.0 }, { 0.5, 1.0 }, { 2000.0, 999.0 },
                           { 0.0, 999.0 }, { -3.0, 999.0 }, { 87.5, 87.5 }, { std::nullopt, 87.5 } };
    for (const auto& step : steps)
    {
        head.bpm = step.reported;
        juce::MidiBuffer midi;
        runBlock (processor, midi);
        EXPECT_DOUBLE_EQ (processor.getModel().bpm, step.kept);
        EXPECT_DOUBLE_EQ (processor.getTiming().bpm, step.kept);
        EXPECT_DOUBLE_EQ (processor.getTiming().sampleRate, 48000.0);
    }
    processor.setPlayHead (nullptr);
}

TEST (QuorvaneAudioProcessor, SuspendedBlockLeavesAudioAndMidiAsTheyCame)
{
    QuorvaneAudioProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    processor.suspendProcessing (true);

    juce::AudioBuffer<float> audio (2, 64);
    // A running block without an instrument comes out silent, so a peak still at 0.25 shows that
    // the block did not touch the audio.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            audio.setSample (c, i, 0.25f);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::midiClock(), 3);
    midi.addEvent (juce::MidiMessage::noteOn (4, 49, (juce::uint8) 90), 5);

    processor.processBlock (audio, midi);

    EXPECT_FLOAT_EQ (audio.getMagnitude (0, 64), 0.25f);
    ASSERT_EQ (midi.getNumEvents(), 2);
    EXPECT_TRUE ((*midi.begin()).getMessage().isMidiClock());
}

// The releases that arrive while processing is suspended pass by the
// engines, so the first block after a suspension ends every note they hold:
// one the host saw suspended, and the instrument changes, whose blocks the
// host's wrapper skips.
TEST (QuorvaneAudioProcessor, FirstBlockAfterASuspensionEndsEveryNoteTheEnginesHold)
{
    // The instrument is a real VST3 file scanned from the fixture folder. Without a description
    // the two hosting cases could not run, so the test stops there.
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> fixture;
    format.findAllTypesForFile (fixture, juce::File (QUORVANE_FIXTURE_PLUGINS).getChildFile ("VST3/FixtureInstrument.vst3").getFullPathName());
    ASSERT_FALSE (fixture.isEmpty());

    struct Case
    {
        // With hostedBefore the instrument is loaded before the keys go down, so that taking it
        // away is the only change while notes are held.
        const char* name;
        std::function<void (QuorvaneAudioProcessor&)> suspend;
        bool hostedBefore = false;
    };
    // Only the first case sends releases, into the suspended block. The other two send none, so
    // there every note-off in the block that follows must come from the processor itself.
    const Case cases[] {
        { "a suspended block", [] (QuorvaneAudioProcessor& p)
          {
              p.suspendProcessing (true);
              juce::MidiBuffer releases;
              releases.addEvent (juce::MidiMessage::noteOff (1, 48), 0);
              releases.addEvent (juce::MidiMessage::noteOff (1, 64), 0);
              runBlock (p, releases);
              p.suspendProcessing (false);
          } },
        { "an instrument hosted", [&] (QuorvaneAudioProcessor& p) { p.loadHostedPlugin (fixture.getFirst(), false, nullptr, 0); } },
        { "the instrument removed", [] (QuorvaneAudioProcessor& p) { p.loadHostedPlugin (nullptr, false, nullptr, 0); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        QuorvaneAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        if (c.hostedBefore)
            processor.loadHostedPlugin (fixture.getFirst(), false, nullptr, 0);

        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 0);
        midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0);
        runBlock (processor, midi);
        // Collects the channel and note of each note-on the block put out. Being a set, it holds a
        // note started twice only once, and one note-off then clears it.
        std::set<std::pair<int, int>> sounding;
        for (const auto metadata : midi)
            if (const auto m = metadata.getMessage(); m.isNoteOn())
                sounding.insert ({ m.getChannel(), m.getNoteNumber() });
        // Two keys must give at least two notes. With nothing sounding, the final check would pass
        // without showing anything.
        ASSERT_GE (sounding.size(), 2u);

        c.suspend (processor);

        // The buffer goes in empty, so no note-off found in it can be an input passed through.
        juce::MidiBuffer after;
        runBlock (processor, after);
        for (const auto metadata : after)
            if (const auto m = metadata.getMessage(); m.isNoteOff())
                sounding.erase ({ m.getChannel(), m.getNoteNumber() });
        EXPECT_TRUE (sounding.empty()) << sounding.size() << " notes still sound";
    }
}

TEST (QuorvaneAudioProcessor, OutputIsSilentAndMirrorsGeneratedNotesByStream)
{
    // With a play head the output keyboard follows from the capture's walk,
    // playing or not; without one, on its own.
    for (const auto* headKind : { "none", "playing", "stopped" })
    {
        SCOPED_TRACE (headKind);
        FixedPlayHead head;
        head.playing = juce::String (headKind) == "playing";
        QuorvaneAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        if (juce::String (headKind) != "none")
            processor.setPlayHead (&head);

        juce::AudioBuffer<float> audio (2, 512);
        // One full-scale sample, so that a peak of zero after the block shows the audio was
        // cleared and not merely silent from the start.
        audio.setSample (0, 10, 1.0f);
        juce::MidiBuffer midi;
        // Key 48 sounds as a chord that contains 60, key 49 makes no output note, and 64 on
        // channel 3 is the melody key. Neither 48 nor 49 themselves may show up in the output
        // state.
        midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 0);
        midi.addEvent (juce::MidiMessage::noteOn (3, 64, (juce::uint8) 100), 0);
        midi.addEvent (juce::MidiMessage::noteOn (1, 49, (juce::uint8) 100), 0);
        processor.processBlock (audio, midi);

        EXPECT_EQ (audio.getMagnitude (0, 512), 0.0f);
        // Key 49 is the last event of the block. Once it shows, the tick has applied all the block
        // queued, so the checks below can read the states without pumping again.
        EXPECT_TRUE (keyboardsShow ([&] { return processor.getInputKeyboardState (0)->isNoteOn (1, 49); }));
        EXPECT_TRUE (processor.getOutputKeyboardState().isNoteOn (1, 60)); // the chord of 48
        EXPECT_FALSE (processor.getOutputKeyboardState().isNoteOnForChannels (0xffff, 48));
        EXPECT_FALSE (processor.getOutputKeyboardState().isNoteOnForChannels (0xffff, 49));
        EXPECT_TRUE (processor.getInputKeyboardState (0)->isNoteOn (1, 49)); // inputs follow the keys held

        // The melody key leaves the melody lock one scheduling window late.
        const auto melodyNotesOn = [&processor]
        {
            // Melody notes are mirrored on channel 2 of the output state. Counting over all 128
            // notes leaves open which pitch the melody lock chooses.
            int count = 0;
            for (int n = 0; n < 128; ++n)
                count += processor.getOutputKeyboardState().isNoteOn (2, n) ? 1 : 0;
            return count;
        };
        EXPECT_EQ (melodyNotesOn(), 0);
        // The buffer now holds the last block's output. Without clearing it, the generated notes
        // would go back in as keys.
        midi.clear();
        processor.processBlock (audio, midi);
        EXPECT_TRUE (keyboardsShow ([&] { return melodyNotesOn() == 1; }));

        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOff (1, 48), 0);
        // A note-on with velocity 0 counts as a release in MIDI, so this must end the melody note
        // just as a note-off would.
        midi.addEvent (juce::MidiMessage::noteOn (3, 64, (juce::uint8) 0), 0);
        processor.processBlock (audio, midi);
        // The release of the melody key is delayed like its press, so a second, empty block gives
        // it time to come out before the states are read.
        midi.clear();
        processor.processBlock (audio, midi);
        EXPECT_TRUE (keyboardsShow ([&] { return ! processor.getOutputKeyboardState().isNoteOnForChannels (0xffff, 60); }));
        EXPECT_EQ (melodyNotesOn(), 0);

        // Off: nothing is generated, so nothing is mirrored; the inputs still follow.
        setOn (processor, false);
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 50, (juce::uint8) 100), 0);
        processor.processBlock (audio, midi);
        EXPECT_TRUE (keyboardsShow ([&] { return processor.getInputKeyboardState (0)->isNoteOn (1, 50); }));
        EXPECT_FALSE (processor.getOutputKeyboardState().isNoteOnForChannels (0xffff, 50));
        processor.setPlayHead (nullptr);
    }
}

TEST (QuorvaneAudioProcessor, OnScreenKeyboardNotesJoinTheInputOnChannelOne)
{
    QuorvaneAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    // Melody keys leave the melody lock one scheduling window late, mapped.
    const auto playBlocks = [&processor]
    {
        // Runs three empty blocks and joins their output into one buffer. The -1 takes every event
        // and the offset moves each block to its own time, so an event at sample 10 of the third
        // block lands at 1034.
        juce::MidiBuffer midi, out;
        for (int block = 0; block < 3; ++block)
        {
            midi.clear();
            runBlock (processor, midi);
            out.addEvents (midi, 0, -1, block * 512);
        }
        return out;
    };
    // Works out the expected note with the processor's own melody lock, so the test does not
    // depend on its tables. The key is split into octave and pitch class (60 gives 5 and 0), and
    // each chord octave above 3 adds 12.
    const auto mapped = [&processor] (int note)
    {
        return processor.getMelodyLock (0)->mapInputNote (0, note / 12, note % 12)
               + 12 * (processor.getChordState().getChordOctave() - 3);
    };

    struct Case { int note; float velocity; int expectedNote; int expectedVelocity; };
    // Velocity 0.5 is 63.5 of 127 and rounds to 64, and 1.2 is cut to 127. Note 200 is out of MIDI
    // range and comes out as key 72 would.
    const Case cases[] = { { 60, 0.5f, 60, 64 }, { 72, 1.2f, 72, 127 }, { 200, 0.0f, 72, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.note);
        processor.addKeyboardNoteOn (c.note, c.velocity);
        const auto out = playBlocks();
        // Exactly one event in three blocks: the key must not be lost while it waits in the melody
        // lock, and must not play twice.
        ASSERT_EQ (out.getNumEvents(), 1);
        const auto message = (*out.begin()).getMessage();
        EXPECT_EQ (message.getChannel(), 1);
        EXPECT_EQ (message.getNoteNumber(), mapped (c.expectedNote));
        EXPECT_EQ ((int) message.getVelocity(), c.expectedVelocity); // velocity 0 reads as a note-off
    }

    // Key 60 is still held from the first case, so this release has a note to end.
    processor.addKeyboardNoteOff (60);
    const auto out = playBlocks();
    ASSERT_EQ (out.getNumEvents(), 1);
    EXPECT_TRUE ((*out.begin()).getMessage().isNoteOff());
}

// The road reads the host's events in place unless on-screen keys join them:
// then both must come through, the keys at sample 0, in time order.
TEST (QuorvaneAudioProcessor, OnScreenKeysJoinTheHostsEventsOfTheBlock)
{
    QuorvaneAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    // The first round, without a key, sets the count that the second is compared with. The order
    // false, true in the loop is therefore needed, and -1 matches no real count.
    int controllersWithoutKey = -1;
    for (const auto withKey : { false, true })
    {
        SCOPED_TRACE (withKey);
        if (withKey)
            processor.addKeyboardNoteOn (48, 1.0f); // a white chord key: its chord at once
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (3, 1, 64), 100);
        runBlock (processor, midi);

        int noteOnsAtZero = 0, controllersAt100 = 0, lastTime = 0;
        for (const auto metadata : midi)
        {
            // Positions may be equal but must not go down, which is what merging two sources out
            // of order would cause.
            EXPECT_GE (metadata.samplePosition, lastTime);
            lastTime = metadata.samplePosition;
            const auto message = metadata.getMessage();
            noteOnsAtZero += message.isNoteOn() && metadata.samplePosition == 0 ? 1 : 0;
            // The controller goes in on channel 3 and is looked for on channel 1, at its own
            // sample position.
            controllersAt100 += message.isController() && message.getChannel() == 1 && metadata.samplePosition == 100 ? 1 : 0;
        }
        EXPECT_EQ (noteOnsAtZero > 0, withKey);
        EXPECT_GT (controllersAt100, 0);
        if (withKey)
        {
            EXPECT_EQ (controllersAt100, controllersWithoutKey); // the host's event passes as it did alone
        }
        controllersWithoutKey = controllersAt100;
    }
}

// A key pressed on an input state on the message thread reaches its stream
// once, at the start of the next block, whatever the host's events are.
TEST (QuorvaneAudioProcessor, AKeyPressedOnAnInputStatePlaysOnceAtTheNextBlock)
{
    QuorvaneAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    // A reference to the processor's own state, so noteOn and noteOff below act as key presses
    // made outside the audio block.
    auto& chordKeys = *processor.getInputKeyboardState (0);

    // Runs one block and returns how many note-ons, or note-offs, it put out. Each of them must
    // sit at sample 0, even when the host's own event comes later in the block.
    const auto countNotes = [&processor] (std::optional<int> controllerAt, bool ons)
    {
        juce::MidiBuffer midi;
        if (controllerAt)
            midi.addEvent (juce::MidiMessage::controllerEvent (3, 1, 64), *controllerAt);
        runBlock (processor, midi);
        int count = 0;
        for (const auto metadata : midi)
        {
            const auto message = metadata.getMessage();
            if (ons ? message.isNoteOn() : message.isNoteOff())
            {
                EXPECT_EQ (metadata.samplePosition, 0);
                ++count;
            }
        }
        return count;
    };

    // The three cases are a block with no host events, one with an event at the sample where the
    // key joins, and one with an event after it.
    for (const auto controllerAt : { std::optional<int>(), std::optional<int> (0), std::optional<int> (100) })
    {
        SCOPED_TRACE (controllerAt.value_or (-1));
        chordKeys.noteOn (1, 48, 1.0f); // a white chord key: its chord at once
        EXPECT_GT (countNotes (controllerAt, true), 0);
        // A second block with nothing pressed in between must be silent; a count above 0 would
        // mean the key was queued twice.
        EXPECT_EQ (countNotes (controllerAt, true), 0);
        chordKeys.noteOff (1, 48, 0.0f);
        EXPECT_GT (countNotes (controllerAt, false), 0);
        EXPECT_EQ (countNotes (controllerAt, false), 0);
    }
}

TEST (QuorvaneAudioProcessor, ListenersAreCalledLastFirstAndMayLeaveDuringACall)
{
    // Writes its number into a log shared by all recorders, so the log shows the order of calls
    // across listeners. With removeSelf it leaves from inside the call, while the list is still
    // being walked.
    struct Recorder : QuorvaneAudioProcessor::Listener
    {
        Recorder (std::vector<int>& log, int id) : calls (log), number (id) {}
        void presetLoaded (QuorvaneAudioProcessor& p) override
        {
            calls.push_back (number);
            if (removeSelf)
                p.removeListener (this);
        }
        std::vector<int>& calls;
        int number;
        bool removeSelf = false;
    };

    QuorvaneAudioProcessor processor;
    std::vector<int> calls;
    Recorder first (calls, 1), second (calls, 2), third (calls, 3);
    second.removeSelf = true;
    // The second listener is added twice on purpose. It must still be called once per round, and
    // its single removal must be enough.
    for (auto* r : { &first, &second, &third, &second })
        processor.addListener (r);

    const auto notify = [&processor] { processor.callListeners ([&] (auto& l) { l.presetLoaded (processor); }); };
    notify();
    notify();
    // The first round runs 3, 2, 1: that the second listener leaves during its call must not make
    // the walk skip the first. The second round is 3, 1.
    EXPECT_EQ (calls, (std::vector<int> { 3, 2, 1, 3, 1 }));

    // Both recorders are destroyed before the processor, so they are taken off its list first.
    processor.removeListener (&first);
    processor.removeListener (&third);
}
TEST (QuorvaneAudioProcessor, InstanceNumbersRiseAndPickTrackColours)
{
    const auto& colours = getDefaultTrackColours();
    // Fourteen colours make seven pairs, one colour for each of an instance's two tracks, which is
    // where the 7 below comes from.
    ASSERT_EQ (colours.size(), 14);

    std::vector<std::unique_ptr<QuorvaneAudioProcessor>> processors;
    for (int i = 0; i < 9; ++i)
        processors.push_back (std::make_unique<QuorvaneAudioProcessor>());

    // Read instead of assumed, because processors made earlier in the same run have already taken
    // numbers.
    const auto first = processors.front()->getInstanceNumber();
    for (int i = 0; i < 9; ++i)
    {
        auto& processor = *processors[(size_t) i];
        const auto number = processor.getInstanceNumber();
        EXPECT_EQ (number, first + i);
        // Pairs repeat every seven instances: number 9 gives k = 2 and so colours 4 and 5, the
        // same as number 2.
        const auto k = number % 7;
        EXPECT_EQ (processor.getModel().getTrackColour (0), colours[2 * k]);
        EXPECT_EQ (processor.getModel().getTrackColour (1), colours[2 * k + 1]);
    }

    // Destroying the oldest instance gives the counter a chance to fall back; the next number must
    // still follow the highest one handed out.
    processors.erase (processors.begin());
    QuorvaneAudioProcessor next;
    EXPECT_EQ (next.getInstanceNumber(), first + 9); // never reused
}

TEST (QuorvaneAudioProcessor, AcceptsMonoOrStereoAndNamesChannelsFromOne)
{
    QuorvaneAudioProcessor processor;
    // The layout has an output bus and no input bus, so the answer depends on the output channels
    // alone: mono passes, 5.1 does not.
    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layout));
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::create5point1();
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout));

    EXPECT_EQ (processor.getName(), "Quorvane");
    EXPECT_EQ (processor.getOutputChannelName (0), "1");
    EXPECT_EQ (processor.getInputChannelName (1), "2");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
}

TEST (QuorvaneAudioProcessor, ProcessBlockAllocatesNothingWithDenseMidi)
{
    QuorvaneAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    FixedPlayHead head;
    processor.setPlayHead (&head);

    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    // Reserved up front, so that the buffer need not grow while a dense block's output is written
    // into it, which would count as an allocation.
    midi.ensureSize (64 * 1024);
    // Puts 64 events 8 samples apart, the last at 504, so all fit in the block. Notes lie between
    // 36 and 95 and move with the block number: event 1 is note 43 in block 0 and 44 in block 1.
    // Note-ons, note-offs, controllers and key pressure take turns.
    const auto fill = [&midi] (int block)
    {
        midi.clear();
        for (int i = 0; i < 64; ++i)
        {
            const auto note = 36 + (i * 7 + block) % 60;
            const auto position = i * 8;
            switch (i % 4)
            {
                case 0: midi.addEvent (juce::MidiMessage::noteOn (1 + i % 16, note, (juce::uint8) 100), position); break;
                case 1: midi.addEvent (juce::MidiMessage::noteOff (1 + i % 16, note), position); break;
                case 2: midi.addEvent (juce::MidiMessage::controllerEvent (5, i, 64), position); break;
                default: midi.addEvent (juce::MidiMessage::aftertouchChange (1, note, 30), position); break;
            }
        }
    };

    // Twenty blocks run uncounted, so that whatever is set up once on first use is done before
    // counting starts.
    for (int block = 0; block < 20; ++block)
    {
        fill (block);
        processor.processBlock (audio, midi);
    }

    for (int block = 0; block < 50; ++block)
    {
        fill (block);
        // Created after fill, so that building the input is not counted. It lives for one block,
        // so a failure names the block that allocated.
        const testing_support::ScopedAllocationGuard counter;
        processor.processBlock (audio, midi);
        ASSERT_EQ (counter.getCount(), 0u) << "block " << block;
    }
    processor.setPlayHead (nullptr);
}

TEST (QuorvaneAudioProcessor, CapturesTheGeneratedStreamsWhileTheHostPlaysAndOn)
{
    // Unlike FixedPlayHead this one moves on. At 120 bpm and 48000 Hz a quarter note lasts 24000
    // samples, so sample 96000 is quarter 4, the start of the second bar in 4/4.
    struct MovingPlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (120.0);
            info.setIsPlaying (true);
            info.setTimeInSamples (samples);
            info.setPpqPosition ((double) samples / 24000.0);
            info.setTimeSignature (TimeSignature { 4, 4 });
            return info;
        }
        juce::int64 samples = 0;
    };

    QuorvaneAudioProcessor processor;
    processor.prepareToPlay (48000.0, 480);
    MovingPlayHead head;
    processor.setPlayHead (&head);

    // 12 bars; a chord key on every first beat and a melody key on every third,
    // switched off during bars 6 and 7.
    juce::AudioBuffer<float> audio (2, 480);
    // A block of 480 samples lasts 10 ms, so 50 blocks make a beat and 200 a bar. Block 100 of a
    // bar is then the start of its third beat.
    for (int block = 0; block < 12 * 4 * 50; ++block)
    {
        const auto bar = block / 200;
        setOn (processor, bar != 6 && bar != 7);
        juce::MidiBuffer midi;
        switch (block % 200)
        {
            case 0:   midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 0); break;
            case 40:  midi.addEvent (juce::MidiMessage::noteOff (1, 48), 0); break;
            case 100: midi.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 90), 0); break;
            case 140: midi.addEvent (juce::MidiMessage::noteOff (1, 72), 0); break;
            default: break;
        }
        processor.processBlock (audio, midi);
        // Moved on after the block, so that the position the processor reads is where that block
        // begins.
        head.samples += 480;
    }
    processor.setPlayHead (nullptr);

    // Bars 6 and 7 count as complete too: being switched off leaves them empty but does not take
    // them out of the timeline.
    EXPECT_EQ (processor.getMidiRecorder().getNumCompleteBars(), 12);
    const auto file = processor.getMidiRecorder().createMidiFile();
    ASSERT_EQ (file.getNumTracks(), 1);

    // Time stamps are in ticks, 960 to the quarter and so 3840 to the bar: tick 7680 falls in bar
    // 2. Looking up a bar without notes in the map gives 0, which is what bars 6 and 7 should
    // show.
    std::map<int, int> noteOnsPerBar;
    for (const auto* holder : *file.getTrack (0))
        if (holder->message.isNoteOn())
            ++noteOnsPerBar[(int) (holder->message.getTimeStamp() / (4 * 960))];

    for (int bar = 0; bar < 12; ++bar)
        EXPECT_EQ (noteOnsPerBar[bar], bar == 6 || bar == 7 ? 0 : 5) << "bar " << bar; // a seventh chord and a melody note
}

// A block's black-key shifts leave the engines what one shift per block
// leaves: the key shifts move the white-key offsets on in order, the
// accidentals follow the last scale, so the chords played next agree.
TEST (QuorvaneAudioProcessor, ShiftsInOneBlockPlayAsShiftsInBlocksOfTheirOwn)
{
    const int shifts[] = { 51, 49, 56, 54, 51, 58, 44 }; // key, scale, key, scale, key, scale, key presets
    using Played = std::vector<std::pair<int, std::vector<juce::uint8>>>;
    // Sends the shifts either together or one per block, then plays the seven white keys and
    // returns all they put out. Two such results can be compared as a whole.
    const auto play = [&] (bool oneBlock)
    {
        QuorvaneAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        FixedPlayHead head;
        processor.setPlayHead (&head);
        auto& model = processor.getModel();
        model.setParameterValue (3.0f, ParameterIds::mapping());
        // Gives the three keys the values 0, 5 and 10 and the four scales 0 to 3, so that each
        // shift moves to a setting unlike the one before.
        for (int i = 0; i < 3; ++i)
            model.setParameterValue ((float) (i * 5 % 12), ParameterIds::key (i));
        for (int i = 0; i < 4; ++i)
            model.setParameterValue ((float) i, ParameterIds::scale (i));
        // Lets the message loop run after the parameter changes, before the chord is set by hand
        // and the first block is played.
        letKeyboardsFollow();
        processor.getChordState().setChordWithKey ({ 48, 52, 55 }, 4, 0);

        juce::MidiBuffer midi;
        for (const auto note : shifts)
        {
            // Uses the number of events so far as the sample position. In one block the 14 events
            // take samples 0 to 13 in order; in separate blocks the buffer is cleared, so each
            // pair sits at 0 and 1.
            const auto position = midi.getNumEvents();
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), position);
            midi.addEvent (juce::MidiMessage::noteOff (1, note), position + 1);
            if (! oneBlock)
            {
                runBlock (processor, midi);
                midi.clear();
            }
        }
        // With oneBlock this plays all the shifts. Otherwise they have been played already and
        // this is one more empty block.
        runBlock (processor, midi);

        Played played;
        for (const auto key : { 48, 50, 52, 53, 55, 57, 59 })
        {
            juce::MidiBuffer keys;
            keys.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 0);
            keys.addEvent (juce::MidiMessage::noteOff (1, key), 200);
            runBlock (processor, keys);
            // Keeps position and raw bytes, so a difference in timing, channel or velocity shows
            // up as well as one in pitch.
            for (const auto m : keys)
                played.push_back ({ m.samplePosition, std::vector<juce::uint8> (m.data, m.data + m.numBytes) });
        }
        // Adds the two white-key offsets as a last entry shaped like an event, so the one
        // comparison below covers the model's state too.
        played.push_back ({ model.getWhiteKeyOffset(), { (juce::uint8) model.getPreviousWhiteKeyOffset() } });
        processor.setPlayHead (nullptr);
        return played;
    };

    const auto inBlocksOfTheirOwn = play (false);
    // Seven keys with one note each would give 14 events, on and off. More than that shows that
    // chords were played, so the comparison is not between two nearly empty lists.
    EXPECT_GT (inBlocksOfTheirOwn.size(), 14u);
    EXPECT_EQ (play (true), inBlocksOfTheirOwn);
}

TEST (QuorvaneAudioProcessor, BlackKeysAreChordTonesOnlyInTheChromaticMode)
{
    QuorvaneAudioProcessor processor;
    processor.getChordState().setChord ({ 49, 53, 56, 60, 63, 65, 68, 51, 54, 58 }, 4); // C# chord: black tones
    // Mode 4 is set in the last round but not checked there, since black keys may be chord tones
    // in it. What it does is checked after the loop, with another chord.
    for (int mode = 0; mode <= 4; ++mode)
    {
        processor.getModel().setParameterValue ((float) mode, ParameterIds::mapping());
        for (const auto pc : { 1, 3, 6, 8, 10 })
        {
            SCOPED_TRACE ("mode " + std::to_string (mode) + " pitch class " + std::to_string (pc));
            if (mode != 4)
            {
                EXPECT_FALSE (processor.isChordTone (pc));
            }
        }
    }

    // In "Chromatic Scale" the keys of the chord's root and fifth light up.
    processor.getModel().setParameterValue (4.0f, ParameterIds::mapping());
    // This chord stands on C, so pitch classes 0 and 7 are its root and fifth, while 1 is in no
    // way part of it.
    processor.getChordState().setChord ({ 48, 50, 52, 53, 55, 57, 59, 62, 65, 69 }, 4);
    EXPECT_TRUE (processor.isChordTone (0));
    EXPECT_TRUE (processor.isChordTone (7));
    EXPECT_FALSE (processor.isChordTone (1));
}

TEST (QuorvaneAudioProcessor, ChoosesTheLookAheadByHostType)
{
    using Type = juce::PluginHostType::HostType;
    struct Case { Type type; bool sessionView; };
    for (const auto& c : { Case { Type::AbletonLive11, true }, Case { Type::BitwigStudio, true },
                           Case { Type::Reaper, false }, Case { Type::UnknownHost, false } })
    {
        // The host type is passed in, so the choice can be tested without running inside that
        // host.
        QuorvaneAudioProcessor processor (c.type, {});
        // A dynamic_cast on the pointer gives null for any other look-ahead, where one on the
        // reference would throw.
        EXPECT_EQ (dynamic_cast<SessionViewHostLookAhead*> (&processor.getLookAhead()) != nullptr, c.sessionView);
    }
}

TEST (QuorvaneAudioProcessor, PresetBlackKeysLightTheChosenPresetOnly)
{
    // Records the note of each key-on and key-off call in the order they come, leaving out the
    // other arguments.
    struct KeyLog : QuorvaneAudioProcessor::Listener
    {
        void chordKeyOn (QuorvaneAudioProcessor&, int, int note) override { on.push_back (note); }
        void chordKeyOff (QuorvaneAudioProcessor&, int, int note) override { off.push_back (note); }
        std::vector<int> on, off;
    };

    QuorvaneAudioProcessor processor;
    struct Case { const char* id; float preset; std::vector<int> on, off; };
    // Each case lists the one key that lights and the others of its group, which go out. Scale
    // preset 2 lights 6 and puts out 1 and 10; preset 0 chooses none, so -1 is reported as lit and
    // all three go out.
    const Case cases[] = { { "scalePreset", 0.0f, { -1 }, { 1, 6, 10 } },
                           { "scalePreset", 2.0f, { 6 }, { 1, 10 } },
                           { "keyPreset", 1.0f, { 3 }, { 8 } },
                           { "chordGroupPreset", 5.0f, { 10 }, { 1, 3, 6, 8 } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.preset));
        // Start elsewhere, so that the value really changes.
        processor.getModel().setParameterValue (c.preset == 0.0f ? 1.0f : 0.0f, c.id);
        KeyLog log;
        // Added only after the starting value is set, so the log holds the calls of the one change
        // under test.
        processor.addListener (&log);
        processor.getModel().setParameterValue (c.preset, c.id);
        processor.removeListener (&log);
        EXPECT_EQ (log.on, c.on);
        EXPECT_EQ (log.off, c.off);
    }
}

TEST (QuorvaneAudioProcessor, ChordShapeIsWrittenIntoTheKeysSteps)
{
    QuorvaneAudioProcessor processor;
    // Shape 0 ("Root") on E: only the first degree active for chord 5 (pitch class 4).
    processor.applyChordType (0, 4, 0);
    // Reads the plain value of the step's parameter, 1 for active and 0 for not. The chord index 4
    // is the same one that applyChordType was given.
    const auto active = [&processor] (int degree)
    {
        return processor.getModel().state.getRawParameterValue (ParameterIds::chordStepActive (0, 4, degree).toString())->load();
    };
    EXPECT_FLOAT_EQ (active (1), 1.0f);
    for (const auto degree : { 2, 3, 4, 5, 6, 7, 9, 11, 13 })
        EXPECT_FLOAT_EQ (active (degree), 0.0f) << degree;
}

TEST (QuorvaneAudioProcessor, ChordProgressionLaysItsDegreesOnTheWhiteKeys)
{
    struct Case
    {
        int progression;
        std::array<int, 7> mapped; // white keys C D E F G A B, key C
    };
    // A progression shorter than seven starts over on the next white key. For progression 12 the
    // keys C to F take 0, 2, 5 and 7, then G, A and B take 0, 2 and 5 again.
    const Case cases[] = {
        { 12, { 0, 2, 5, 7, 0, 2, 5 } }, // I ii IV V, repeated
        { 25, { 0, 5, 2, 7, 0, 5, 2 } }, // I IV ii V
        { 0, { 0, 2, 4, 5, 7, 9, 11 } }, // "All Chords": every key its own
    };
    const int whiteKeys[] = { 0, 2, 4, 5, 7, 9, 11 };

    QuorvaneAudioProcessor processor;
    for (const auto& c : cases)
    {
        processor.getModel().setParameterValue ((float) c.progression, ParameterIds::chordProgression());
        const auto mappedKey = [&] (int i)
        {
            return juce::roundToInt (processor.getModel().state.getRawParameterValue (ParameterIds::keyMapping (whiteKeys[i]).toString())->load());
        };
        // The mappings may reach the parameters only through the message loop, so it runs until
        // all seven fit. Its result is not used: if time runs out, the loop below names each key
        // that is wrong.
        testing_support::pumpMessagesUntil ([&]
        {
            for (int i = 0; i < 7; ++i)
                if (mappedKey (i) != c.mapped[(size_t) i])
                    return false;
            return true;
        }, 5000);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ (juce::roundToInt (processor.getModel().state.getRawParameterValue (ParameterIds::keyMapping (whiteKeys[i]).toString())->load()),
                       c.mapped[(size_t) i])
                << "progression " << c.progression << ", white key " << i;
    }
}

TEST (QuorvaneAudioProcessor, RestoringAStateEndsWhatHoldKeeps)
{
    QuorvaneAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    FixedPlayHead head;
    head.playing = false; // stopped: no bar line ends the hold
    processor.setPlayHead (&head);
    // Hold is switched on for both the chord side and the melody side, since a restore has to end
    // the notes of each.
    for (const auto* id : { "cgHoldActive0", "mlHoldActive0" })
        processor.getModel().state.getParameter (id)->setValueNotifyingHost (1.0f);

    // Looks at all 16 channels through the mask 0xffff, so chord and melody notes both count.
    const auto anySounding = [&processor]
    {
        for (int n = 0; n < 128; ++n)
            if (processor.getOutputKeyboardState().isNoteOnForChannels (0xffff, n))
                return true;
        return false;
    };

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100), 0);
    runBlock (processor, midi);
    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOff (1, 48), 100);
    midi.addEvent (juce::MidiMessage::noteOff (1, 72), 100);
    // The first round plays the releases. The clear in the loop header then drops that block's
    // output, so the other three rounds start empty and give late events time to come out.
    for (int b = 0; b < 4; ++b, midi.clear())
        runBlock (processor, midi);
    // Without this the silence at the end could simply mean that hold never kept anything.
    ASSERT_TRUE (keyboardsShow (anySounding)); // hold keeps the chord and the melody note

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    // The processor gets back the state it has just saved, so it is the act of restoring that must
    // end the notes, not a changed setting.
    processor.setStateInformation (state.getData(), (int) state.getSize());
    for (int b = 0; b < 4; ++b, midi.clear())
        runBlock (processor, midi);
    EXPECT_TRUE (keyboardsShow ([&] { return ! anySounding(); }));
    processor.setPlayHead (nullptr);
}

// A note or key-pressure event whose data byte has its top bit set is not
// MIDI (a VST2 host hands on its bytes as they are): the engines never see it,
// and what plays is what the same input without it plays.
TEST (QuorvaneAudioProcessor, NoteEventsWithADataByteAbove127AreDropped)
{
    // The id says which parameter to set and plainValue is in that parameter's own units, not
    // normalised. "plain" names the same parameter as "hold" with 0, so it runs with hold off.
    struct Setting { const char* name; const juce::Identifier& id; float plainValue; };
    const Setting settings[] {
        { "plain", ParameterIds::holdActive (1, 0), 0.0f },
        { "hold", ParameterIds::holdActive (1, 0), 1.0f },
        { "stack", ParameterIds::mlStackMode (0), 1.0f },
        { "step sequencer", ParameterIds::sequencerOn (1), 1.0f },
    };

    // Renders 24 blocks with one setting and returns the output as text, one line per event with
    // its sample time from the start and its bytes in hex. Two renderings then compare as strings,
    // and a failure can be read.
    const auto render = [] (const Setting& setting, bool withMalformed)
    {
        QuorvaneAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        FixedPlayHead head;
        processor.setPlayHead (&head);
        auto* parameter = processor.getModel().state.getParameter (setting.id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (setting.plainValue));

        std::string out;
        juce::AudioBuffer<float> audio (2, 512);
        juce::MidiBuffer midi;
        for (int block = 0; block < 24; ++block)
        {
            midi.clear();
            // Melody keys go down in even blocks and up in the next one, so the release works the
            // note out from block - 1: block 2 presses 60 + 10 = 70 and block 3 releases it. Chord
            // keys go down every fourth block and up three blocks later, by the same rule.
            const auto note = 60 + (block * 5) % 24;
            if (block % 4 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 48 + block % 12, (juce::uint8) 90), 0);
            if (block % 2 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 100);
            if (withMalformed)
            {
                // The first three have their top bit set in the note number, as a note-on, key
                // pressure and a note-off. The last has a good note number and a velocity of 0x80,
                // so both data bytes have to be looked at.
                const juce::uint8 bad[][3] { { 0x90, 0xc8, 0x40 }, { 0xa0, 0xf0, 0x20 }, { 0x80, 0xff, 0x00 }, { 0x90, 0x40, 0x80 } };
                for (int i = 0; i < 4; ++i)
                    midi.addEvent (bad[i], 3, 200 + i);
            }
            if (block % 2 == 1)
                midi.addEvent (juce::MidiMessage::noteOff (1, 60 + ((block - 1) * 5) % 24), 300);
            if (block % 4 == 3)
                midi.addEvent (juce::MidiMessage::noteOff (1, 48 + (block - 3) % 12), 400);
            processor.processBlock (audio, midi);
            for (const auto metadata : midi)
                out += std::to_string (block * 512 + metadata.samplePosition) + " "
                       + juce::String::toHexString (metadata.data, metadata.numBytes).toStdString() + "\n";
        }
        processor.setPlayHead (nullptr);
        return out;
    };

    for (const auto& setting : settings)
    {
        SCOPED_TRACE (setting.name);
        const auto clean = render (setting, false);
        // Guards the comparison: two empty renderings would be equal as well.
        EXPECT_FALSE (clean.empty());
        EXPECT_EQ (render (setting, true), clean);
    }
}
