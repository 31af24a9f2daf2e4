/*
 * Exercises a DataModel on its own: the parameters a host sees, the texts of their values, and
 * what a change to one of them sets off in others. Tests load the defaults, make a change as an
 * editor, a host, a key press or a program would, then read the outcome. Engine values and the
 * shared record can be read at once, while host parameters moved by key presses, and listener
 * calls for changes made on another thread, come when messages are pumped. Presses on the chord
 * side take effect only after applyQueuedShifts, which the tests call where a block would end.
 */
#include "tests/core/ModelFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MessagePump.h"
#include "tests/support/ModelParameterTable.h"
#include "engine/theory/ChordGroupTable.h"
#include "engine/theory/ScaleTable.h"

#include <gtest/gtest.h>
#include <map>
#include <thread>
#include <vector>

using testing_support::ModelHost;

namespace
{
/** Records notifications with the thread they came on. */
struct RecordingListener : public DataModel::Listener
{
    // onMessageThread tells of the latest scale or scale preset callback only, since each one
    // overwrites it.
    void scaleChanged (DataModel&, int scale) override { scales.push_back (scale); onMessageThread = isMessageThread(); }
    void scalePresetChanged (DataModel&, int preset) override { scalePresets.push_back (preset); onMessageThread = isMessageThread(); }
    void keyChanged (DataModel&) override { ++keyChanges; }
    void chordStepsChanged (DataModel&) override { ++stepChanges; }
    void hostedParameterChanged (DataModel&, int index, float value) override
    {
        hostedIndex = index;
        hostedValue = value;
        // The count goes up after index and value are stored, so whoever sees the new count can
        // read the other two.
        ++hostedChanges;
    }

    static bool isMessageThread() { return juce::MessageManager::existsAndIsCurrentThread(); }

    std::vector<int> scales, scalePresets;
    int keyChanges = 0, stepChanges = 0;
    bool onMessageThread = false;
    std::atomic<int> hostedIndex { -1 }, hostedChanges { 0 };
    std::atomic<float> hostedValue { 0.0f };
};

juce::String textOf (ModelHost& host, const juce::Identifier& id, float plainValue)
{
    // getText takes a 0 to 1 value, so the plain one is converted first; the parameter itself does
    // not move. The 100 is the longest text allowed.
    auto& p = host.parameter (id);
    return p.getText (p.convertTo0to1 (plainValue), 100);
}

void set (ModelHost& host, const juce::Identifier& id, float plainValue)
{
    host.model.setParameterValue (plainValue, id);
}

/** Creates a chord-step accidental parameter as the chord generator does. */
void addAccidentalParameter (ModelHost& host, int key, int degree)
{
    const auto& id = ParameterIds::chordStepAccidental (0, key, degree);
    host.model.createParameter (id.toString(), id.toString(), { 0.0f, 4.0f, 1.0f }, 0.0f,
                                [] (float v, int) { return juce::String (v); }, true, false);
    // Only a parameter that already exists can be listened to, so this follows createParameter.
    // Through it the model hears changes to the step.
    host.model.state.addParameterListener (id.toString(), &host.model);
}
// Every key's accidental parameters, the defaults, and the shared record on.
void loadSyncedWithAccidentals (ModelHost& host)
{
    // The parameters are made before the defaults are loaded so that the load covers them, and
    // sharing is switched on last, after the load.
    for (int k = 0; k < 12; ++k)
        for (auto degree : SharedModelState::degrees)
            addAccidentalParameter (host, k, degree);
    host.loadDefaults();
    host.model.syncEnabled = true;
}
} // namespace

