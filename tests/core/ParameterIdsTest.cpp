/*
 * Pins down the text, identity and bounds of the kept parameter identifiers. A table of lambdas
 * compares spelled ids with expected strings, and the builder functions are then called directly
 * to fix how index arguments map to positions in the flat tables. The remaining tests expect
 * repeated calls to return the same object, indices out of range to throw, and threads racing for
 * the same id to see one finished table.
 */
#include "core/ParameterIds.h"

#include <gtest/gtest.h>
#include <functional>
#include <stdexcept>
#include <thread>

namespace
{
struct IdCase
{
    const char* expression;
    // Hands out a reference, so the lambdas below spell out their return type as auto&. Without it
    // they would return a copy, and this reference would point to a temporary that is already
    // gone.
    std::function<const juce::Identifier&()> get;
    const char* expected;
};
} // namespace

TEST (ParameterIds, BuildsEveryFamilyFromWordsAndIndices)
{
    using namespace ParameterIds;
    // Chord arguments print one higher than passed: 2 reads Chord3 and -1 reads Chord0, while the
    // number before them and the step print as given. Where no number follows the prefix, the
    // first argument chooses it, 0 for cg and 1 for ml. A mute index is split by eights: 9 = 1 * 8
    // + 1 gives sc1cg1.
    const IdCase cases[] = {
        { "keyMapping(0)", [] () -> auto& { return keyMapping (0); }, "cg0Chord1KeyMapping" },
        { "keyMapping(11)", [] () -> auto& { return keyMapping (11); }, "cg0Chord12KeyMapping" },
        { "chordStepAccidental(0,2,5)", [] () -> auto& { return chordStepAccidental (0, 2, 5); }, "cg0Chord3Step5Accidental" },
        { "chordStepActive(1,0,13)", [] () -> auto& { return chordStepActive (1, 0, 13); }, "cg1Chord1Step13Active" },
        { "chordStepOctave(7,12,0)", [] () -> auto& { return chordStepOctave (7, 12, 0); }, "cg7Chord13Step0Octave" },
        { "chordStepActive(0,-1,8)", [] () -> auto& { return chordStepActive (0, -1, 8); }, "cg0Chord0Step8Active" },
        { "chordStepAccidental(0,12,12)", [] () -> auto& { return chordStepAccidental (0, 12, 12); }, "cg0Chord13Step12Accidental" },
        { "chordStepOctave(0,4,11)", [] () -> auto& { return chordStepOctave (0, 4, 11); }, "cg0Chord5Step11Octave" },
        // A black key's degree steps: its accidentals are pooled with the white keys', the rest apart.
        { "chordStepOctave(0,1,3)", [] () -> auto& { return chordStepOctave (0, 1, 3); }, "cg0Chord2Step3Octave" },
        { "chordStepActive(0,10,13)", [] () -> auto& { return chordStepActive (0, 10, 13); }, "cg0Chord11Step13Active" },
        { "chordStepAccidental(0,6,9)", [] () -> auto& { return chordStepAccidental (0, 6, 9); }, "cg0Chord7Step9Accidental" },
        { "mlArpMode(0,5)", [] () -> auto& { return mlArpMode (0, 5); }, "ml0ArpMode5" },
        { "mlArpMode(1,0)", [] () -> auto& { return mlArpMode (1, 0); }, "ml1ArpMode0" },
        { "mlArpGate(7,5)", [] () -> auto& { return mlArpGate (7, 5); }, "ml7ArpGate5" },
        { "cgMute(0)", [] () -> auto& { return cgMute (0); }, "sc0cg0Mute" },
        { "cgMute(9)", [] () -> auto& { return cgMute (9); }, "sc1cg1Mute" },
        { "mlMute(0)", [] () -> auto& { return mlMute (0); }, "sc0ml0Mute" },
        { "outputOctave(1,7)", [] () -> auto& { return outputOctave (1, 7); }, "mlOutputOctave7" },
        { "holdActive(0,3)", [] () -> auto& { return holdActive (0, 3); }, "cgHoldActive3" },
        { "sequencerOn(0)", [] () -> auto& { return sequencerOn (0); }, "cgSequencerOn" },
        { "pattern(1)", [] () -> auto& { return pattern (1); }, "mlPattern" },
        { "patternGate(0,3)", [] () -> auto& { return patternGate (0, 3); }, "cgPatternGate3" },
        { "patternSwing(1,0)", [] () -> auto& { return patternSwing (1, 0); }, "mlPatternSwing0" },
        { "patternSustain(1,2)", [] () -> auto& { return patternSustain (1, 2); }, "mlPatternSustain2" },
        { "cgStrumMode(0)", [] () -> auto& { return cgStrumMode (0); }, "cg0StrumMode" },
        { "cgVelRange(2)", [] () -> auto& { return cgVelRange (2); }, "cg2VelRange" },
        { "mlInversions(0)", [] () -> auto& { return mlInversions (0); }, "ml0Inversions" },
        { "arpPreset(0)", [] () -> auto& { return arpPreset (0); }, "ml0ArpPreset" },
        { "scale(3)", [] () -> auto& { return scale (3); }, "scale3" },
        { "firstScale", [] () -> auto& { return firstScale(); }, "scale0" },
        { "key(2)", [] () -> auto& { return key (2); }, "key2" },
        { "firstKey", [] () -> auto& { return firstKey(); }, "key0" },
        { "chordGroup(5)", [] () -> auto& { return chordGroup (5); }, "chordGroup5" },
        { "firstChordGroup", [] () -> auto& { return firstChordGroup(); }, "chordGroup0" },
        { "quorvaneOn", [] () -> auto& { return quorvaneOn(); }, "quorvaneOn" },
        { "trackColor(1)", [] () -> auto& { return StateIds::trackColor (1); }, "trackColor1" },
        { "param", [] () -> auto& { return StateIds::param(); }, "PARAM" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expression);
        EXPECT_EQ (c.get().toString(), juce::String (c.expected));
    }

    EXPECT_EQ (ParameterIds::hostedParameter (259), "plugin-param-259");
    EXPECT_EQ (ParameterIds::hostedParameter (260), "plugin-param-260"); // outside the kept table

    // The unpooled text of a mute id is the id's own, for every scene and group.
    for (const auto index : { 0, 1, 7, 8, 63 })
        EXPECT_EQ (ParameterIds::cgMuteText (index), ParameterIds::cgMute (index).toString()) << index;
}

