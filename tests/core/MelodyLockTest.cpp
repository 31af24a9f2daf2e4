/*
 * Feeds timed key events into the melody lock block by block and checks the MIDI that comes out,
 * along with its parameters, note mapping and key labels. A fixture wires a model host, the shared
 * chord state, a chord generator and the lock together; tests change parameters and chords through
 * it and then call play. The fixture's sample position runs on from call to call, so a later call
 * continues the same performance. Output comes back as text lines, which tests compare directly or
 * hand to countHanging to find notes left without an end.
 */
#include "core/MelodyLock.h"

#include "core/DataModel.h"
#include "core/ParameterIds.h"
#include "core/StaticCgChordState.h"
#include "engine/theory/ScaleTable.h"
#include "tests/core/ModelFixture.h"
#include "tests/support/MessagePump.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
// Five samples longer than a block, so an event leaves in a later block than it came in. A key at
// sample 0 leaves at 517, five samples into the second block; one at 507 leaves at 1024, the start
// of the third.
constexpr int window = 517;

/** One instance's model with a chord generator and the melody lock, as the
    processor builds them, at every parameter's default. */
struct MelodyFixture : ::testing::Test
{
    MelodyFixture()
    {
        timing.bpm = 120.0;
        timing.sampleRate = rate;
        host.loadDefaults();
        // The chord state is a shared resource, so chord and key are set here instead of relying
        // on whatever it holds. The first seven notes climb the scale from 48 to 59; the last
        // three go on in thirds: 62, 65, 69.
        chordState->setChord ({ 48, 50, 52, 53, 55, 57, 59, 62, 65, 69 }, 4); // C major, all degrees
        chordState->setCurrentChordKey (0);
    }

    // Takes values in the parameter's own units, such as 4 for the mode numbered 4, not scaled to
    // 0 to 1.
    void set (const juce::Identifier& id, float value) { host.model.setParameterValue (value, id); }

    void setKeyAndScale (int key, const juce::String& scaleName)
    {
        // Both presets go to 0 first, because the key and scale below are written into slot 0.
        set (ParameterIds::keyPreset(), 0);
        set (ParameterIds::scalePreset(), 0);
        set (ParameterIds::key (0), (float) key);
        // The scale is stored as its index in the name list, so the name must match an entry
        // exactly; indexOf gives -1 for one it does not find.
        set (ParameterIds::scale (0), (float) getScaleNames().indexOf (scaleName));
    }

    /** Selects the arpeggio preset the way a played melody key does. */
    void choosePresetWithKey (int note)
    {
        host.model.handlePresetTriggerNote (1, note, true);
    }

    juce::AudioPlayHead::CurrentPositionInfo positionAt (juce::int64 sample, bool playing = true) const
    {
        juce::AudioPlayHead::CurrentPositionInfo info;
        info.bpm = 120.0;
        info.timeSigNumerator = info.timeSigDenominator = 4;
        // Quarter notes since sample 0: at 120 bpm a beat lasts half a second, 24000 samples, so
        // sample 12000 is beat 0.5.
        info.ppqPosition = (double) sample / (rate * 0.5);
        info.timeInSamples = sample;
        info.isPlaying = playing;
        return info;
    }

    /** Runs blocks from sample `from` on; input events at absolute samples.
        Returns "sample hexbytes" lines of what came out. */
    std::vector<std::string> play (const std::vector<std::pair<juce::int64, juce::MidiMessage>>& input, int numBlocks,
                                   bool playing = true)
    {
        std::vector<std::string> out;
        for (int b = 0; b < numBlocks; ++b, now += blockSize)
        {
            midi.clear();
            // An event is delivered only if its absolute sample falls in a block this call runs.
            // Anything before `now` or after the last block is dropped without notice, so later
            // calls give their events as `now` plus an offset. Events of one block are handed over
            // in list order, which need not be time order.
            for (const auto& [sample, message] : input)
                if (sample >= now && sample < now + blockSize)
                    lock.addInputEvent (message, (int) (sample - now));
            lock.runBlock (positionAt (now, playing), midi, blockSize, window, playing);

            // Block offsets become absolute samples again. Note 84 struck with velocity 100 and
            // leaving at sample 617 reads "617 90 54 64".
            for (const auto metadata : midi)
                out.push_back (std::to_string (now + metadata.samplePosition) + " "
                               + juce::String::toHexString (metadata.data, metadata.numBytes).toStdString());
        }
        return out;
    }