TEST (ModelLayout, HostListsTheModelParametersInOrder)
{
    ModelHost host;
    const auto& parameters = host.getParameters();
    const auto expected = testing_support::expectedModelParameters();
    // A host may store a parameter by its index, so order counts as much as content. The sizes are
    // asserted first because the loop indexes both lists.
    ASSERT_EQ (expected.size(), 292u);
    ASSERT_EQ (parameters.size(), 292);

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE (e.name.toStdString());
        auto* p = dynamic_cast<juce::AudioProcessorValueTreeState::Parameter*> (parameters[(int) i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getName (100), e.name);
        EXPECT_EQ (p->paramID, e.id);
        EXPECT_EQ (p->getNormalisableRange().start, 0.0f);
        EXPECT_EQ (p->getNormalisableRange().end, e.end);
        EXPECT_EQ (p->getNormalisableRange().interval, e.interval);
        // The stored default is a 0 to 1 value; converting it back must hit the plain default
        // exactly, as EXPECT_EQ allows no rounding.
        EXPECT_EQ (p->getNormalisableRange().convertFrom0to1 (p->getDefaultValue()), e.defaultValue);
        EXPECT_EQ (p->isAutomatable(), e.automatable);
        EXPECT_EQ (p->isMetaParameter(), e.meta);
        EXPECT_FALSE (p->isDiscrete());
        EXPECT_FALSE (p->isBoolean());
        EXPECT_EQ (p->getLabel(), "");
    }
}

TEST (ModelLayout, ValueTextsFollowTheCurrentKeyAndScale)
{
    ModelHost host;
    host.loadDefaults();

    EXPECT_EQ (textOf (host, ParameterIds::scale (0), 5), "Minor");
    EXPECT_EQ (textOf (host, ParameterIds::scale (3), 4), "Mixolydian");
    EXPECT_EQ (textOf (host, ParameterIds::mapping(), 1), "Dynamic Scale");
    EXPECT_EQ (textOf (host, ParameterIds::mapping(), 4), "Chromatic Scale");
    EXPECT_EQ (textOf (host, ParameterIds::chordGroup (0), 1), getChordGroupNames()[1]);
    EXPECT_EQ (textOf (host, ParameterIds::dispArp(), 2.5f), "2.5");
    EXPECT_EQ (textOf (host, ParameterIds::quorvaneOn(), 1), "1");
    EXPECT_EQ (textOf (host, ParameterIds::chordProgression(), 0), "All Chords");

    // Default scale is "Minor" (5): sharps; "Major" (0) spells the same key with flats.
    EXPECT_EQ (textOf (host, ParameterIds::key (0), 1), "C#");
    // The spelling of a key depends on the scale in force, so changing only the scale turns the
    // same value 1 from C# into Db.
    set (host, ParameterIds::scale (0), 0);
    EXPECT_EQ (textOf (host, ParameterIds::key (0), 1), "Db");
    set (host, ParameterIds::scalePreset(), 3); // scale3 = Mixolydian spells 1 flat too
    EXPECT_EQ (textOf (host, ParameterIds::key (0), 1), "Db");
    // Preset 3 is active, so this edits the scale in force and the sharp comes back. Going to
    // preset 0 afterwards returns to Major, which was set there earlier.
    set (host, ParameterIds::scale (3), 5);
    EXPECT_EQ (textOf (host, ParameterIds::key (0), 1), "C#");

    // Progressions: numerals joined by two spaces, in the current key and scale.
    set (host, ParameterIds::scalePreset(), 0);
    const auto progression = textOf (host, ParameterIds::chordProgression(), 1);
    // Splitting at single spaces leaves an empty token in each double space. With those removed,
    // joining by two spaces gives back the text only if it was spaced that way throughout.
    auto numerals = juce::StringArray::fromTokens (progression, " ", "");
    numerals.removeEmptyStrings();
    EXPECT_EQ (numerals.size(), 4) << progression;
    EXPECT_EQ (numerals.joinIntoString ("  "), progression);
    EXPECT_TRUE (numerals[0].containsOnly ("IViv*+-"));
}

TEST (ModelLayout, HostTextParsesAsANumber)
{
    ModelHost host;
    host.loadDefaults();
    auto& scale = host.parameter (ParameterIds::scale (0));

    // Text is read as a number, not looked up: scales 5 and 7 both read "Minor", so a name could
    // not say which is meant. "Dorian" holds no digits and gives 0.
    scale.setValueNotifyingHost (scale.getValueForText ("7"));
    EXPECT_EQ (host.value (ParameterIds::scale (0)), 7.0f);
    EXPECT_EQ (scale.getCurrentValueAsText(), "Minor");

    scale.setValueNotifyingHost (scale.getValueForText ("Dorian"));
    EXPECT_EQ (host.value (ParameterIds::scale (0)), 0.0f);
}

