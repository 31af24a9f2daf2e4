/*
 * Plays MIDI blocks through a ChordGenerator and checks what comes out: the notes left in the
 * buffer, the key labels, the shared chord and the calls to listeners. A test sets parameters by
 * id, presses keys through the rig, then reads the buffer or the chord state. A press changes the
 * chord state within its block, but listeners hear of it only once messages are pumped. A rig
 * keeps its parameters and held keys from block to block, so tests release keys or restore values
 * where cases must not mix. The last test runs a whole processor instead.
 */
#include "core/QuorvaneAudioProcessor.h"
#include "core/ChordGenerator.h"
#include "core/StaticCgChordState.h"
#include "engine/theory/ChordGroupTable.h"
#include "engine/theory/ChordProgressionTable.h"
#include "engine/theory/ScaleTable.h"
#include "tests/core/ModelFixture.h"
#include "tests/support/MessagePump.h"
#include "tests/support/AllocationCounter.h"

#include <optional>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
using testing_support::ModelHost;

/** One model with one generator, as a processor builds them, and a way to
    play blocks through the generator's stages. */
struct GeneratorRig
{
    // The generator adds its own parameters to the model as it is built, so the defaults are
    // loaded after it; loaded earlier, they would not reach those parameters. At 120 bpm and 48000
    // Hz a quarter note lasts 24000 samples.
    GeneratorRig()
    {
        timing.bpm = 120.0;
        timing.sampleRate = 48000.0;
        generator = std::make_unique<ChordGenerator> (host.model, &timing, &chordState, 0);
        host.loadDefaults (true);
        position.resetToDefault();
        position.bpm = 120.0;
    }

    void set (const juce::Identifier& id, float plainValue) { host.model.setParameterValue (plainValue, id); }

    float value (const juce::Identifier& id) const { return host.value (id); }

    /** Note numbers of the note-ons one block of `input` gives. */
    std::vector<int> notesOn (juce::MidiBuffer input, int numSamples = 512)
    {
        // The block rewrites the buffer in place: keys go in and chord notes come out. `input` is
        // a copy, so the caller's buffer keeps its keys.
        generator->runBlock (position, input, numSamples);
        last = input;
        std::vector<int> notes;
        for (const auto metadata : input)
            if (metadata.getMessage().isNoteOn())
                notes.push_back (metadata.getMessage().getNoteNumber());
        return notes;
    }

    // Presses and releases one key in two separate blocks and returns only the note-ons of the
    // first. A chord tone that came later than 512 samples would be missing from the result.
    std::vector<int> trigger (int note)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        const auto notes = notesOn (midi);
        release (note);
        return notes;
    }

    void release (int note)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
        generator->runBlock (position, midi, 512);
        last = midi;
    }

    // The generator is handed the model, the timing and the chord state, so they are declared
    // before it: members are destroyed in reverse order, and the generator has to go first.
    ModelHost host;
    PlaybackTiming timing;
    StaticCgChordState chordState;
    std::unique_ptr<ChordGenerator> generator;
    juce::AudioPlayHead::CurrentPositionInfo position;
    juce::MidiBuffer last;
};

// The four parent scales of the 28 modal scales, written out here rather
// than read from the table under test.
std::vector<int> independentScaleRow (int scale)
{
    static const int parents[4][7] = {
        { 0, 2, 4, 5, 7, 9, 11 }, { 0, 2, 3, 5, 7, 8, 11 }, { 0, 2, 3, 5, 7, 9, 11 }, { 0, 2, 4, 5, 7, 8, 11 },
    };
    // Scales past the modal ones have no parent here, so their row comes from the table itself;
    // for them the test checks only what the generator does with it.
    if (scale >= numModalScales)
    {
        const auto& row = getScaleIntervals (scale);
        return { row.begin(), row.end() };
    }
    const auto* parent = parents[scale / 7];
    const auto mode = scale % 7;
    std::vector<int> row;
    // Starts the parent at the mode's note and measures each step from there. Scale 5 is parent 0,
    // mode 5: the notes 9, 11, 0, 2, 4, 5, 7 less 9 give 0, 2, 3, 5, 7, 8, 10, the minor scale.
    // The added 12 is needed where the parent wraps, since % keeps a negative sign in C++.
    for (int i = 0; i < 7; ++i)
        row.push_back ((parent[(mode + i) % 7] - parent[mode] + 12) % 12);
    return row;
}