    static juce::MidiMessage on (int note, int channel = 1) { return juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100); }
    static juce::MidiMessage off (int note, int channel = 1) { return juce::MidiMessage::noteOff (channel, note, (juce::uint8) 0); }

    // The order of these members matters: the generator and the lock are built from the model, the
    // timing and the chord state, and the lock from the generator. Members are constructed in this
    // order and destroyed in reverse.
    testing_support::ModelHost host;
    PlaybackTiming timing;
    juce::SharedResourcePointer<StaticCgChordState> chordState;
    ChordGenerator chords { host.model, &timing, &chordState.get(), 0 };
    MelodyLock lock { host.model, chords, &timing, 0 };
    juce::MidiBuffer midi;
    juce::int64 now = 0;
};

// Builds the same text as play for a channel 1 note, so whole lines can be compared. The
// velocities, 100 here and 0 for the note-off, match those of on() and off().
std::string noteOnText (juce::int64 sample, int note) { return std::to_string (sample) + " " + juce::String::toHexString (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100).getRawData(), 3).toStdString(); }
std::string noteOffText (juce::int64 sample, int note) { return std::to_string (sample) + " " + juce::String::toHexString (juce::MidiMessage::noteOff (1, note, (juce::uint8) 0).getRawData(), 3).toStdString(); }
} // namespace

TEST_F (MelodyFixture, AddsItsParametersAfterTheChordGeneratorsWithNamesAndFlags)
{
    const auto& parameters = host.getParameters();
    int first = -1;
    for (int i = 0; i < parameters.size(); ++i)
        if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]); p != nullptr && p->paramID == "sc0ml0Mute")
            first = i;
    // Offsets below count from `first`, so a parameter that was not found has to end the test
    // here.
    ASSERT_GE (first, 0);
    ASSERT_EQ (parameters.size() - first, 53) << "the lock's parameters come last";

    // The mute's own ID starts with "sc0", so it is found by its full name above, while this check
    // looks for the "ml" prefix among the earlier parameters.
    for (int i = 0; i < first; ++i)
        EXPECT_FALSE (dynamic_cast<juce::RangedAudioParameter*> (parameters[i])->paramID.startsWith ("ml"));

    struct Case { int offset; const char* id; const char* name; bool automatable; float defaultValue; };
    // Offsets follow from the layout: each of the six arpeggio presets takes five places from
    // offset 3, so the algorithm of preset 1 is at 4 + 5 = 9 and that of preset 5 at 4 + 25 = 29.
    // IDs count from 0 where the displayed names count from 1. The last offset, 52, agrees with
    // the total of 53.
    const Case cases[] = {
        { 0, "sc0ml0Mute", "SSMA Mute", true, 0 },
        { 1, "ml0Inversions", "SSMA Inversions", true, 0 },
        { 2, "ml0ArpPreset", "SSMA Arp Preset", false, 0 },
        { 3, "ml0ArpMode0", "SSMA Arp Mode 1", false, 4 },
        { 4, "ml0ArpAlgo0", "SSMA Arp Algorithm 1", false, 12 },
        { 7, "ml0ArpGate0", "SSMA Arp Gate 1", false, 75 },
        { 9, "ml0ArpAlgo1", "SSMA Arp Algorithm 2", false, 9 },
        { 28, "ml0ArpMode5", "SSMA Arp Mode 6", false, 6 },
        { 29, "ml0ArpAlgo5", "SSMA Arp Algorithm 6", false, 0 },
        { 33, "ml0VelAlgo", "SSMA Velocity Algorithm", true, 0 },
        { 34, "ml0VelPeak", "SSMA Velocity Peak", true, 103 },
        { 36, "mlOutputOctave0", "SSMA Output Octave", true, 6 },
        { 38, "mlHoldActive0", "SSMA Hold Active", true, 0 },
        { 39, "mlSequencerOn", "SSMA Step Sequencer On", false, 0 },
        { 40, "mlPattern", "SSMA Step Sequencer Pattern", false, 0 },
        { 41, "mlPatternSustain0", "SSMA Step Sequencer Sustain 1", false, 0 },
        { 45, "mlPatternGate0", "SSMA Step Sequencer Gate 1", false, 50 },
        { 48, "mlPatternGate3", "SSMA Step Sequencer Gate 4", false, 50 },
        { 52, "mlPatternSwing3", "SSMA Step Sequencer Swing 4", false, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameters[first + c.offset]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->paramID, c.id);
        EXPECT_EQ (p->getName (64), c.name);
        EXPECT_EQ (p->isAutomatable(), c.automatable);
        // getDefaultValue is scaled to 0 to 1, so it is converted back before it is compared with
        // the table.
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), c.defaultValue);
    }
}