TEST (ModelLayout, DefaultStepPatternsPlayTheQuarterNotes)
{
    ModelHost host;
    for (auto* engine : { "cg", "ml" })
    {
        const auto patterns = host.model.stepSequencerTree.getChildWithProperty (StateIds::type(), engine);
        ASSERT_TRUE (patterns.isValid()) << engine;
        ASSERT_EQ (patterns.getNumChildren(), 4);
        for (const auto& pattern : patterns)
        {
            ASSERT_EQ (pattern.getNumChildren(), 16);
            // A step is on when its stored number divides by four; the test goes by that number
            // and not by the step's place in the tree.
            for (const auto& step : pattern)
                EXPECT_EQ ((bool) step[StateIds::isOn()], (int) step[StateIds::num()] % 4 == 0);
        }
    }
    EXPECT_EQ (host.model.getCgPatterns()[StateIds::type()].toString(), "cg");
    EXPECT_EQ (host.model.getMlPatterns()[StateIds::type()].toString(), "ml");
}

TEST (ModelDispatch, BlackKeysShiftPresetsOnTheMessageThread)
{
    struct Press { int note; bool on; };
    struct Case
    {
        const char* name;
        bool toggle, chordGroups;
        std::vector<Press> presses;
        const juce::Identifier& target;
        int expected;
    };
    // Black keys act by pitch class, whatever the octave. Normally C#, F# and A# choose scale
    // presets 1, 2 and 3, while D# and G# choose key presets 1 and 2. Letting C# go returns to
    // preset 0 unless a later press has taken over. With chord groups on, D# gives 2 and A# gives
    // 5, their places among the five black keys. In toggle mode releases do nothing and a second
    // press undoes the first.
    const Case cases[] = {
        { "standard press", false, false, { { 49, true } }, ParameterIds::scalePreset(), 1 },
        { "standard release", false, false, { { 49, true }, { 49, false } }, ParameterIds::scalePreset(), 0 },
        { "later shift stays", false, false, { { 49, true }, { 54, true }, { 49, false } }, ParameterIds::scalePreset(), 2 },
        { "D# key preset", false, false, { { 51, true } }, ParameterIds::keyPreset(), 1 },
        { "G# key preset", false, false, { { 44, true } }, ParameterIds::keyPreset(), 2 },
        { "A# scale preset", false, false, { { 58, true } }, ParameterIds::scalePreset(), 3 },
        { "toggle press", true, false, { { 49, true } }, ParameterIds::scalePreset(), 1 },
        { "toggle ignores release", true, false, { { 49, true }, { 49, false } }, ParameterIds::scalePreset(), 1 },
        { "toggle second press", true, false, { { 49, true }, { 49, false }, { 49, true } }, ParameterIds::scalePreset(), 0 },
        { "chord group A#", false, true, { { 46, true } }, ParameterIds::chordGroupPreset(), 5 },
        { "chord group D#", false, true, { { 39, true } }, ParameterIds::chordGroupPreset(), 2 },
        { "white key", false, false, { { 48, true } }, ParameterIds::scalePreset(), 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ModelHost host;
        host.loadDefaults();
        host.model.keyShifterToggle = c.toggle;
        host.model.blackKeysSelectChordGroups = c.chordGroups;
        RecordingListener listener;
        host.model.addListener (&listener);

        for (const auto& press : c.presses)
        {
            // This call only queues the shift and applyQueuedShifts carries it out, so each press
            // needs both. Pumping after each one lets the host parameter catch up before the next
            // key.
            host.model.handlePresetTriggerNote (0, press.note, press.on);
            host.model.applyQueuedShifts(); // as the processor does after the block
            ASSERT_TRUE (testing_support::pumpClockPasses (2)); // the shift's mirror has run
        }

        EXPECT_EQ (juce::roundToInt (host.value (c.target)), c.expected);
        // Key presets, chord groups and the white key give no scale preset call, so the thread is
        // checked only where one came.
        if (! listener.scalePresets.empty())
        {
            EXPECT_TRUE (listener.onMessageThread);
        }
        host.model.removeListener (&listener);
    }
}

// Even when called on the message thread, applying a shift leaves the host parameter alone until
// the message loop runs.
TEST (ModelDispatch, ShiftWaitsForTheMessageThread)
{
    ModelHost host;
    host.loadDefaults();
    host.model.handlePresetTriggerNote (0, 49, true);
    host.model.applyQueuedShifts();
    EXPECT_EQ (host.value (ParameterIds::scalePreset()), 0.0f);
    EXPECT_TRUE (testing_support::pumpMessagesUntil ([&] { return host.value (ParameterIds::scalePreset()) == 1.0f; }, 5000));
}

TEST (ModelDispatch, ABlocksShiftsBeyondTheQueueAreDropped)
{
    // Toggle presses of C# flip the scale preset: an odd count left applied
    // would mean the 257th press got past the block's 256 places.
    for (const auto presses : { 255, 256, 257, 300 })
    {
        // 257 is the telling case: if its last press counted, the preset would end at 1 instead of
        // 0. 255 shows that an odd count does end at 1, so a queue that dropped everything would
        // fail.
        SCOPED_TRACE (presses);
        ModelHost host;
        host.loadDefaults();
        host.model.keyShifterToggle = true;
        {
            const testing_support::ScopedAllocationGuard guard; // the audio side
            for (int i = 0; i < presses; ++i)
                host.model.handlePresetTriggerNote (0, 49, true);
            host.model.applyQueuedShifts();
        }
        const auto applied = juce::jmin (presses, 256);
        testing_support::pumpMessagesUntil ([&] { return host.value (ParameterIds::scalePreset()) == (float) (applied % 2); }, 5000);
        EXPECT_EQ (host.value (ParameterIds::scalePreset()), (float) (applied % 2));

        // The next block starts with an empty queue.
        host.model.handlePresetTriggerNote (0, 49, true);
        // One more press flips the result again: after 255 the preset goes back to 0, after the
        // other counts it goes to 1. A queue still full would drop the press.
        host.model.applyQueuedShifts();
        testing_support::pumpMessagesUntil ([&] { return host.value (ParameterIds::scalePreset()) == (float) ((applied + 1) % 2); }, 5000);
        EXPECT_EQ (host.value (ParameterIds::scalePreset()), (float) ((applied + 1) % 2));
    }
}

TEST (ModelDispatch, MelodyKeysChooseTheArpPreset)
{
    struct Case { int mode, note, expected; };
    // The first number is the mapping mode. Presets count from 0 here, so the black keys C# to A#
    // stand for 0 to 4 and the white key D gives 5. Mode 4 leaves the preset alone.
    const Case cases[] = {
        { 1, 62, 5 },  // D, white
        { 1, 68, 3 },  // G#
        { 0, 61, 0 },  // C#
        { 3, 70, 4 },  // A#
        { 4, 68, 0 },  // "Chromatic Scale": unchanged
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.note);
        ModelHost host;
        host.model.createAndAddParameter ("ml0ArpPreset", "SSMA Arp Preset", { 0.0f, 5.0f, 1.0f }, 0.0f, true, false);
        host.loadDefaults();
        set (host, ParameterIds::mapping(), (float) c.mode);

        host.model.handlePresetTriggerNote (1, c.note, true);
        // Melody presses need no applyQueuedShifts: the engine's preset has changed when the call
        // returns, and the release leaves it there.
        EXPECT_EQ (host.model.getArpPreset (0), c.expected);

        host.model.handlePresetTriggerNote (1, c.note, false);
        EXPECT_EQ (host.model.getArpPreset (0), c.expected);

        // The host parameter follows on the message thread, whenever it runs.
        testing_support::pumpMessagesUntil ([&] { return host.value (ParameterIds::arpPreset (0)) == (float) c.expected; }, 5000);
        EXPECT_EQ (host.value (ParameterIds::arpPreset (0)), (float) c.expected);
    }
}

