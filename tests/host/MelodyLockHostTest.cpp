#include "tests/host/HostFixture.h"

#include <map>

namespace
{
std::vector<int> noteOnsBetween (const std::vector<TestHost::TimedEvent>& out, juce::int64 from, juce::int64 to,
                                 int lowest = 60)
{
    std::vector<int> notes;
    for (const auto& e : out)
        if (e.sample >= from && e.sample < to && e.message.isNoteOn() && e.message.getNoteNumber() >= lowest)
            notes.push_back (e.message.getNoteNumber());
    return notes;
}

/** Notes struck and never ended, by channel and note. */
int countHanging (const std::vector<TestHost::TimedEvent>& out)
{
    std::map<std::pair<int, int>, bool> sounding;
    for (const auto& e : out)
        if (e.message.isNoteOnOrOff())
            sounding[{ e.message.getChannel(), e.message.getNoteNumber() }] = e.message.isNoteOn();
    int hanging = 0;
    for (const auto& [key, on] : sounding)
        hanging += on ? 1 : 0;
    return hanging;
}
} // namespace

class MelodyLockHost : public ::testing::TestWithParam<PluginFormat>
{
};

TEST_P (MelodyLockHost, WhiteKeysPlayTheDefaultScaleFromTheChordRootOneWindowLate)
{
    auto host = loadQuorvane (GetParam());
    ASSERT_NE (host, nullptr);

    const auto out = host->play (events ("0 90 30 64\n"
                                         "2000 90 48 64\n2000 90 4a 64\n2000 90 4c 64\n2000 90 4d 64\n"
                                         "2000 90 4f 64\n2000 90 51 64\n2000 90 53 64\n"
                                         "9000 80 48 00\n9000 80 4a 00\n9000 80 4c 00\n9000 80 4d 00\n"
                                         "9000 80 4f 00\n9000 80 51 00\n9000 80 53 00\n"
                                         "12000 80 30 00\n"),
                                 16384);

    auto notes = noteOnsBetween (out, 2517, 2518);
    std::sort (notes.begin(), notes.end());
    EXPECT_EQ (notes, (std::vector<int> { 84, 86, 87, 89, 91, 92, 94 }));
    EXPECT_TRUE (noteOnsBetween (out, 0, 2517, 72).empty());
    EXPECT_EQ (countHanging (out), 0);
}

TEST_P (MelodyLockHost, MajorScaleOnTheFifthStartsTheScaleThere)
{
    auto host = loadQuorvane (GetParam());
    ASSERT_NE (host, nullptr);
    ASSERT_TRUE (host->setParameter ("Scale", 0.0f)); // "Major", the first scale

    const auto out = host->play (events ("0 90 37 64\n"
                                         "1000 90 48 64\n1000 90 4a 64\n"
                                         "5000 80 48 00\n5000 80 4a 00\n"
                                         "8000 80 37 00\n"),
                                 12288);

    auto notes = noteOnsBetween (out, 1517, 1518);
    std::sort (notes.begin(), notes.end());
    EXPECT_EQ (notes, (std::vector<int> { 91, 93 }));
}

TEST_P (MelodyLockHost, ABlackKeyArpeggiatesTheChordWithItsPreset)
{
    auto host = loadQuorvane (GetParam());
    ASSERT_NE (host, nullptr);

    // C#: "Linear Up" in eighth notes (12000 samples at 120 bpm), the chord's
    // four tones, gate 75 %.
    const auto out = host->play (events ("0 90 30 64\n1000 90 3d 64\n60000 80 3d 00\n61000 80 30 00\n"), 65536);

    std::vector<std::pair<juce::int64, int>> arpeggio;
    for (const auto& e : out)
        if (e.message.isNoteOn() && e.sample >= 1000) // the chord sounds from 0
            arpeggio.push_back ({ e.sample, e.message.getNoteNumber() });

    ASSERT_GE (arpeggio.size(), 5u);
    EXPECT_EQ (arpeggio[0].first, 1517);
    for (size_t i = 1; i < 5; ++i)
        EXPECT_EQ (arpeggio[i].first - arpeggio[i - 1].first, 12000) << i;
    EXPECT_LT (arpeggio[0].second, arpeggio[1].second);
    EXPECT_LT (arpeggio[1].second, arpeggio[2].second);
    EXPECT_LT (arpeggio[2].second, arpeggio[3].second);
    EXPECT_EQ (arpeggio[4].second, arpeggio[0].second) << "the pattern cycles";
    EXPECT_EQ (countHanging (out), 0);
}