// Notes what the generator announces so that a test can compare order and count. The containers
// have no lock, so callbacks and test must share a thread. Key events come while messages are
// pumped, whereas a changed key mapping is counted within the call that makes it.
class TestListener : public ChordGenerator::Listener
{
public:
    void currentChordKeyChanged (ChordGenerator*, int key) override { chordKeys.push_back (key); }
    void triggerNoteOn (ChordGenerator*, int note) override { events.push_back ("on " + std::to_string (note)); }
    void triggerNoteOff (ChordGenerator*, int note) override { events.push_back ("off " + std::to_string (note)); }
    void chordNamesChanged (ChordGenerator*, int, const juce::StringArray& names) override { labels.push_back (names); }
    void keyMappingChanged (ChordGenerator*, int, int) override { ++mappingCalls; }

    std::vector<int> chordKeys;
    std::vector<std::string> events;
    std::vector<juce::StringArray> labels;
    int mappingCalls = 0;
};
} // namespace

// Hosts may address a parameter by its place in the list, so the generator's parameters have to
// begin exactly where the model's own end.
TEST (ChordGenerator, CreatesItsParametersRightAfterTheModel)
{
    GeneratorRig rig;
    const auto& parameters = rig.host.getParameters();
    auto* first = dynamic_cast<juce::RangedAudioParameter*> (parameters[DataModel::numModelParameters]);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getName (64), "CG Mute");
    EXPECT_EQ (first->paramID, "sc0cg0Mute");

    int types = 0, accidentals = 0, octaves = 0, actives = 0;
    for (auto* p : parameters)
    {
        const auto name = p->getName (64);
        // A bool adds 1 or 0. Chord types exist for all 12 keys, the step parameters for 7 white
        // keys with 10 tones each, hence 70.
        types += name.startsWith ("CG Chord Type ");
        accidentals += name.startsWith ("CG Chord Note Accidental ");
        octaves += name.startsWith ("CG Chord Note Octave ");
        actives += name.startsWith ("CG Chord Note Active ");
    }
    EXPECT_EQ (types, 12);
    EXPECT_EQ (accidentals, 70);
    EXPECT_EQ (octaves, 70);
    EXPECT_EQ (actives, 70);

    auto* strum = rig.host.model.state.getParameter ("cg0StrumMode");
    ASSERT_NE (strum, nullptr);
    EXPECT_TRUE (strum->isAutomatable());
    EXPECT_FALSE (rig.host.model.state.getParameter ("cgSequencerOn")->isAutomatable());
    EXPECT_FLOAT_EQ (rig.value ("cg0StrumDuration"), 4.0f);
    EXPECT_FLOAT_EQ (rig.value ("cgOutputOctave0"), 5.0f);
    EXPECT_FLOAT_EQ (rig.value ("cg0Chord1Step7Active"), 1.0f);
    EXPECT_FLOAT_EQ (rig.value ("cg0Chord1Step9Active"), 0.0f);
    // The argument counts keys from 0 while the id counts from 1.
    EXPECT_EQ (rig.generator->getChordTypeId (11).toString(), "cg0Chord12Type");
}