TEST (ModelDispatch, KeyChangeRotatesCustomMappingsWithTheWhiteKeyShift)
{
    ModelHost host;
    host.loadDefaults();
    set (host, ParameterIds::mapping(), 3); // "Absolute Scale" follows the key's letter
    set (host, ParameterIds::keyMapping (0), 4);
    set (host, ParameterIds::keyMapping (2), 9);
    set (host, ParameterIds::scale (0), 0);

    // Unchanged offsets: white keys keep their mappings.
    set (host, ParameterIds::key (1), 9);
    EXPECT_EQ (host.value (ParameterIds::keyMapping (0)), 4.0f);
    EXPECT_EQ (host.value (ParameterIds::keyMapping (2)), 9.0f);

    // From C to B: offset 0 -> 1, relative shift 6.
    ModelHost other;
    other.loadDefaults();
    set (other, ParameterIds::mapping(), 3);
    set (other, ParameterIds::keyMapping (0), 4);
    set (other, ParameterIds::scale (0), 0);
    // The shift is (0 - 1 + 7) % 7 = 6, counted in white keys. C mapped to E is white key 0 on 2;
    // adding 6 to both, modulo 7, gives 6 on 1, so B is mapped to D, 11 to 2. C takes over from D,
    // which was mapped to itself, and so ends on itself.
    set (other, ParameterIds::key (0), 11);
    EXPECT_EQ (other.model.getPreviousWhiteKeyOffset(), 0);
    EXPECT_EQ (other.model.getWhiteKeyOffset(), 1);
    EXPECT_EQ (other.value (ParameterIds::keyMapping (11)), 2.0f);
    EXPECT_EQ (other.value (ParameterIds::keyMapping (0)), 0.0f);
    for (int k = 1; k < 11; ++k)
        EXPECT_EQ (other.value (ParameterIds::keyMapping (k)), (float) k) << k;
}