TEST_P (MelodyLockHost, InALoopALateChordGovernsTheMelodyFromTheSecondPass)
{
    TestHost::Transport transport;
    transport.looping = true;
    transport.loopStartPpq = 0.0;
    transport.loopEndPpq = 2.0; // 48000 samples
    auto host = loadQuorvane (GetParam(), transport);
    ASSERT_NE (host, nullptr);

    // Each pass: C on the first beat; on the second beat the melody key C
    // comes on time, the F chord 1500 samples (more than the scheduling
    // window, less than an eighth of a beat) late.
    const auto pass = "0 90 30 64\n23000 80 30 00\n"
                      "24000 90 48 64\n30000 80 48 00\n"
                      "25500 90 35 64\n47000 80 35 00\n";

    std::vector<int> melody;
    for (int p = 0; p < 3; ++p)
    {
        const auto out = host->play (events (pass), 48000);
        const auto start = p * (juce::int64) 48000;
        // The melody key's note leaves one window late; the chord's notes come at 25500.
        const auto notes = noteOnsBetween (out, start + 24517, start + 24518, 72);
        ASSERT_EQ (notes.size(), 1u) << "pass " << p;
        melody.push_back (notes[0]);
    }

    EXPECT_EQ (melody[0], 84) << "the first pass still has the C chord";
    EXPECT_EQ (melody[1], 89) << "the look-ahead has prepared F";
    EXPECT_EQ (melody[2], 89);
}

// What the melody looked up in the chord steps is kept from block to block:
// a step changed between two blocks, the chord key held, governs the next
// key, whether the host's controls change it or its automation inside
// process while the message thread is starved.
TEST_P (MelodyLockHost, AChordStepChangedBetweenBlocksGovernsTheNextKey)
{
    struct Change
    {
        const char* parameter;
        float value;
        int key;
        int played;
    };
    // Key C's C minor seventh; the first of each name is key C's step.
    const Change changes[] = { { nullptr, 0.0f, 0x48, 84 },
                               { "CG Chord Note Accidental 1", 0.25f, 0x48, 85 }, // the root sharp
                               { "CG Chord Note Accidental 2", 0.25f, 0x4a, 86 }, // the second is off
                               { "CG Chord Note Active 2", 1.0f, 0x4a, 87 },
                               { "CG Chord Note Active 2", 0.0f, 0x4a, 86 },
                               { "CG Chord Note Accidental 1", 0.0f, 0x48, 84 } };
    constexpr juce::int64 span = 8192; // sixteen blocks a key

    for (const auto inProcess : { false, true })
    {
        SCOPED_TRACE (inProcess ? "set inside process" : "set between blocks");
        auto host = loadQuorvane (GetParam());
        ASSERT_NE (host, nullptr);

        std::vector<TestHost::TimedEvent> out;
        if (inProcess)
        {
            auto input = events ("0 90 30 64\n");
            std::vector<TestHost::TimedChange> timed;
            for (int i = 0; i < (int) std::size (changes); ++i)
            {
                const auto at = span * i;
                if (changes[i].parameter != nullptr)
                    timed.push_back ({ at, changes[i].parameter, changes[i].value, false });
                input.push_back ({ at + 1000, juce::MidiMessage::noteOn (1, changes[i].key, (juce::uint8) 100) });
                input.push_back ({ at + 3000, juce::MidiMessage::noteOff (1, changes[i].key) });
            }
            auto ok = true;
            out = host->playOnAudioThread (input, timed, span * (juce::int64) std::size (changes),
                                           TestHost::MessageThread::starved, ok);
            ASSERT_TRUE (ok);
        }
        else
        {
            for (const auto& change : changes)
            {
                if (change.parameter != nullptr)
                {
                    ASSERT_TRUE (host->setParameter (change.parameter, change.value));
                }
                auto input = out.empty() ? events ("0 90 30 64\n") : std::vector<TestHost::TimedEvent> {};
                input.push_back ({ 1000, juce::MidiMessage::noteOn (1, change.key, (juce::uint8) 100) });
                input.push_back ({ 3000, juce::MidiMessage::noteOff (1, change.key) });
                const auto played = host->play (input, span);
                out.insert (out.end(), played.begin(), played.end());
            }
        }

        for (int i = 0; i < (int) std::size (changes); ++i)
            EXPECT_EQ (noteOnsBetween (out, span * i, span * (i + 1), 72), std::vector<int> { changes[i].played }) << i;
    }
}

INSTANTIATE_TEST_SUITE_P (BothFormats, MelodyLockHost, ::testing::Values (PluginFormat::vst3, PluginFormat::vst2), formatName);
