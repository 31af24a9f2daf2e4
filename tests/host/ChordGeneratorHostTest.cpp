/*
 * Plays short key sequences into a loaded copy of the plug-in and checks the notes that come back.
 * The fixture holds one host per test: set() moves a parameter by name, and play() turns event
 * text into events, runs them and returns the output as text. Each event line is a decimal sample
 * position, then a status byte and two data bytes in hex, so "1000 90 30 64" strikes key 48 at
 * sample 1000. An instance keeps its state between play calls, so a test can change a parameter
 * while a chord sounds. Exact tests compare whole strings; the others collect pitches.
 */
#include "tests/host/HostFixture.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

// White keys below middle C through the built plug-in, at 48 kHz in
// 512-sample blocks, 120 bpm, playing from the start.
class ChordGeneratorHost : public ::testing::TestWithParam<PluginFormat>
{
protected:
    void SetUp() override
    {
        host = loadQuorvane (GetParam());
        ASSERT_NE (host, nullptr);
    }

    // A failed ASSERT returns from this helper only; the calling test records the failure and
    // carries on.
    void set (const char* name, float normalised) { ASSERT_TRUE (host->setParameter (name, normalised)) << name; }

    std::string play (const char* input, juce::int64 numSamples) { return eventText (host->play (events (input), numSamples)); }

    std::unique_ptr<TestHost> host;
};

TEST_P (ChordGeneratorHost, DefaultProgramPlaysTheMinorSeventhOfC)
{
    // Key 0x30 (48) gives 60, 63, 67 and 70: the chord's root is an octave above the key. Both
    // events fall inside a block (30000 is 304 samples into its block), so matching positions also
    // show that nothing is rounded to a block edge.
    EXPECT_EQ (play ("1000 90 30 64\n30000 80 30 00\n", 32768),
               "1000 90 3c 64\n1000 90 3f 64\n1000 90 43 64\n1000 90 46 64\n"
               "30000 80 3c 00\n30000 80 3f 00\n30000 80 43 00\n30000 80 46 00\n");
}

TEST_P (ChordGeneratorHost, ASecondKeyEndsTheFirstChordAndItsReleaseSendsNothing)
{
    set ("Scale", 0.0f); // Major
    // The order at sample 5000 matters: the old chord's note-offs must precede the new note-ons.
    // Key 0x32 is never released, so its chord has no note-offs here.
    EXPECT_EQ (play ("0 90 30 64\n5000 90 32 64\n10000 80 30 00\n", 12288),
               "0 90 3c 64\n0 90 40 64\n0 90 43 64\n0 90 47 64\n"
               "5000 80 3c 00\n5000 80 40 00\n5000 80 43 00\n5000 80 47 00\n"
               "5000 90 3e 64\n5000 90 41 64\n5000 90 45 64\n5000 90 48 64\n");
}

TEST_P (ChordGeneratorHost, StrumPlaysOneToneAStepUpOrDown)
{
    struct Case
    {
        float mode;
        const char* expected;
    };
    // At 120 bpm and 48 kHz a beat is 24000 samples, so the 12000 between tones is half a beat.
    // The key is held to 60000, past the last tone at 36000.
    const Case cases[] = {
        { 0.25f, "0 90 3c 64\n12000 90 40 64\n24000 90 43 64\n36000 90 47 64\n"
                 "60000 80 3c 00\n60000 80 40 00\n60000 80 43 00\n60000 80 47 00\n" },
        { 0.5f, "0 90 47 64\n12000 90 43 64\n24000 90 40 64\n36000 90 3c 64\n"
                "60000 80 47 00\n60000 80 43 00\n60000 80 40 00\n60000 80 3c 00\n" },
    };

    for (const auto& c : cases)
    {
        // A fresh instance, alone in the process: a later one would take the
        // chord group of its chord type.
        host.reset();
        SetUp();
        set ("Scale", 0.0f);
        set ("CG Strum Mode", c.mode);
        // Note-offs at one sample may come in any order; compare them sorted.
        const auto out = host->play (events ("0 90 30 64\n60000 80 30 00\n"), 61440);
        std::vector<TestHost::TimedEvent> ons, offs;
        for (const auto& e : out)
            (e.message.isNoteOn() ? ons : offs).push_back (e);
        std::sort (offs.begin(), offs.end(), [] (const auto& a, const auto& b)
                   { return a.message.getNoteNumber() < b.message.getNoteNumber(); });
        // The 0.5 row lists its note-offs from the highest tone down, so the ascending sort is
        // turned round for it.
        if (c.mode > 0.3f)
            std::reverse (offs.begin(), offs.end());
        // The note-ons stay in the order played, which is what proves the strum's direction.
        ons.insert (ons.end(), offs.begin(), offs.end());
        EXPECT_EQ (eventText (ons), c.expected) << "mode " << c.mode;
    }
}

TEST_P (ChordGeneratorHost, StackModeThreeSoundsEveryToneInThreeOctavesUntilTheKeyEnds)
{
    set ("CG Stack Mode", 1.0f);
    const auto out = host->play (events ("0 90 30 64\n4000 80 30 00\n"), 4608);

    std::set<int> on, off;
    // Sets drop repeats, so the checks below compare which pitches started and ended, not how
    // often or in what order.
    for (const auto& e : out)
        (e.message.isNoteOn() ? on : off).insert (e.message.getNoteNumber());

    for (const auto tone : { 60, 63, 67, 70 })
        for (const auto octave : { 0, 12, 24 })
            EXPECT_EQ (on.count (tone + octave), 1u) << tone + octave;
    EXPECT_GE (on.size(), 12u);
    EXPECT_EQ (on, off);
}