TEST (ModelDispatch, KeyOfAnInactivePresetStillAnnouncesAKeyChange)
{
    ModelHost host;
    host.loadDefaults();
    RecordingListener listener;
    host.model.addListener (&listener);
    // Listeners hear of the edit though key preset 0 stays in force, so they cannot take the call
    // to mean that the current key has moved.
    set (host, ParameterIds::key (1), 9);
    EXPECT_EQ (listener.keyChanges, 1);
    EXPECT_EQ (host.model.getCurrentKey(), 0);
    host.model.removeListener (&listener);
}

TEST (ModelDispatch, ScaleChangeRewritesAccidentalsBeforeAnnouncingIt)
{
    ModelHost host;
    addAccidentalParameter (host, 0, 11);
    addAccidentalParameter (host, 0, 3);
    host.loadDefaults();
    RecordingListener listener;
    host.model.addListener (&listener);

    // The accidentals are derived within this call, so they can be read without pumping. The 11th
    // over C is F, slot 8 in the table, and code 1 raises it to F#; the 3rd stays plain.
    set (host, ParameterIds::scale (0), 0); // Major: the chord on I raises its 11th
    EXPECT_EQ (host.value (ParameterIds::chordStepAccidental (0, 0, 11)), getStepAccidentals (0, 0)[8]);
    EXPECT_EQ (host.value (ParameterIds::chordStepAccidental (0, 0, 11)), 1.0f);
    EXPECT_EQ (host.value (ParameterIds::chordStepAccidental (0, 0, 3)), 0.0f);
    EXPECT_EQ (listener.scales, std::vector<int> { 0 });
    EXPECT_GE (listener.stepChanges, 1);
    host.model.removeListener (&listener);
}

// Each shift publishes the accidentals it derived, also where a later shift
// brings back what the record saw two shifts ago: nothing is left stale.
TEST (ModelDispatch, ScaleShiftsPublishTheAccidentalsTheyDerive)
{
    ModelHost host;
    loadSyncedWithAccidentals (host);
    set (host, ParameterIds::scale (1), 0); // rows unlike the first scale's
    set (host, ParameterIds::scale (2), 3);

    auto& values = host.model.getEngineValues();
    const auto& shared = host.model.getSharedState();
    // Reads the engine's accidentals beside the published ones and fails where they differ, then
    // returns the engine's so that one shift can be compared with another. Black keys are skipped.
    const auto rows = [&]
    {
        std::vector<float> own, published;
        for (int k = 0; k < 12; ++k)
            for (int j = 0; j < SharedModelState::numDegrees; ++j)
                if (! isBlackPitchClass (k))
                {
                    own.push_back (values.accidental (k, j).load());
                    published.push_back (shared.accidentals[(size_t) k][(size_t) j].load());
                }
        EXPECT_EQ (own, published);
        return own;
    };

    const auto first = rows();
    struct Press { int note; bool on; };
    std::vector<std::vector<float>> derived;
    // The first four steps go through scale presets 1, 0, 2 and 1, so the fourth must give the
    // rows of the first again with two other presets in between. Nothing is pumped, so it is the
    // shift itself that has to publish the rows.
    for (const auto press : { Press { 49, true }, Press { 49, false }, Press { 54, true }, Press { 49, true }, Press { 54, false } })
    {
        SCOPED_TRACE (press.note);
        host.model.handlePresetTriggerNote (0, press.note, press.on);
        host.model.applyQueuedShifts();
        derived.push_back (rows());
    }
    // The scales differ, so the shifts changed rows and changed them back.
    EXPECT_NE (derived[0], first);
    EXPECT_EQ (derived[1], first);
    EXPECT_NE (derived[2], derived[0]);
    EXPECT_EQ (derived[3], derived[0]);
}

