/*
 * Checks the chord shape, chord group and step accidental tables through the chords they produce,
 * with a few rows also pinned code by code. Each row holds one code per tone slot: steps switch a
 * slot on, step accidentals shift its note by semitones and octave codes move it by octaves. Notes
 * start in buildDiatonicChord, pass through alteredChord or soundingNotes where codes apply, and
 * reach getChordSymbol as intervals from intervalsOf. Shapes are verified by symbol and groups by
 * comparison with shapes, so the group test relies on the shape test.
 */
#include "engine/theory/ChordGroupTable.h"

#include "engine/theory/ChordDictionary.h"
#include "engine/theory/ScaleTable.h"
#include "tests/engine/theory/ChordTestHelpers.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <set>

TEST (ChordGroupTable, ShapesPlayTheChordsTheyAreNamedFor)
{
    // Symbols on C and on G of C Major, without step accidentals.
    struct Case { const char* shape; const char* onI; const char* onV; };
    // Rows are in shape index order, because the loop below uses one index for this array and for
    // the shape table.
    const Case cases[] = {
        { "Root", "-", "-" },             { "5th", "5", "5" },
        { "Triad", "maj", "maj" },        { "7th", "maj7", "dom7" },
        { "9th", "maj9", "dom9" },        { "9th rootless", "maj9", "dom9" },
        { "11th", "maj11", "dom11" },     { "13th", "maj13", "dom13" },
        { "Sus2", "sus2", "sus2" },       { "Sus4", "sus4", "sus4" },
        { "6th", "maj6", "maj6" },        { "7Sus2", "maj7sus2", "7sus2" },
        { "7Sus4", "maj7sus4", "7sus4" },
    };

    ASSERT_EQ (getChordShapeNames().size(), numChordShapes);
    for (int shape = 0; shape < numChordShapes; ++shape)
    {
        const auto& c = cases[shape];
        SCOPED_TRACE (c.shape);
        EXPECT_EQ (getChordShapeNames()[shape], c.shape);
        const auto& steps = getChordShapeSteps (shape);
        // Root 48 on degree 0 gives 48, 52, 55, 59 in slots 0, 2, 4 and 6, so the intervals 0 4 7
        // 11 read as maj7. On degree 4 the same slots hold 55, 59, 62, 65, and 0 4 7 10 reads as
        // dom7.
        EXPECT_EQ (getChordSymbol (theory_test::intervalsOf (buildDiatonicChord (48, 0, 0, 0), steps)), c.onI);
        EXPECT_EQ (getChordSymbol (theory_test::intervalsOf (buildDiatonicChord (48, 0, 4, 0), steps)), c.onV);
    }
    // One past the last shape yields an empty row.
    EXPECT_TRUE (getChordShapeSteps (13).isEmpty());
}

TEST (ChordGroupTable, EachGroupUsesTheShapeItsNameSays)
{
    // Derives the shape index from the first word of a group name: "6ths (1 oct voicings)" becomes
    // "6ths", then "6th". "Root" has no plural ending, so it must skip the step that drops the
    // last letter.
    const auto shapeFor = [] (const juce::String& groupName)
    {
        const auto& shapes = getChordShapeNames();
        // This has to come before the first-word rule, which would reduce a rootless name to
        // "9ths" and pick the plain 9th shape.
        if (groupName.startsWith ("9ths") && groupName.contains ("rootless"))
            return shapes.indexOf ("9th rootless");
        const auto word = groupName.upToFirstOccurrenceOf (" ", false, false);
        return word == "Root" ? shapes.indexOf ("Root")
                              : shapes.indexOf (word == "Triads" ? juce::String ("Triad") : word.dropLastCharacters (1));
    };

    const auto& names = getChordGroupNames();
    ASSERT_EQ (names.size(), numChordGroups);
    EXPECT_EQ (names[0], "Root");
    EXPECT_EQ (names[18], "9ths (1.5 oct voicings - rootless/raised)");
    EXPECT_EQ (names[34], "6ths (1 oct voicings)");

    for (int group = 0; group < numChordGroups; ++group)
    {
        SCOPED_TRACE (names[group]);
        const auto shape = shapeFor (names[group]);
        // indexOf returns -1 for a name that matches no shape. ASSERT leaves the test there,
        // before -1 is used as a shape index.
        ASSERT_GE (shape, 0);
        EXPECT_EQ (theory_test::codes (getChordGroupSteps (group)), theory_test::codes (getChordShapeSteps (shape)));
    }

    // Slots 2, 4, 6 and 7 are on, which are the 3rd, 5th, 7th and 9th; slot 0, the root, is off.
    EXPECT_EQ (theory_test::codes (getChordGroupSteps (17)), theory_test::codes ({ 0, 0, 1, 0, 1, 0, 1, 1, 0, 0 }));
    EXPECT_TRUE (getChordGroupSteps (35).isEmpty());
    EXPECT_TRUE (getChordGroupSteps (-1).isEmpty());
}