TEST (ChordGenerator, EveryWhiteKeyPlaysTheSeventhChordOfItsDegreeInEveryScaleAndKey)
{
    GeneratorRig rig;
    constexpr int whites[] = { 0, 2, 4, 5, 7, 9, 11 };

    for (int scale = 0; scale < numScales; ++scale)
    {
        rig.set (ParameterIds::scale (0), (float) scale);
        const auto row = independentScaleRow (scale);

        for (int key = 0; key < 12; ++key)
        {
            rig.set (ParameterIds::key (0), (float) key);
            for (int degree = 0; degree < 7; ++degree)
            {
                const auto& accidentals = getStepAccidentals (scale, degree);
                std::vector<int> expected;
                // Thirds stacked on the degree: root, 3rd, 5th and 7th. The same number serves as
                // the slot in the accidentals row, which works up to the 7th only; the 11th, ten
                // steps up, has slot 8.
                for (const auto step : { 0, 2, 4, 6 })
                {
                    const auto s = degree + step;
                    const auto slot = step;
                    // Steps past the seventh note wrap into the next octave. For degree 5 in C
                    // major, step 4 gives s = 9, so row[2] = 4 plus 60 and 12 is 76, the E above
                    // the root A at 69.
                    const auto note = key + 60 + row[(size_t) (s % 7)] + 12 * (s / 7);
                    expected.push_back (applyAccidentalCode (note, (int) accidentals[slot]));
                }
                ASSERT_EQ (rig.trigger (48 + whites[degree]), expected)
                    << "scale " << scale << " key " << key << " degree " << degree;
            }
        }
    }
}

TEST (ChordGenerator, KeyMappingMovesAKeyToAnotherDegree)
{
    GeneratorRig rig;
    rig.set (ParameterIds::scale (0), 0.0f);
    TestListener listener;
    rig.generator->addListener (&listener);

    EXPECT_TRUE (rig.generator->setKeyMapping (0, 7));   // C plays the chord of G
    // Setting the mapping a key already has returns false and calls no listener, so the count
    // stays at 1.
    EXPECT_FALSE (rig.generator->setKeyMapping (0, 7));
    EXPECT_EQ (listener.mappingCalls, 1);
    EXPECT_EQ (rig.trigger (48), (std::vector<int> { 67, 71, 74, 77 }));
    EXPECT_EQ (rig.trigger (50), (std::vector<int> { 62, 65, 69, 72 }));
    // The listener is declared after the rig and dies before it; left registered, the generator
    // would hold a pointer to a dead object.
    rig.generator->removeListener (&listener);
}

TEST (ChordGenerator, AProgressionMappedOntoTheWhiteKeysPlaysItsDegrees)
{
    GeneratorRig rig;
    rig.set (ParameterIds::scale (0), 0.0f);
    const auto& progression = getChordProgression (5);
    ASSERT_EQ (progression.size(), 4);

    constexpr int whites[] = { 0, 2, 4, 5, 7, 9, 11 };
    // A progression lists degrees from 0, and whites turns them into the pitch classes a mapping
    // takes. With four entries for seven keys, the fifth white key starts over at the first entry.
    for (int i = 0; i < 7; ++i)
        rig.generator->setKeyMapping (whites[i], whites[progression[i % 4]]);

    for (int i = 0; i < 7; ++i)
    {
        const auto degree = progression[i % 4];
        EXPECT_EQ (rig.trigger (48 + whites[i]).front(), 60 + whites[degree]) << "white key " << i;
    }
}