TEST (ModelDispatch, ProxyChangesReachTheHostedInstrumentExceptWhileLoading)
{
    ModelHost host;
    host.loadDefaults();
    RecordingListener listener;
    host.model.addListener (&listener);

    set (host, juce::Identifier ("plugin-param-12"), 0.25f);
    EXPECT_EQ (listener.hostedChanges.load(), 1);
    EXPECT_EQ (listener.hostedIndex.load(), 12);
    EXPECT_EQ (listener.hostedValue.load(), 0.25f);

    juce::XmlElement program ("program");
    auto* parameters = program.createNewChildElement ("parameters");
    auto* param = parameters->createNewChildElement ("PARAM");
    param->setAttribute ("id", "plugin-param-12");
    param->setAttribute ("value", 0.75);
    ASSERT_TRUE (host.model.loadProgramXml (program, false).wasOk());
    EXPECT_EQ (host.value (juce::Identifier ("plugin-param-12")), 0.75f);
    // The load moves the value to 0.75 without calling the listener, so the count is still 1 from
    // the change before.
    EXPECT_EQ (listener.hostedChanges.load(), 1);
    host.model.removeListener (&listener);
}

TEST (ModelDispatch, ALoadAnnouncesEachParameterOfTheTreeOnceFromTheClock)
{
    struct Announced : DataModel::Listener
    {
        void parameterValueChanged (DataModel& m, const juce::Identifier& id) override
        {
            // Counts only what arrives with the loading flag set. The flag therefore has to stay
            // set after loadProgramXml returns, until the last announcement of the load is out.
            if (m.loadingProgram)
                ++counts[id.toString()];
        }
        std::map<juce::String, int> counts;
    };

    ModelHost host;
    host.loadDefaults();
    ASSERT_TRUE (testing_support::pumpClockPasses (30)); // the first load's announcements
    Announced announced;
    host.model.addListener (&announced);

    // The tree keeps a child that names no parameter: it is not announced.
    juce::XmlElement program ("program");
    auto* parameters = program.createNewChildElement ("parameters");
    for (const auto* id : { "scale0", "noSuchParameter" })
    {
        auto* param = parameters->createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        param->setAttribute ("value", 2);
    }
    ASSERT_TRUE (host.model.loadProgramXml (program, false).wasOk());
    // The program names one real parameter, yet the whole list is expected, since a load announces
    // parameters it does not name as well.
    const auto expected = (size_t) host.getParameters().size();
    ASSERT_TRUE (testing_support::pumpMessagesUntil ([&] { return announced.counts.size() >= expected; }, 5000));
    // The wait above ends once enough ids have been seen; the extra passes give a second
    // announcement time to show in the counts.
    ASSERT_TRUE (testing_support::pumpClockPasses (30)); // room for any announcement twice

    // The size is checked first because operator[] in the loop below would add a missing id with a
    // count of 0.
    EXPECT_EQ (announced.counts.size(), expected);
    for (auto* parameter : host.getParameters())
    {
        const auto& id = dynamic_cast<juce::AudioProcessorParameterWithID&> (*parameter).paramID;
        EXPECT_EQ (announced.counts[id], 1) << id;
    }
    EXPECT_EQ (announced.counts.count ("noSuchParameter"), 0u);
    host.model.removeListener (&announced);
}

