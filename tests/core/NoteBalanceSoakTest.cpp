// Random playing through the whole processor: keys, automation of every
// engine setting, transport jumps and switching off and on, on both streams.
// Whatever happens, each note-on the plug-in sends is ended exactly once, and
// no engine strikes a note again on its channel before it ends.

#include "core/QuorvaneAudioProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <sstream>
#include <utility>

namespace
{
struct JumpingPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (playing);
        info.setTimeInSamples (samples);
        info.setPpqPosition ((double) samples / 48000.0 * bpm / 60.0);
        return info;
    }

    double bpm = 120.0;
    bool playing = true;
    juce::int64 samples = 0;
};

struct Setting
{
    const char* id;
    float low, high;
};

// What a host may automate on the chord path, plus the switches a user flips.
constexpr Setting settings[] = {
    { "cg0StrumMode", 0, 4 },     { "cg0StrumDuration", 0, 14 }, { "cg0StrumVelocity", -64, 62 },
    { "cg0RepeatRate", 0, 11 },   { "cg0RepeatGate", 1, 100 },   { "cgOutputOctave0", 0, 10 },
    { "cg0VelAlgo", 0, 13 },      { "cg0StackMode", 0, 3 },      { "cgHoldActive0", 0, 1 },
    { "cgSequencerOn", 0, 1 },    { "cgPattern", 0, 3 },         { "cgPatternSustain0", 0, 1 },
    { "cgPatternSwing0", 0, 100 }, { "sc0cg0Mute", 0, 1 },
    { "quorvaneOn", 0, 1 },       { "scale0", 0, 34 },           { "key0", 0, 11 },
    { "cg0Chord1Step1Octave", 0, 4 }, { "cg0Chord1Step9Active", 0, 1 }, { "cg0Chord5Step3Accidental", 0, 4 },
    // The melody path.
    { "mlSequencerOn", 0, 1 },    { "mlPattern", 0, 3 },         { "mlPatternSustain0", 0, 1 },
    { "mapping", 0, 4 },          { "ml0ArpAlgo0", 0, 13 },      { "ml0ArpAlgo5", 0, 13 },
    { "ml0ArpMode5", 0, 12 },     { "ml0ArpOctave5", 0, 2 },     { "ml0ArpChord5", 0, 5 },
    { "ml0ArpGate5", 1, 100 },    { "sc0ml0Mute", 0, 1 },        { "mlHoldActive0", 0, 1 },
    { "ml0StackMode", 0, 3 },     { "mlOutputOctave0", 0, 10 },
    { "ml0Inversions", 0, 1 },    { "ml0VelAlgo", 0, 13 },
};

class Ledger
{
public:
    /** `passed`: the block's input when the plug-in was off, whose events go
        out as they came; a release among them may end a note the plug-in
        already ended as it switched off. */
    void take (const juce::MidiBuffer& midi, juce::int64 blockStart, const juce::MidiBuffer* passed)
    {
        for (const auto metadata : midi)
        {
            const auto m = metadata.getMessage();
            if (! m.isNoteOnOrOff())
                continue;
            // Each engine strikes a note once at a time; the chord and the
            // melody stream share channel 1 and may strike the same note, so
            // strikes are counted and every one needs its own note-off.
            auto& strikes = notes[(size_t) m.getChannel() - 1][(size_t) m.getNoteNumber()];
            if (m.isNoteOn())
            {
                if (strikes >= 2)
                    fail (m, blockStart + metadata.samplePosition, "struck a third time while sounding");
                ++strikes;
            }
            else if (strikes > 0)
            {
                --strikes;
            }
            else if (passed == nullptr || ! isPassedRelease (*passed, m, metadata.samplePosition))
            {
                fail (m, blockStart + metadata.samplePosition, "ended while not sounding");
            }
        }
    }

    std::string stillSounding() const
    {
        std::ostringstream text;
        for (int c = 0; c < 16; ++c)
            for (int n = 0; n < 128; ++n)
                if (notes[(size_t) c][(size_t) n] > 0)
                    text << "channel " << c + 1 << " note " << n << "\n";
        return text.str();
    }