TEST (ParameterIds, TablesFollowTheirIndexLayout)
{
    // 8 * 14 * 14 = 1568, with the step running fastest. Position 223 = 1 * 196 + 1 * 14 + 13 is
    // therefore cg1, Chord1, Step13. The chord position is the printed number, one more than the
    // accessor's argument, which is how -1 finds a place.
    const auto steps = ParameterIds::createChordStepIds ("cg", "Chord", "Step", "Active");
    ASSERT_EQ (steps.size(), 1568u);
    EXPECT_EQ (steps[223].toString(), "cg1Chord1Step13Active");

    // Six slots for each of eight leading numbers, so position 6 is slot 0 of ml1.
    const auto arp = ParameterIds::createArpSlotIds ("ml", "ArpMode", {});
    ASSERT_EQ (arp.size(), 48u);
    EXPECT_EQ (arp[6].toString(), "ml1ArpMode0");

    EXPECT_EQ (ParameterIds::createChordIds ("cg", "Chord", "Type").size(), 112u);
    EXPECT_EQ (ParameterIds::createSceneIds ("sc", "cg", "Mute").size(), 64u);
    EXPECT_EQ (ParameterIds::createQuadIds ("ml", "PatternGate")[3].toString(), "mlPatternGate3");
}

// Compares addresses, not text: an equal copy would fail. firstScale must be element 0 of the
// scale table itself.
TEST (ParameterIds, RepeatedCallsReturnTheSameKeptIdentifier)
{
    EXPECT_EQ (&ParameterIds::scale (1), &ParameterIds::scale (1));
    EXPECT_EQ (&ParameterIds::firstScale(), &ParameterIds::scale (0));
    EXPECT_EQ (&ParameterIds::mlArpChord (2, 3), &ParameterIds::mlArpChord (2, 3));
}

TEST (ParameterIds, IndexOutsideTableThrowsInvalidSubscript)
{
    // Each call is one step outside a range. Checking only the combined position would miss some
    // of them: chordStepActive (0, 0, 14) would land on 14 + 14 = 28 of 1568, the next chord's
    // step 0, and mlArpMode (0, 6) on 6 of 48. Each index needs its own check.
    const std::function<void()> calls[] = {
        [] { ParameterIds::scale (4); },
        [] { ParameterIds::key (-1); },
        [] { ParameterIds::chordGroup (6); },
        [] { ParameterIds::keyMapping (12); },
        [] { ParameterIds::chordStepActive (8, 0, 0); },
        [] { ParameterIds::chordStepActive (0, 0, 14); },
        [] { ParameterIds::mlArpMode (0, 6); },
        [] { ParameterIds::outputOctave (2, 0); },
        [] { ParameterIds::cgMute (64); },
        [] { StateIds::trackColor (2); },
    };

    for (size_t i = 0; i < std::size (calls); ++i)
    {
        SCOPED_TRACE (i);
        try
        {
            calls[i]();
            // Doesn't leave the loop, so the remaining calls are still tried. An exception of
            // another type isn't caught here and ends the test.
            ADD_FAILURE() << "no exception";
        }
        catch (const std::out_of_range& e)
        {
            EXPECT_STREQ (e.what(), "invalid vector subscript");
        }
    }
}

TEST (ParameterIds, ConcurrentFirstCallsSeeOneCompleteTable)
{
    const juce::Identifier* seen[4] {};
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, and the slots are read after the joins. Capturing s by
    // reference outlives the iteration because s itself refers to an array element.
    for (auto& s : seen)
        threads.emplace_back ([&s] { s = &ParameterIds::mlArpOctave (7, 5); });
    for (auto& t : threads)
        t.join();

    for (auto* s : seen)
    {
        EXPECT_EQ (s, seen[0]);
        EXPECT_EQ (s->toString(), "ml7ArpOctave5");
    }
}