TEST_F (MelodyFixture, MelodyModesMapTheWhiteKeys)
{
    struct Case { int mode; int key; const char* scale; std::vector<int> chord; int input; int expected; };
    const std::vector<int> dMinor { 50, 52, 53, 55, 57, 59, 60, 64, 67, 71 };
    const std::vector<int> gMajor { 55, 57, 59, 60, 62, 64, 65, 69, 72, 76 };
    // In "Chord Tones" the results are entries of the chord list raised by 24: C takes entry 0 (50
    // to 74), G entry 1 (52 to 76) and D entry 2 (53 to 77). In "Relative Scale" the white keys
    // count up D major, so F, the fourth, gives G at 79.
    const Case cases[] = {
        // "Relative Scale": the scale upwards from its tonic on C.
        { 2, 2, "Major", dMinor, 72, 74 }, { 2, 2, "Major", dMinor, 74, 76 }, { 2, 2, "Major", dMinor, 76, 78 },
        { 2, 2, "Major", dMinor, 77, 79 }, { 2, 2, "Major", dMinor, 83, 85 },
        // "Absolute Scale": each letter gets the scale's tone of that letter.
        { 3, 2, "Major", dMinor, 72, 73 }, { 3, 2, "Major", dMinor, 74, 74 }, { 3, 2, "Major", dMinor, 77, 78 },
        // "Chord Tones": C the root two octaves up, G the second.
        { 0, 0, "Major", dMinor, 72, 74 }, { 0, 0, "Major", dMinor, 79, 76 }, { 0, 0, "Major", dMinor, 74, 77 },
        // "Dynamic Scale": the scale from the chord root's degree on C.
        { 1, 0, "Major", gMajor, 72, 79 }, { 1, 0, "Major", gMajor, 74, 81 },
        // "Chromatic Scale": every key its own note.
        { 4, 2, "Major", dMinor, 61, 61 }, { 4, 2, "Major", dMinor, 72, 72 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("mode " + std::to_string (c.mode) + " input " + std::to_string (c.input));
        // Key, scale, mode and chord are all set again for each case, since the model and chord
        // state keep what the case before left there.
        setKeyAndScale (c.key, c.scale);
        set (ParameterIds::mapping(), (float) c.mode);
        juce::Array<int> chord;
        for (auto n : c.chord)
            chord.add (n);
        chordState->setChord (chord, 4);
        // The input note is split into white key index, octave and key within the octave: 77
        // becomes 3, 6 and 5.
        EXPECT_EQ (lock.mapInputNote (getWhiteKeyIndex (c.input % 12), c.input / 12, c.input % 12), c.expected);
    }
}

TEST_F (MelodyFixture, ChordTonesFollowTheChordOctaveOnce)
{
    set (ParameterIds::mapping(), 0);
    // Root 62 in octave 5 must give 74, the same as root 50 in octave 4 gives in the mode test.
    // Adding the usual 24 to 62 would give 86, counting the chord's octave twice.
    chordState->setChord ({ 62, 64, 65, 67, 69, 71, 72, 76, 79, 83 }, 5); // D minor built an octave higher
    // The note an octave higher comes from the chord's notes; the output adds
    // the octave's shift only for the other modes.
    EXPECT_EQ (lock.mapInputNote (0, 6, 0), 74);
}

TEST_F (MelodyFixture, InversionsKeepChordTonesWithinTheKeysOctave)
{
    setKeyAndScale (0, "Major");
    set (ParameterIds::mapping(), 0);
    set (ParameterIds::mlInversions (0), 1);
    // A chord on G shows the difference: raised by 24 as without inversions, its 62 would land on
    // 86, outside the octave of 72 to 83 that the keys belong to.
    chordState->setChord ({ 55, 57, 59, 60, 62, 64, 65, 69, 72, 76 }, 4);
    for (int w = 0; w < 7; ++w)
    {
        const int whiteKeys[] = { 0, 2, 4, 5, 7, 9, 11 };
        const auto n = lock.mapInputNote (w, 6, whiteKeys[w]);
        SCOPED_TRACE (w);
        EXPECT_GE (n, 72);
        EXPECT_LT (n, 84);
    }
}

TEST_F (MelodyFixture, WhiteKeysPlayDirectNotesOneWindowLate)
{
    // Default program, C major chord: "Dynamic Scale" maps 72 to C, one octave up by the output octave.
    const auto out = play ({ { 100, on (72) }, { 3000, off (72) } }, 8);
    // mapInputNote leaves the output octave out, so its 12 semitones are added here.
    const auto expectedNote = lock.mapInputNote (0, 6, 0) + 12;
    EXPECT_EQ (out, (std::vector<std::string> { noteOnText (100 + window, expectedNote), noteOffText (3000 + window, expectedNote) }));
}

TEST_F (MelodyFixture, AWindowLongerThanTheRestOfTheBlockCarriesIntoTheNext)
{
    // 500 + 517 = 1017, which is offset 505 of the second block.
    const auto out = play ({ { 500, on (72) } }, 3);
    ASSERT_EQ (out.size(), 1u);
    EXPECT_EQ (out[0].substr (0, 4), std::to_string (500 + window));
}

TEST_F (MelodyFixture, MuteSilencesNewKeysButEndsSoundingOnes)
{
    auto out = play ({ { 10, on (72) } }, 3);
    ASSERT_EQ (out.size(), 1u);
    set (ParameterIds::mlMute (0), 1);
    // The key struck under mute must give neither a note-on nor a note-off, so the single line
    // expected is the end of 72, which was already sounding when mute went on.
    out = play ({ { now + 10, on (74) }, { now + 20, off (72) }, { now + 30, off (74) } }, 3);
    ASSERT_EQ (out.size(), 1u);
    EXPECT_NE (out[0].find (" 80"), std::string::npos) << out[0];
}

TEST_F (MelodyFixture, TheSameKeyOnASecondChannelEndsTheFirstOutput)
{
    const auto out = play ({ { 10, on (72, 1) }, { 1000, on (72, 2) }, { 2000, off (72, 1) }, { 2100, off (72, 2) } }, 8);
    int ons = 0, offs = 0;
    // Data bytes stay below 80 hex, so " 90" can only match a status byte. A note-on for channel 2
    // would read "91" and count as an off, so the expected totals also need both keys to come out
    // on channel 1.
    for (const auto& line : out)
        (line.find (" 90") != std::string::npos ? ons : offs)++;
    EXPECT_EQ (ons, 2);
    EXPECT_EQ (offs, 2) << "every note-on is ended";
}

TEST_F (MelodyFixture, BlackKeysArpeggiateTheChordWithTheirPreset)
{
    // C#: preset 0, "Linear Up" at an eighth note (12000 samples), four-note chord.
    choosePresetWithKey (61);
    // 100 blocks are 51200 samples, enough for the steps at 0, 12000, 24000 and 36000.
    const auto out = play ({ { 0, on (61) } }, 100);
    std::vector<int> notes;
    // The note is the two hex digits that start five characters from the end: "48" in "517 90 48
    // 64".
    for (const auto& line : out)
        if (line.find (" 90") != std::string::npos)
            notes.push_back (std::stoi (line.substr (line.size() - 5, 2), nullptr, 16));
    ASSERT_GE (notes.size(), 4u);
    EXPECT_LT (notes[0], notes[1]);
    EXPECT_LT (notes[1], notes[2]);
    EXPECT_LT (notes[2], notes[3]);
    EXPECT_EQ (out.front().substr (0, 3), std::to_string (window));
}

/** Which output notes are left sounding after a run. */
static int countHanging (const std::vector<std::string>& lines)
{
    // Keyed by the note's hex digits, for channel 1 only, as the status must be exactly 90 or 80.
    // One note-off clears the note however many note-ons came before it, and a note-on with
    // velocity 00 counts as an off.
    std::map<std::string, int> sounding;
    for (const auto& line : lines)
    {
        const auto bytes = line.substr (line.find (' ') + 1);
        const auto note = bytes.substr (3, 2);
        if (bytes.rfind ("90", 0) == 0 && bytes.substr (6, 2) != "00")
            ++sounding[note];
        else if (bytes.rfind ("80", 0) == 0 || bytes.rfind ("90", 0) == 0)
            sounding[note] = 0;
    }
    int hanging = 0;
    // Counts distinct notes still sounding, not the note-ons behind them.
    for (const auto& [note, count] : sounding)
        hanging += count > 0 ? 1 : 0;
    return hanging;
}

TEST_F (MelodyFixture, ArpeggioNoteEndsWhenThePresetOrModeChangesWhileHeld)
{
    for (int variant = 0; variant < 2; ++variant)
    {
        SCOPED_TRACE (variant);
        // The second pass runs on the same fixture, so the algorithm and mode changed in the first
        // are put back before the key is struck.
        set (ParameterIds::mlArpAlgo (0, 0), 12);
        set (ParameterIds::mapping(), 1);
        choosePresetWithKey (61);

        // Ten blocks are 5120 samples, less than one 12000-sample step, so the change below comes
        // early in the arpeggio with the key still down.
        auto out = play ({ { now + 0, on (61) } }, 10);
        if (variant == 0)
            set (ParameterIds::mlArpAlgo (0, 0), 0);
        else
            set (ParameterIds::mapping(), 4);
        // The key-up arrives after the change, so the lock has to end the note it started, not the
        // one the new settings would give.
        auto rest = play ({ { now + 5, off (61) } }, 60);
        out.insert (out.end(), rest.begin(), rest.end());
        EXPECT_EQ (countHanging (out), 0);
    }
}

TEST_F (MelodyFixture, ChromaticModeNeverArpeggiates)
{
    set (ParameterIds::mapping(), 4);
    choosePresetWithKey (61);
    // The key is down for 30000 samples, two and a half eighth-note steps. An arpeggio would
    // strike again in that time, so exactly two lines mean one plain note.
    const auto out = play ({ { 0, on (61) }, { 30000, off (61) } }, 70);
    ASSERT_EQ (out.size(), 2u);
    EXPECT_EQ (out[0], noteOnText (window, 61 + 12));
}

TEST_F (MelodyFixture, KeyLabels)
{
    setKeyAndScale (0, "Major");
    chordState->setChord ({ 48, 50, 52, 53, 55, 57, 59, 62, 65, 69 }, 4);

    set (ParameterIds::mapping(), 2);
    juce::StringArray labels;
    // One label per key of the octave, C first. White keys show their note, with a tab and "Root"
    // added on the chord's root; the black keys 1, 3, 6, 8 and 10 show the algorithm names of
    // presets 0 to 4.
    lock.computeKeyLabels (labels);
    ASSERT_EQ (labels.size(), 12);
    EXPECT_EQ (labels[0], "C\tRoot");
    EXPECT_EQ (labels[2], "D");
    EXPECT_EQ (labels[1], "Linear Up");
    EXPECT_EQ (labels[3], "Stutter Up");
    EXPECT_EQ (labels[6], "Zigzag Up");
    EXPECT_EQ (labels[8], "Diverge Up");
    EXPECT_EQ (labels[10], "Converge Up");

    set (ParameterIds::mapping(), 4);
    lock.computeKeyLabels (labels);
    int roots = 0;
    for (int k = 0; k < 12; ++k)
        roots += labels[k].endsWith ("\tRoot") ? 1 : 0;
    EXPECT_EQ (roots, 1);
    EXPECT_TRUE (labels[0].startsWith ("C"));
    EXPECT_FALSE (labels[1].contains ("Up"));

    // Without a chord there is no root, so no key may carry the mark, even in the chromatic mode
    // still selected here.
    chordState->setChord ({}, 4);
    lock.computeKeyLabels (labels);
    for (const auto& label : labels)
        EXPECT_FALSE (label.contains ("Root"));
}

TEST_F (MelodyFixture, ArpAlgorithmChangesReachTheListenersOnceAsTwelveLabels)
{
    struct Recorder : MelodyLock::Listener
    {
        void keyLabelsChanged (MelodyLock*, int, const juce::StringArray& l) override { ++calls; labels = l; }
        void melodyNoteOn (MelodyLock*, int) override {}
        void melodyNoteOff (MelodyLock*, int) override {}
        int calls = 0;
        juce::StringArray labels;
    } recorder;
    lock.addListener (&recorder);

    // Both changes are made before messages are pumped, so they have to arrive as one call. Its
    // labels must show the later change too: algorithm 0 of preset 0 appears as "Off" on key 1.
    set (ParameterIds::mlArpAlgo (0, 3), 1);
    set (ParameterIds::mlArpAlgo (0, 0), 0);
    ASSERT_TRUE (testing_support::pumpMessagesUntil ([&] { return recorder.calls > 0; }, 5000));
    ASSERT_TRUE (testing_support::pumpClockPasses (12)); // a second call would have come by now
    EXPECT_EQ (recorder.calls, 1);
    EXPECT_EQ (recorder.labels.size(), 12);
    EXPECT_EQ (recorder.labels[1], "Off");
    // The recorder is local to this test while the lock belongs to the fixture and outlives it, so
    // it must be taken off the list before it goes out of scope.
    lock.removeListener (&recorder);
}

TEST_F (MelodyFixture, DenseMelodyAllocatesNothing)
{
    midi.ensureSize (64 * 1024); // as the processor reserves its streams: the stages trade buffers
    play ({ { 0, on (72) }, { 10, off (72) } }, 4); // warm up
    std::vector<std::pair<juce::int64, juce::MidiMessage>> input;
    juce::Random random (7);
    // A new key every 97 samples, about five per block, each released 50 to 2049 samples later, so
    // many notes overlap. The list is built before anything is counted, and the fixed seed repeats
    // the same run.
    for (juce::int64 t = now; t < now + 200 * blockSize; t += 97)
    {
        const auto note = 60 + random.nextInt (36);
        input.push_back ({ t, on (note) });
        input.push_back ({ t + 50 + random.nextInt (2000), off (note) });
        if (random.nextInt (10) == 0)
            input.push_back ({ t + 3, juce::MidiMessage::aftertouchChange (1, note, 40) });
    }

    for (int b = 0; b < 200; ++b, now += blockSize)
    {
        midi.clear();
        for (const auto& [sample, message] : input)
            if (sample >= now && sample < now + blockSize)
                lock.addInputEvent (message, (int) (sample - now));
        // Alternates every 40 blocks between a black key's preset, at blocks 0, 80 and 160, and a
        // white key's, at 40 and 120.
        if (b % 40 == 0)
            choosePresetWithKey (b % 80 == 0 ? 61 : 72);

        // Created after the events are queued and the preset is chosen, so only what runBlock
        // allocates is counted.
        const testing_support::ScopedAllocationGuard counter;
        lock.runBlock (positionAt (now), midi, blockSize, window, true);
        ASSERT_EQ (counter.getCount(), 0u) << "block " << b;
    }
}

TEST_F (MelodyFixture, RandomPlayingLeavesNoNoteSounding)
{
    struct Setting { juce::Identifier id; float low, high; };
    const Setting settings[] = {
        { ParameterIds::mapping(), 0, 4 },           { ParameterIds::mlArpAlgo (0, 0), 0, 13 },
        { ParameterIds::mlArpAlgo (0, 5), 0, 13 },   { ParameterIds::mlArpMode (0, 5), 0, 12 },
        { ParameterIds::mlArpOctave (0, 5), 0, 2 },  { ParameterIds::mlArpChord (0, 5), 0, 5 },
        { ParameterIds::mlArpGate (0, 5), 1, 100 },  { ParameterIds::mlMute (0), 0, 1 },
        { ParameterIds::holdActive (1, 0), 0, 1 },   { ParameterIds::sequencerOn (1), 0, 1 },
        { ParameterIds::mlStackMode (0), 0, 3 },     { ParameterIds::outputOctave (1, 0), 0, 10 },
        { ParameterIds::mlInversions (0), 0, 1 },    { ParameterIds::mlVelAlgo (0), 0, 13 },
    };
    const juce::Array<int> chordList[] = { { 48, 50, 52, 53, 55, 57, 59, 62, 65, 69 },
                                        { 55, 57, 59, 60, 62, 64, 65, 69, 72, 76 },
                                        { 45, 47, 48, 50, 52, 53, 55, 59, 62, 65 } };

    // Seeds share one fixture, so the later ones start with the parameters and chord the one
    // before left behind. Each seed's output is checked separately.
    for (const auto seed : { 11, 12, 13 })
    {
        SCOPED_TRACE (seed);
        juce::Random random (seed);
        std::vector<std::string> out;
        // One bit per input channel for each note: 2 for channel 1 and 4 for channel 2.
        std::array<juce::uint16, 128> held {};

        for (int b = 0; b < 600; ++b)
        {
            std::vector<std::pair<juce::int64, juce::MidiMessage>> input;
            for (int e = random.nextInt (4); --e >= 0;)
            {
                const auto note = random.nextInt ({ 60, 96 });
                const auto channel = 1 + random.nextInt (2);
                const auto bit = (juce::uint16) (1 << channel);
                // The bit before the flip decides the message: a key that is down gets a note-off,
                // one that is up a note-on. Input is therefore always paired, and a note left
                // sounding comes from the lock.
                input.push_back ({ now + random.nextInt (blockSize), (held[(size_t) note] & bit) != 0 ? off (note, channel) : on (note, channel) });
                held[(size_t) note] ^= bit;
            }
            if (random.nextInt (5) == 0)
            {
                const auto& s = settings[(size_t) random.nextInt ((int) std::size (settings))];
                // Draws any value in the range, so numbered settings also receive fractions such
                // as 2.7.
                set (s.id, s.low + random.nextFloat() * (s.high - s.low));
            }
            if (random.nextInt (20) == 0)
                chordState->setChord (chordList[random.nextInt (3)], 3 + random.nextInt (3));
            if (random.nextInt (15) == 0)
                choosePresetWithKey (random.nextInt ({ 60, 72 }));

            // About one block in ten runs with the transport stopped, while the sample position
            // still moves on.
            const auto lines = play (input, 1, random.nextInt (10) != 0);
            out.insert (out.end(), lines.begin(), lines.end());
        }

        // Every key up, hold off, then long enough for every gate and step.
        std::vector<std::pair<juce::int64, juce::MidiMessage>> release;
        for (int n = 0; n < 128; ++n)
            for (int channel = 1; channel <= 2; ++channel)
                if ((held[(size_t) n] & (1 << channel)) != 0)
                    release.push_back ({ now, off (n, channel) });
        // Hold goes off before the keys are released, since a held key could otherwise go on
        // sounding through the run below. Its 400 blocks are 204800 samples, about eight and a
        // half beats.
        set (ParameterIds::holdActive (1, 0), 0);
        const auto lines = play (release, 400);
        out.insert (out.end(), lines.begin(), lines.end());

        EXPECT_EQ (countHanging (out), 0);
    }
}



TEST_F (MelodyFixture, ArpeggioUnderTheStepSequencerEndsWhenTheSequencerGoesOff)
{
    set (ParameterIds::sequencerOn (1), 1);
    choosePresetWithKey (61);
    // The key is still down when the sequencer goes off below, and its release comes five samples
    // into the next run, so the arpeggio has to survive the switch and still end.
    auto out = play ({ { 0, on (61) } }, 40);
    set (ParameterIds::sequencerOn (1), 0);
    const auto rest = play ({ { now + 5, off (61) } }, 60);
    out.insert (out.end(), rest.begin(), rest.end());
    EXPECT_EQ (countHanging (out), 0);
}


TEST_F (MelodyFixture, SustainedStepsOverRestsLeaveNothingSounding)
{
    // Pattern A with steps 0 and 4 only: each strike rings over the rests.
    auto patternA = host.model.getMlPatterns().getChildWithProperty (StateIds::num(), 0);
    // A ValueTree is a handle to shared data, so writing to this local one changes the model's own
    // pattern. No undo manager is passed.
    for (int s = 0; s < 16; ++s)
        patternA.getChildWithProperty (StateIds::num(), s).setProperty (StateIds::isOn(), s == 0 || s == 4, nullptr);
    set (ParameterIds::sequencerOn (1), 1);
    set (ParameterIds::patternSustain (1, 0), 1);
    choosePresetWithKey (72); // a white key plays direct notes

    // The key is held for 192000 samples, eight beats, and the run of 256000 goes on well past its
    // release, so the last sustained strike has time to end.
    const auto out = play ({ { 100, on (72) }, { 100 + 4 * 48000, off (72) } }, 500);
    // Requiring at least four strikes keeps the check below from passing on silence.
    EXPECT_GE (std::count_if (out.begin(), out.end(), [] (const std::string& l) { return l.find (" 90") != std::string::npos; }), 4);
    EXPECT_EQ (countHanging (out), 0);
}