    std::string failures;

private:
    void fail (const juce::MidiMessage& m, juce::int64 sample, const char* what)
    {
        if (failures.size() < 2000)
            failures += "sample " + std::to_string (sample) + " note " + std::to_string (m.getNoteNumber()) + ": " + what + "\n";
    }

    static bool isPassedRelease (const juce::MidiBuffer& input, const juce::MidiMessage& m, int time)
    {
        for (const auto metadata : input)
            if (metadata.samplePosition == time && metadata.getMessage().isNoteOff()
                && metadata.getMessage().getNoteNumber() == m.getNoteNumber()
                && metadata.getMessage().getChannel() == m.getChannel())
                return true;
        return false;
    }

    std::array<std::array<int, 128>, 16> notes {};
};
} // namespace

TEST (NoteBalanceSoak, EveryGeneratedNoteOnIsEndedExactlyOnce)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (2000);

    for (int seed = 1; seed <= 200; ++seed)
    {
        juce::Random random (seed);
        QuorvaneAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        JumpingPlayHead head;
        processor.setPlayHead (&head);

        juce::AudioBuffer<float> audio (2, 512);
        juce::MidiBuffer midi;
        Ledger ledger;
        std::array<bool, 128> held {};
        auto& state = processor.getModel().state;

        const auto play = [&] (int numSamples)
        {
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, numSamples);
            const auto start = head.samples;
            const auto isOff = state.getRawParameterValue ("quorvaneOn")->load() <= 0.0f;
            const juce::MidiBuffer input (midi);
            processor.processBlock (view, midi);
            ledger.take (midi, start, isOff ? &input : nullptr);
            midi.clear();
            head.samples += numSamples;
        };

        for (int block = 0; block < 1500 && std::chrono::steady_clock::now() < deadline; ++block)
        {
            const auto numSamples = random.nextInt ({ 32, 513 });
            std::array<bool, 128> toggled {};
            for (int e = random.nextInt (5); --e >= 0;)
            {
                const auto note = random.nextInt ({ 24, 96 }); // both streams
                const auto position = random.nextInt (numSamples);
                // A key goes down or up once per block: two toggles at random
                // positions could leave it down while the test thinks it up.
                if (std::exchange (toggled[(size_t) note], true))
                    continue;
                if (held[(size_t) note])
                    midi.addEvent (juce::MidiMessage::noteOff (1, note), position);
                else
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) random.nextInt ({ 1, 128 })), position);
                held[(size_t) note] = ! held[(size_t) note];
            }
            if (random.nextInt (8) == 0)
                midi.addEvent (juce::MidiMessage::aftertouchChange (1, random.nextInt ({ 24, 96 }), 40), 0);

            if (random.nextInt (6) == 0)
            {
                const auto& s = settings[(size_t) random.nextInt ((int) std::size (settings))];
                auto* parameter = state.getParameter (s.id);
                ASSERT_NE (parameter, nullptr) << s.id;
                const auto plain = s.low + random.nextFloat() * (s.high - s.low);
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
            }
            if (random.nextInt (40) == 0)
                head.samples = random.nextInt (48000 * 60); // a jump, back or ahead
            if (random.nextInt (60) == 0)
                head.playing = ! head.playing;

            play (numSamples);
            if (block % 50 == 0)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }

        // Let go of everything: keys, hold, and the plug-in on again.
        for (int note = 0; note < 128; ++note)
            if (held[(size_t) note])
                midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
        for (const auto* id : { "cgHoldActive0", "cgSequencerOn", "cg0RepeatRate", "mlHoldActive0", "mlSequencerOn" })
            state.getParameter (id)->setValueNotifyingHost (0.0f);
        play (512);
        state.getParameter ("quorvaneOn")->setValueNotifyingHost (1.0f);
        head.playing = false; // a stop ends what hold keeps
        for (int block = 0; block < 400; ++block)
            play (512);

        EXPECT_EQ (ledger.failures, "") << "seed " << seed;
        EXPECT_EQ (ledger.stillSounding(), "") << "seed " << seed;
        processor.setPlayHead (nullptr);
    }
}