TEST (ChordGenerator, AccidentalsActiveStepsAndOctaveCodesShapeTheChord)
{
    GeneratorRig rig;
    rig.set (ParameterIds::scale (0), 0.0f); // C Major: 60 64 67 71 on C

    struct Case
    {
        const char* id;
        float value;
        std::vector<int> expected;
    };
    // The codes are not signed offsets. Accidentals 1 and 2 raise a tone by one and two semitones,
    // 3 and 4 lower it by one and two. Octave code 2 is one octave up and 3 is two down, so the
    // 5th goes from 67 to 43.
    const Case cases[] = {
        { "cg0Chord1Step3Accidental", 3, { 60, 63, 67, 71 } },    // flat third
        { "cg0Chord1Step5Accidental", 1, { 60, 64, 68, 71 } },    // sharp fifth
        { "cg0Chord1Step7Accidental", 4, { 60, 64, 67, 69 } },    // double flat seventh
        { "cg0Chord1Step1Octave", 2, { 64, 67, 71, 72 } },        // root an octave up
        { "cg0Chord1Step5Octave", 3, { 43, 60, 64, 71 } },        // fifth two down
        { "cg0Chord1Step7Active", 0, { 60, 64, 67 } },
        { "cg0Chord1Step9Active", 1, { 60, 64, 67, 71, 74 } },
    };

    for (const auto& c : cases)
    {
        const auto before = rig.value (c.id);
        rig.set (c.id, c.value);
        auto notes = rig.trigger (48);
        std::sort (notes.begin(), notes.end());
        EXPECT_EQ (notes, c.expected) << c.id;
        // The old value goes back so that each case starts from the untouched chord.
        rig.set (c.id, before);
    }

    // Folded onto one note, two tones sound once.
    rig.set ("cg0Chord1Step3Octave", 2);     // the 3rd, 64, up to 76
    rig.set ("cg0Chord1Step9Active", 1);
    rig.set ("cg0Chord1Step9Accidental", 2); // the 9th, 74, up to 76
    const auto folded = rig.trigger (48);
    EXPECT_EQ (std::count (folded.begin(), folded.end(), 76), 1);
}

TEST (ChordGenerator, MutedTriggersStillNotifyAndSelectButSoundNothing)
{
    GeneratorRig rig;
    TestListener listener;
    rig.generator->addListener (&listener);
    rig.set ("sc0cg0Mute", 1.0f);
    rig.set (ParameterIds::scale (0), 0.0f);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 50, (juce::uint8) 100), 100);
    midi.addEvent (juce::MidiMessage::noteOff (1, 48), 200);
    EXPECT_TRUE (rig.notesOn (midi).empty());
    EXPECT_TRUE (listener.events.empty()); // the keys reach listeners on the message thread
    testing_support::pumpMessagesUntil ([&] { return listener.events.size() >= 4; }, 5000);
    // Pressing 50 first lets go of 48, which gives the first "off 48"; the second is the real key
    // release at sample 200. Key 50 is still down when the block ends, so no "off 50" follows.
    EXPECT_EQ (listener.events, (std::vector<std::string> { "on 48", "off 48", "on 50", "off 48" }));
    // The chord key is the pitch class of the last press, 50 % 12 = 2, and the late release of 48
    // does not take it back. The stored chord lies in the pressed key's octave, at 50, not at the
    // 62 it would sound.
    EXPECT_EQ (rig.chordState.getRequestedChordKey(), 2);
    EXPECT_EQ (rig.chordState.getChordNotes()[0], 50);
    rig.generator->removeListener (&listener);
}

TEST (ChordGenerator, RepeatRetriggersTheChordEveryEighthWithItsGate)
{
    GeneratorRig rig;
    rig.set ("cg0RepeatRate", 5.0f); // an eighth note: 12000 samples at 120 bpm
    rig.set ("cg0RepeatGate", 75.0f);

    std::vector<std::pair<int, bool>> roots; // (absolute sample, on)
    for (int block = 0; block < 100; ++block)
    {
        juce::MidiBuffer midi;
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 0);
        rig.generator->runBlock (rig.position, midi, 480);
        for (const auto metadata : midi)
            if (const auto m = metadata.getMessage(); m.isNoteOnOrOff() && m.getNoteNumber() == 60)
                roots.emplace_back (block * 480 + metadata.samplePosition, m.isNoteOn());
    }

    // The key is never released. A gate of 75 percent closes after 9000 of the 12000 samples. The
    // first off falls at 360 in block 18 (18 * 480 = 8640), inside a block and not at its edge.
    // The 100 blocks end at sample 48000, just before a fifth repeat.
    const std::vector<std::pair<int, bool>> expected { { 0, true }, { 9000, false }, { 12000, true }, { 21000, false },
                                                       { 24000, true }, { 33000, false }, { 36000, true }, { 45000, false } };
    EXPECT_EQ (roots, expected);
}