TEST (ChordGroupTable, OctaveCodesPerDegree)
{
    // Code 1 is an octave down, 2 an octave up, 3 two octaves down and 4 two octaves up. Here the
    // 3rd and 7th in slots 2 and 6 go up one octave.
    EXPECT_EQ (theory_test::codes (getChordGroupOctaves (2, 3)), theory_test::codes ({ 0, 0, 2, 0, 0, 0, 2, 0, 0, 0 }));
    EXPECT_EQ (theory_test::codes (getChordGroupOctaves (3, 6)), theory_test::codes ({ 0, 1, 1, 1, 1, 1, 1, 3, 3, 3 }));
    EXPECT_EQ (theory_test::codes (getChordGroupOctaves (28, 0)), theory_test::codes ({ 0, 0, 2, 0, 2, 0, 4, 2, 1, 0 }));
    // Degree 7 has no row here, unlike in buildDiatonicChord, which reads it as the first degree
    // an octave higher.
    EXPECT_TRUE (getChordGroupOctaves (3, 7).isEmpty());
    EXPECT_TRUE (getChordGroupOctaves (35, 0).isEmpty());
    EXPECT_TRUE (getChordGroupOctaves (0, -1).isEmpty());
}

TEST (ChordGroupTable, OneOctaveVoicingsStayWithinAnOctave)
{
    // Counts the groups whose name passes the filter. Without the final check, a change in the
    // naming would leave nothing to measure and the test would still pass.
    int groupsChecked = 0;
    for (int group = 0; group < numChordGroups; ++group)
    {
        if (! getChordGroupNames()[group].contains ("1 oct voicings"))
            continue;
        ++groupsChecked;
        for (int scale = 0; scale < numScales; ++scale)
            for (int degree = 0; degree < 7; ++degree)
            {
                const auto notes = theory_test::soundingNotes (0, scale, group, degree);
                const auto [low, high] = std::minmax_element (notes.begin(), notes.end());
                // Strictly less than 12, so a voicing whose outer notes are exactly an octave
                // apart fails.
                EXPECT_LT (*high - *low, 12) << "group " << group << " scale " << scale << " degree " << degree;
            }
    }
    EXPECT_EQ (groupsChecked, 5);
}

TEST (ChordGroupTable, NoVoicingPlaysANoteTwice)
{
    for (int scale = 0; scale < numScales; ++scale)
        for (int group = 0; group < numChordGroups; ++group)
            for (int degree = 0; degree < 7; ++degree)
            {
                const auto notes = theory_test::soundingNotes (0, scale, group, degree);
                // A set drops repeated values, so it is smaller than the list when two slots land
                // on the same note. Full note numbers are compared, so 48 and 60 count as
                // different notes.
                EXPECT_EQ (std::set<int> (notes.begin(), notes.end()).size(), notes.size())
                    << "scale " << scale << " group " << group << " degree " << degree;
            }
}