TEST (ModelRealtime, AutomationOnTheAudioThreadIsHandedToTheMessageThread)
{
    ModelHost host;
    loadSyncedWithAccidentals (host);
    RecordingListener listener;
    host.model.addListener (&listener);

    auto& scale = host.parameter (ParameterIds::scale (0));
    auto& key = host.parameter (ParameterIds::key (0));
    auto& progression = host.parameter (ParameterIds::chordProgression());
    auto& proxy = host.parameter (juce::Identifier ("plugin-param-3"));
    // The conversions and lookups are done before the thread starts, so that the guard there
    // counts only the writes themselves.
    const auto scaleValue = scale.convertTo0to1 (0.0f);
    const auto keyValue = key.convertTo0to1 (7.0f);
    const auto progressionValue = progression.convertTo0to1 (5.0f);
    auto& chordGroupPreset = host.parameter (ParameterIds::chordGroupPreset());
    const auto chordGroupPresetValue = chordGroupPreset.convertTo0to1 (2.0f);

    // Starts at a count that is not 0, so the check below fails if the thread never stores its
    // own.
    std::size_t allocations = 99;
    std::thread audio ([&] {
        testing_support::ScopedAllocationGuard counter;
        scale.setValueNotifyingHost (scaleValue);
        key.setValueNotifyingHost (keyValue);
        progression.setValueNotifyingHost (progressionValue);
        chordGroupPreset.setValueNotifyingHost (chordGroupPresetValue);
        proxy.setValueNotifyingHost (0.5f);
        host.model.handlePresetTriggerNote (0, 49, true);
        host.model.applyQueuedShifts();
        host.model.handlePresetTriggerNote (1, 61, true);
        allocations = counter.getCount();
    });
    audio.join();

    EXPECT_EQ (allocations, 0u);
    // A proxy waits, marked, for the hosted instrument's next block.
    EXPECT_EQ (listener.hostedChanges.load(), 0);
    std::vector<int> marked;
    host.model.getProxyChanges().takeHosted ([&] (int index) { marked.push_back (index); });
    EXPECT_EQ (marked, std::vector<int> { 3 });
    EXPECT_TRUE (listener.scales.empty());

    // The shared record has the host's values before the message thread runs,
    // so a take-over in between cannot put the old ones back.
    const auto& shared = host.model.getSharedState();
    EXPECT_EQ (shared.scales[0].load(), 0.0f);
    EXPECT_EQ (shared.keys[0].load(), 7.0f);
    EXPECT_EQ (shared.chordProgression.load(), 5);

    EXPECT_TRUE (testing_support::pumpMessagesUntil ([&] { return ! listener.scales.empty() && listener.keyChanges > 0; }, 5000));
    EXPECT_FALSE (listener.scales.empty());
    EXPECT_TRUE (listener.onMessageThread);
    EXPECT_EQ (host.value (ParameterIds::chordStepAccidental (0, 0, 11)), 1.0f);
    EXPECT_EQ (listener.keyChanges, 1);
    EXPECT_EQ (host.value (ParameterIds::scalePreset()), 1.0f);

    // Reads the record again: the message thread, in catching up, must not have put older values
    // over the host's.
    EXPECT_EQ (shared.scales[0].load(), 0.0f);
    EXPECT_EQ (shared.keys[0].load(), 7.0f);
    EXPECT_EQ (shared.chordProgression.load(), 5);
    EXPECT_EQ (shared.accidentals[0][8].load(), 1.0f);
    host.model.removeListener (&listener);
}