TEST (ChordGenerator, OutputOctaveZeroClampsInsteadOfWrapping)
{
    GeneratorRig rig;
    rig.set ("cgOutputOctave0", 0.0f);
    // An output octave of 0 is five below the default, which puts the whole chord of this low key
    // under note 0. A note of -12 cut to seven bits would come out as 116.
    for (const auto note : rig.trigger (36))
        EXPECT_EQ (note, 0);
}

TEST (ChordGenerator, LabelsNameTheDegreesAndChordsOfTheKey)
{
    GeneratorRig rig;
    rig.set (ParameterIds::scale (0), 0.0f);
    rig.set (ParameterIds::key (0), 0.0f);

    juce::StringArray labels;
    rig.generator->computeChordNames (labels);
    ASSERT_EQ (labels.size(), 12);
    EXPECT_EQ (labels[0], "I\tC maj7");
    EXPECT_TRUE (labels[2].startsWith ("ii\tD "));
    EXPECT_TRUE (labels[4].startsWith ("iii\tE "));
    EXPECT_TRUE (labels[5].startsWith ("IV\tF "));
    EXPECT_TRUE (labels[7].startsWith ("V\tG "));
    EXPECT_TRUE (labels[9].startsWith ("vi\tA "));
    EXPECT_TRUE (labels[11].startsWith ("vii*\tB "));
    // Black-key labels must fit three characters here. With chord groups on, further down, they
    // may take five but must not be empty.
    for (const auto black : { 1, 3, 6, 8, 10 })
        EXPECT_LE (labels[black].length(), 3) << black;

    // A sharpened root still names the root of the scale.
    rig.set ("cg0Chord1Step1Accidental", 1.0f);
    rig.generator->computeChordNames (labels);
    EXPECT_TRUE (labels[0].startsWith ("I\tC ")) << labels[0];

    rig.host.model.blackKeysSelectChordGroups = true;
    rig.generator->computeChordNames (labels);
    for (const auto black : { 1, 3, 6, 8, 10 })
    {
        EXPECT_LE (labels[black].length(), 5) << black;
        EXPECT_TRUE (labels[black].isNotEmpty());
    }

    const auto numerals = rig.generator->getRomanNumeralsForKeys();
    EXPECT_EQ (numerals.joinIntoString (" "), "I I ii ii iii IV IV V V vi vi vii*");
}

TEST (ChordGenerator, TenLabelTriggersWithinOneTickGiveOneComputation)
{
    GeneratorRig rig;
    TestListener listener;
    rig.generator->addListener (&listener);
    // A trigger only asks for an update; the labels are computed once messages are pumped, so ten
    // requests before that merge into one.
    for (int i = 0; i < 10; ++i)
        rig.generator->getLabelUpdater().trigger();
    ASSERT_TRUE (testing_support::pumpMessagesUntil ([&] { return ! listener.labels.empty(); }, 5000));
    ASSERT_TRUE (testing_support::pumpClockPasses (12)); // a second update would have come by now
    EXPECT_EQ (listener.labels.size(), 1u);
    rig.generator->removeListener (&listener);
}

TEST (ChordGenerator, ChordGroupsRewriteTheStepsButNotDuringAProgramLoad)
{
    GeneratorRig rig;
    const auto group = 6;
    rig.generator->applyChordGroup (group);
    EXPECT_EQ (rig.generator->getAppliedChordGroup(), group);
    const auto& steps = getChordGroupSteps (group);
    EXPECT_FLOAT_EQ (rig.value ("cg0Chord1Step9Active"), steps[7]);

    // While the flag is set a group is ignored, so the steps a program brings are not written
    // over. The applied group still reads 6, not 3.
    rig.host.model.loadingProgram = true;
    rig.generator->applyChordGroup (3);
    rig.host.model.loadingProgram = false;
    EXPECT_EQ (rig.generator->getAppliedChordGroup(), group);
}