TEST (ChordGroupTable, ModesAlterAChordAsTheirParentScaleDoes)
{
    // Three cells differ from the other modes and are kept as they are: on
    // the Aeolian chord Major and Dorian also raise the 6th, the others only
    // the 13th; on the Lydian chord only Lydian raises the 13th.
    struct Exception { int scale, degree; juce::Array<float> accidentals; };
    // Slot 5 is the 6th, slot 9 the 13th and slot 3 the 4th. Accidental code 1 raises by a
    // semitone and 3 lowers by one, so the last row turns the Lydian 4th from 6 semitones into 5.
    const Exception exceptions[] = {
        { 0, 5, { 0, 0, 0, 0, 0, 1, 0, 0, 0, 1 } },
        { 1, 4, { 0, 0, 0, 0, 0, 1, 0, 0, 0, 1 } },
        { 3, 0, { 0, 0, 0, 3, 0, 0, 0, 0, 0, 1 } },
    };
    const auto isException = [&] (int scale, int degree)
    {
        return std::any_of (std::begin (exceptions), std::end (exceptions),
                            [&] (const Exception& e) { return e.scale == scale && e.degree == degree; });
    };
    // The comparison between modes skips these cells, so their full rows are pinned here.
    for (const auto& e : exceptions)
        EXPECT_EQ (theory_test::codes (getStepAccidentals (e.scale, e.degree)), theory_test::codes (e.accidentals)) << e.scale << " " << e.degree;

    // The chord on parent degree p is degree p - m of mode m.
    for (int family = 0; family < 4; ++family)
        for (int parentDegree = 0; parentDegree < 7; ++parentDegree)
        {
            // Points at the row of the first mode that is not an exception, and later modes are
            // compared with it. The pointer outlives the loop pass that sets it, so
            // getStepAccidentals has to return a reference to a stored row, not a temporary.
            const juce::Array<float>* reference = nullptr;
            for (int mode = 0; mode < 7; ++mode)
            {
                const auto scale = 7 * family + mode;
                // Adding 7 keeps the left side of % from going negative. For parent degree 0 and
                // mode 2, (0 - 2 + 7) % 7 = 5: the C chord of C Major is the sixth chord of E
                // Phrygian.
                const auto degree = (parentDegree - mode + 7) % 7;
                if (isException (scale, degree))
                    continue;
                const auto& accidentals = getStepAccidentals (scale, degree);
                if (reference == nullptr)
                    reference = &accidentals;
                EXPECT_EQ (accidentals, *reference) << "scale " << scale << " degree " << degree;
            }
        }
}

TEST (ChordGroupTable, StepAccidentalsLeaveTheTriadAlone)
{
    for (int scale = 0; scale < numScales; ++scale)
        for (int degree = 0; degree < 7; ++degree)
        {
            const auto& accidentals = getStepAccidentals (scale, degree);
            ASSERT_EQ (accidentals.size(), numChordTones);
            // Slots 0, 2 and 4 are the root, 3rd and 5th. If one of them moved, the chord would no
            // longer match the triad quality read from the scale.
            for (const auto slot : { 0, 2, 4 })
                EXPECT_EQ (accidentals[slot], 0.0f) << "scale " << scale << " degree " << degree << " slot " << slot;
            for (const auto code : accidentals)
                EXPECT_TRUE (code == 0.0f || code == 1.0f || code == 3.0f);
        }

    // Slot 8 is the 11th, so the tonic chord of Major has it raised by a semitone: F becomes F# on
    // C.
    EXPECT_EQ (theory_test::codes (getStepAccidentals (0, 0)), theory_test::codes ({ 0, 0, 0, 0, 0, 0, 0, 0, 1, 0 }));
    EXPECT_EQ (theory_test::codes (getStepAccidentals (30, 3)), theory_test::codes ({ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
    // A scale index past the end gives a full row of zeros, the same codes as this row of scale
    // 30, while a negative scale or a degree of 7 gives an empty row.
    EXPECT_EQ (theory_test::codes (getStepAccidentals (99, 3)), theory_test::codes (getStepAccidentals (30, 3)));
    EXPECT_TRUE (getStepAccidentals (0, 7).isEmpty());
    EXPECT_TRUE (getStepAccidentals (-1, 0).isEmpty());
}

TEST (ChordGroupTable, MixolydianFlat2SixthDegreeKeepsItsMinorSeventh)
{
    const auto& seventh = getChordGroupSteps (6);
    // No octave codes are passed, so alteredChord reads 0 for each slot, since juce::Array returns
    // a default value for an index past its end. Scale 25 is 0 1 4 5 7 9 10, so degree 5 stacks A
    // C E G, or 0 3 7 10 above the root.
    const auto notes = theory_test::alteredChord (0, 25, 5);
    EXPECT_EQ (notes[0] % 12, 9);   // A in C Mixolydian b2
    EXPECT_EQ (getChordSymbol (theory_test::intervalsOf (notes, seventh)), "min7");
}