// The song keeps its key and scale between changes: every way they change
// must be seen by the very next song, on whichever thread it came.
TEST (ModelSong, KeyAndScaleFollowEveryWriterAtOnce)
{
    // Joining before returning makes the other thread's change complete by the time the song is
    // read. It is the only waiting in this test: nothing is pumped.
    const auto onOtherThread = [] (std::function<void()> f) { std::thread (std::move (f)).join(); };
    const auto hostSets = [] (ModelHost& host, const juce::Identifier& id, float plainValue)
    {
        auto& p = host.parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
    };
    struct Case
    {
        const char* name;
        std::function<void (ModelHost&)> change;
        int key, scale;
    };
    // Defaults: key presets 0, 5, 7 and scale presets 5, 0, 1, 4, preset 0 of each.
    const Case cases[] = {
        { "automated scale", [&] (ModelHost& h) { onOtherThread ([&] { hostSets (h, ParameterIds::scale (0), 2.0f); }); }, 0, 2 },
        { "key on the message thread", [&] (ModelHost& h) { hostSets (h, ParameterIds::key (0), 9.0f); }, 9, 5 },
        { "scale preset", [&] (ModelHost& h) { set (h, ParameterIds::scalePreset(), 3.0f); }, 0, 4 },
        { "automated key preset", [&] (ModelHost& h) { onOtherThread ([&] { hostSets (h, ParameterIds::keyPreset(), 2.0f); }); }, 7, 5 },
        { "black-key shifts", [] (ModelHost& h)
          {
              h.model.handlePresetTriggerNote (0, 49, true); // scale preset 1
              h.model.handlePresetTriggerNote (0, 51, true); // key preset 1
              // One call carries out both queued shifts, so key and scale change together: key
              // preset 1 holds 5 and scale preset 1 holds 0.
              h.model.applyQueuedShifts();
          }, 5, 0 },
        { "restored values ahead of their program", [&] (ModelHost& h)
          {
              juce::ValueTree parameters (StateIds::parameters());
              juce::ValueTree key (StateIds::param());
              key.setProperty (StateIds::id(), ParameterIds::key (0).toString(), nullptr);
              key.setProperty (StateIds::value(), 4.0f, nullptr);
              parameters.appendChild (key, nullptr);
              onOtherThread ([&] { h.model.setProgramValues (parameters); });
          }, 4, 5 },
        { "program load", [] (ModelHost& h)
          {
              const auto loaded = h.model.loadProgramXml (
                  "<program><parameters><PARAM id=\"scale0\" value=\"3.0\"/><PARAM id=\"key0\" value=\"2.0\"/></parameters></program>", false);
              ASSERT_TRUE (loaded.wasOk());
          }, 2, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ModelHost host;
        host.loadDefaults();
        // This first call makes the song store its key and scale, so a change it failed to notice
        // would show as an old value in the next call.
        const auto before = host.model.getSong();
        EXPECT_EQ (before.key, 0);
        EXPECT_EQ (before.scale, 5);
        c.change (host);
        const auto after = host.model.getSong();
        EXPECT_EQ (after.key, c.key);
        EXPECT_EQ (after.scale, c.scale);
        EXPECT_EQ (after.key, host.model.getCurrentKey());
        EXPECT_EQ (after.scale, host.model.getCurrentScale());
    }
}

// A key change that keeps the white-key offset (here the offset stays 0)
// still rotates what the rotation moves: a black key's mapping, or a white
// key's onto a black key; a white key mapped onto a white key stays.
TEST (ModelDispatch, KeyChangeKeepingTheOffsetMovesOnlyWhatTheRotationMoves)
{
    struct Case
    {
        const char* name;
        int key, mappedKey;
        std::array<int, 12> expected;
    };
    // Key preset 0 goes from C to G. In the results a black key counts as the white key below it:
    // C# mapped to D# becomes C mapped to D, and D mapped to D# ends as D on itself. C mapped to E
    // has nothing to move.
    const Case cases[] = {
        { "white onto white", 0, 4, { 4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
        { "black key mapped", 1, 3, { 2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
        { "white onto black", 2, 3, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ModelHost host;
        host.loadDefaults();
        set (host, ParameterIds::keyMapping (c.key), (float) c.mappedKey);
        set (host, ParameterIds::key (0), 7.0f);
        // If the offset moved as well, the white keys would rotate too and the table above would
        // not apply.
        ASSERT_EQ (host.model.getWhiteKeyOffset(), host.model.getPreviousWhiteKeyOffset());
        for (int k = 0; k < 12; ++k)
        {
            EXPECT_EQ (host.model.getEngineValues().keyMapping (k).load(), (float) c.expected[(size_t) k]) << k;
            EXPECT_EQ (host.value (ParameterIds::keyMapping (k)), (float) c.expected[(size_t) k]) << k;
        }
    }
}