TEST_P (ChordGeneratorHost, SwitchedOffGeneratesNothing)
{
    set ("Quorvane On/Off", 0.0f);
    // Switched off, the plug-in passes the key through unchanged at its own samples instead of
    // falling silent.
    EXPECT_EQ (play ("100 90 30 64\n900 80 30 00\n", 1024), "100 90 30 64\n900 80 30 00\n");
}

TEST_P (ChordGeneratorHost, ChangingTheStrumModeWhileAChordSoundsLeavesNothingHanging)
{
    auto out = host->play (events ("0 90 30 64\n"), 2048);
    set ("CG Strum Mode", 0.25f);
    const auto later = host->play (events ("0 80 30 00\n"), 2048);
    out.insert (out.end(), later.begin(), later.end());

    std::multiset<int> sounding;
    for (const auto& e : out)
    {
        // Erasing through an iterator removes one copy; erasing by value would remove every copy
        // and hide a pitch struck twice but ended once.
        if (e.message.isNoteOn())
            sounding.insert (e.message.getNoteNumber());
        else if (e.message.isNoteOff() && sounding.count (e.message.getNoteNumber()) > 0)
            sounding.erase (sounding.find (e.message.getNoteNumber()));
    }
    EXPECT_TRUE (sounding.empty());
}

TEST_P (ChordGeneratorHost, SwitchingOffEndsTheSoundingChord)
{
    const auto first = eventText (host->play (events ("0 90 30 64\n"), 1024));
    EXPECT_EQ (first, "0 90 3c 64\n0 90 3f 64\n0 90 43 64\n0 90 46 64\n");
    set ("Quorvane On/Off", 0.0f);
    const auto out = host->play ({}, 1024);
    // Passing false leaves the sample positions out of the text, so only the note-offs and their
    // order are checked.
    EXPECT_EQ (eventText (out, false), "80 3c 00\n80 3f 00\n80 43 00\n80 46 00\n");
}


// Random keys and automation through the built plug-in, whose timers run on
// its own message thread while the host plays: every note-on ends once.
TEST_P (ChordGeneratorHost, RandomPlayingLeavesNoNoteHanging)
{
    // The fixed seed repeats the same keys and parameter changes on each run, so a failure can be
    // replayed.
    juce::Random random (7);
    const char* names[] = { "CG Strum Mode", "CG Repeat Rate", "CG Stack Mode", "CG Output Octave", "CG Hold Active", "Quorvane On/Off" };
    std::array<bool, 128> held {};
    std::map<int, int> sounding;
    std::string failures;
    int noteOns = 0;

    for (int round = 0; round < 120; ++round)
    {
        std::string input;
        for (int e = 0; e < 6; ++e)
        {
            // The upper bound is exclusive: keys run from 36 to 59, all below middle C.
            const auto note = random.nextInt ({ 36, 60 });
            input += std::to_string (random.nextInt (4000)) + (held[(size_t) note] ? " 80 " : " 90 ")
                     + juce::String::toHexString (note).toStdString() + (held[(size_t) note] ? " 00\n" : " 64\n");
            held[(size_t) note] = ! held[(size_t) note];
        }
        if (round % 3 == 0)
            set (names[random.nextInt ((int) std::size (names))], random.nextFloat());
        if (round == 119)
        {
            // The last round sets the switch, hold and repeat to fixed values, then releases the
            // keys still marked held at sample 4500, after the latest random position, 3999.
            set ("Quorvane On/Off", 1.0f);
            set ("CG Hold Active", 0.0f);
            set ("CG Repeat Rate", 0.0f);
            for (int note = 0; note < 128; ++note)
                if (held[(size_t) note])
                    input += "4500 80 " + juce::String::toHexString (note).toStdString() + " 00\n";
        }

        auto list = events (input.c_str());
        // The lines were written in the order drawn, not by time; the stable sort keeps that order
        // for events at the same sample.
        std::stable_sort (list.begin(), list.end(), [] (const auto& a, const auto& b) { return a.sample < b.sample; });
        for (const auto& e : host->play (list, round == 119 ? 96000 : 4608))
        {
            const auto n = e.message.getNoteNumber();
            if (e.message.isNoteOn())
            {
                // A pitch struck while still sounding is reported at once, yet counted, so it then
                // needs two note-offs to reach zero.
                if (sounding[n] > 0)
                    failures += "struck again: " + std::to_string (n) + "\n";
                ++sounding[n];
                ++noteOns;
            }
            else if (e.message.isNoteOff() && sounding[n] > 0)
            {
                --sounding[n];
            }
        }
    }

    for (const auto& [note, count] : sounding)
        if (count != 0)
            failures += "hanging: " + std::to_string (note) + "\n";
    EXPECT_EQ (failures, "");
    // Without a minimum of notes, a plug-in that stayed silent would pass the checks above.
    EXPECT_GT (noteOns, 300);
}

INSTANTIATE_TEST_SUITE_P (BothFormats, ChordGeneratorHost, ::testing::Values (PluginFormat::vst3, PluginFormat::vst2), formatName);