TEST (ChordGenerator, ChordGroupVoicingsFollowTheDegreeWhenKeysAreOffset)
{
    // Melody mode 3 in D rotates the white keys: C plays D major's seventh degree.
    GeneratorRig rig;
    rig.set (ParameterIds::scale (0), 0.0f);
    rig.set (ParameterIds::key (0), 2.0f);
    rig.set (ParameterIds::mapping(), 3.0f);
    const auto f = rig.host.model.getWhiteKeyOffset();
    ASSERT_NE (f, 0);

    // Looks for a group that voices degree 0 and the offset degree differently. With any other
    // group the test would pass even if the generator took the row of the wrong degree.
    int group = -1;
    for (int g = 0; g < numChordGroups && group < 0; ++g)
        if (getChordGroupOctaves (g, 0) != getChordGroupOctaves (g, f % 7))
            group = g;
    ASSERT_GE (group, 0);

    rig.generator->applyChordGroup (group);
    const auto& octaves = getChordGroupOctaves (group, f % 7);
    const auto c = rig.host.model.getDegreePitchClass (0, false) + 1;
    for (int t = 0; t < 10; ++t)
        EXPECT_FLOAT_EQ (rig.value ("cg0Chord" + juce::String (c) + "Step" + juce::String (ChordToneDegrees[(size_t) t]) + "Octave"),
                         octaves[t])
            << "tone " << t;
}

TEST (ChordGenerator, ChangingAnActiveStepRebuildsTheSharedChordAtOnce)
{
    GeneratorRig rig;
    rig.set (ParameterIds::scale (0), 0.0f);
    rig.generator->selectChord (0, true);
    // Plants a chord unlike the one on C, so the reads below pass only if the step change has
    // rebuilt it. No block has run in this rig, and the rebuild happens within set(), without
    // pumping.
    rig.chordState.setChord ({ 1, 2, 3 }, 2);
    rig.set ("cg0Chord1Step9Active", 1.0f);
    EXPECT_EQ (rig.chordState.getChordNotes()[0], 48);
    EXPECT_EQ (rig.chordState.getChordOctave(), 4);
}

// While blocks run, a step changed in the editor asks for the rebuild: the
// next block builds the chord of the key its notes were triggered with and
// keeps the trigger's request, which the message thread has not delivered yet.
TEST (ChordGenerator, AStepChangedWhileBlocksRunKeepsTheTriggersChordKey)
{
    GeneratorRig rig;
    rig.set (ParameterIds::scale (0), 0.0f);
    juce::MidiBuffer press;
    press.addEvent (juce::MidiMessage::noteOn (1, 52, (juce::uint8) 100), 0);
    rig.notesOn (press); // E, held; its chord key not yet current
    ASSERT_EQ (rig.chordState.getRequestedChordKey(), 4);
    ASSERT_EQ (rig.chordState.getCurrentChordKey(), 0);

    rig.set ("cg0Chord1Step9Active", 1.0f);
    EXPECT_EQ (rig.chordState.getRequestedChordKey(), 4);

    // An empty block is enough: the rebuild does not wait for another key.
    rig.notesOn ({});
    juce::Array<int> notes;
    int octave = 0, key = -1;
    rig.chordState.getChordWithKey (notes, octave, key);
    EXPECT_EQ (key, 4);
    EXPECT_EQ (octave, 4);
    EXPECT_EQ (notes[0], 52); // E in octave 4, not C
    EXPECT_EQ (rig.chordState.getRequestedChordKey(), 4);
}

TEST (ChordGenerator, FindsTheTonesOfAPitchClass)
{
    GeneratorRig rig;
    rig.set (ParameterIds::scale (0), 0.0f);
    rig.generator->selectChord (0, true); // C E G B D F A
    EXPECT_EQ (rig.generator->findChordNotesWithPitchClass (4, false), (juce::Array<int> { 2 }));
    // Results are slots counted from 0: D is the 2nd in slot 1 and the 9th in slot 7. Both are off
    // in the default chord, so tones are found whether or not they sound.
    EXPECT_EQ (rig.generator->findChordNotesWithPitchClass (2, false), (juce::Array<int> { 1, 7 }));
    rig.set ("cg0Chord1Step3Accidental", 3.0f);
    EXPECT_EQ (rig.generator->findChordNotesWithPitchClass (3, true), (juce::Array<int> { 2 }));
    EXPECT_TRUE (ChordGenerator::isChordStepInactive (rig.host.model, 0, 0, 1));
    EXPECT_FALSE (ChordGenerator::isChordStepInactive (rig.host.model, 0, 0, 2));
}

TEST (ChordGenerator, DenseBlocksAllocateNothingAfterWarmUp)
{
    GeneratorRig rig;
    rig.set ("cg0StrumMode", 1.0f);
    rig.set ("cg0RepeatRate", 8.0f);
    rig.set ("cg0StackMode", 3.0f);
    rig.position.isPlaying = true;

    juce::MidiBuffer midi;
    // The generator writes its notes into this same buffer, so room is reserved up front; its
    // growth would otherwise count as an allocation.
    midi.ensureSize (16 * 1024);
    for (int block = 0; block < 80; ++block)
    {
        midi.clear();
        for (int i = 0; i < 16; ++i)
        {
            // Within a block the releases name other keys than the presses: block 0 presses 36,
            // 42, 48 and 54 and releases 39, 45, 51 and 57, so keys stay held across blocks.
            const auto note = 36 + (block * 5 + i * 3) % 24;
            midi.addEvent (i % 2 == 0 ? juce::MidiMessage::noteOn (1, note, (juce::uint8) 90) : juce::MidiMessage::noteOff (1, note), i * 30);
        }
        // The optional makes the guard conditional while its scope stays the loop body. It is set
        // after the input is built, so it covers the generator's work alone.
        std::optional<testing_support::ScopedAllocationGuard> guard;
        if (block >= 20)
            guard.emplace();
        rig.generator->runBlock (rig.position, midi, 512);
    }
}

TEST (ChordGenerator, OffsetWhiteKeysKeepTheirLetterAndTheirOctave)
{
    // Melody mode 3 in D major: each white key plays the degree of its own
    // letter, C the C#, built an octave lower while the degree wraps past B.
    GeneratorRig rig;
    rig.set (ParameterIds::scale (0), 0.0f);
    rig.set (ParameterIds::key (0), 2.0f);
    rig.set (ParameterIds::mapping(), 3.0f);
    ASSERT_EQ (rig.host.model.getWhiteKeyOffset(), 6);

    // C# is degree 6 of D major: 60 + 2 + 11 = 73, an octave lower 61, hence chord octave 3. D is
    // degree 0 and stays at 62, in octave 4.
    EXPECT_EQ (rig.trigger (48), (std::vector<int> { 61, 64, 67, 71 }));
    EXPECT_EQ (rig.chordState.getChordOctave(), 3);
    EXPECT_EQ (rig.trigger (50), (std::vector<int> { 62, 66, 69, 73 }));
    EXPECT_EQ (rig.chordState.getChordOctave(), 4);
}

TEST (ChordGenerator, BlackKeysShiftPresetsThroughTheProcessorAndPlayNothing)
{
    QuorvaneAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 49, (juce::uint8) 100), 10); // C#: scale preset 1
    processor.processBlock (audio, midi);
    EXPECT_TRUE (midi.isEmpty());

    // The preset parameter is written on the message thread, so the value shows only after
    // pumping.
    EXPECT_TRUE (testing_support::pumpMessagesUntil (
        [&] { return juce::roundToInt (processor.getModel().state.getRawParameterValue ("scalePreset")->load()) == 1; }, 5000));
}
