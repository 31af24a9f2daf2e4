#include "core/MessageThreadClock.h"
#include "core/QuorvaneAudioProcessor.h"
#include "tests/core/ModelFixture.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>
#include <map>
#include <thread>

using testing_support::ModelHost;
using testing_support::pumpMessagesUntil;

namespace
{
constexpr int takeOverDeadlineMilliseconds = 10000;

/** Counts the ticks of the clock that drives the models, at their 200 ms
    period. Started after them, it is called after each of them in a pass,
    so each of its ticks means every model ticked at least once since it
    started: a test waits for ticks, not for time a loaded machine may not
    give the timer. */
struct ModelTicks : MessageThreadClock::Client
{
    ModelTicks() : MessageThreadClock::Client (200) { startTicking(); }
    ~ModelTicks() override { stopTicking(); }
    void clockTicked() override { ++ticks; }

    bool waitFor (int count)
    {
        return pumpMessagesUntil ([this, count] { return ticks >= count; }, takeOverDeadlineMilliseconds);
    }

    int ticks = 0;
};

float value (QuorvaneAudioProcessor& p, const juce::Identifier& id)
{
    return p.getModel().state.getRawParameterValue (id.toString())->load();
}

void set (QuorvaneAudioProcessor& p, const juce::Identifier& id, float v)
{
    p.getModel().setParameterValue (v, id);
}

/** Applies shared key mappings as the chord generator does: only when they differ. */
struct MappingFollower : public DataModel::Listener
{
    void keyMappingChanged (DataModel& model, int key, int mapped) override
    {
        const auto& id = ParameterIds::keyMapping (key);
        if (juce::roundToInt (model.state.getRawParameterValue (id.toString())->load()) != mapped)
            model.setParameterValue ((float) mapped, id);
    }

    void scalePresetChanged (DataModel&, int preset) override { scalePresets.push_back (preset); }

    std::vector<int> scalePresets;
};

struct Follow
{
    Follow (QuorvaneAudioProcessor& p) : processor (p) { processor.getModel().addListener (&follower); }
    ~Follow() { processor.getModel().removeListener (&follower); }
    QuorvaneAudioProcessor& processor;
    MappingFollower follower;
};
} // namespace

TEST (SharedModelState, FirstInstancePublishesItsDefaults)
{
    QuorvaneAudioProcessor first;
    const auto& shared = first.getModel().getSharedState();
    ASSERT_TRUE (shared.isDirty());

    const float scales[] = { 5, 0, 1, 4 }, keys[] = { 0, 5, 7 };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (shared.scales[(size_t) i].load(), scales[i]);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (shared.keys[(size_t) i].load(), keys[i]);
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ (shared.keyMapping[(size_t) k].load(), k);
}

TEST (SharedModelState, InstancesFollowEachOthersScalesButNotChordGroups)
{
    QuorvaneAudioProcessor a, b;
    Follow followB (b);

    set (a, ParameterIds::scalePreset(), 2);
    set (a, ParameterIds::scale (1), 14);
    set (a, ParameterIds::key (0), 4);
    set (a, ParameterIds::chordProgression(), 9);
    set (a, ParameterIds::chordGroupPreset(), 3);
    set (a, ParameterIds::chordGroup (2), 30);
    ASSERT_TRUE (ModelTicks().waitFor (1));

    EXPECT_EQ (value (b, ParameterIds::scalePreset()), 2.0f);
    EXPECT_EQ (value (b, ParameterIds::scale (1)), 14.0f);
    EXPECT_EQ (value (b, ParameterIds::key (0)), 4.0f);
    EXPECT_EQ (value (b, ParameterIds::chordProgression()), 9.0f);
    EXPECT_EQ (followB.follower.scalePresets, std::vector<int> { 2 });

    EXPECT_EQ (value (b, ParameterIds::chordGroupPreset()), 0.0f);
    EXPECT_EQ (value (b, ParameterIds::chordGroup (2)), 6.0f);
}

TEST (SharedModelState, NewInstanceKeepsWhatTheOthersShare)
{
    QuorvaneAudioProcessor a;
    set (a, ParameterIds::scale (0), 3);
    set (a, ParameterIds::keyPreset(), 1);
    set (a, ParameterIds::key (1), 9);
    set (a, ParameterIds::chordProgression(), 12);
    // The progression lays out the keys, then one is changed.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return value (a, ParameterIds::keyMapping (4)) == 5.0f; },
                                    takeOverDeadlineMilliseconds));
    ASSERT_EQ (value (a, ParameterIds::keyMapping (4)), 5.0f);
    set (a, ParameterIds::keyMapping (4), 7);

    QuorvaneAudioProcessor late;
    Follow followLate (late);
    // Its own default program must not have overwritten the shared record.
    EXPECT_EQ (late.getModel().getSharedState().scales[0].load(), 3.0f);
    EXPECT_EQ (late.getModel().getSharedState().keyMapping[4].load(), 7);

    ASSERT_TRUE (ModelTicks().waitFor (1));
    EXPECT_EQ (value (late, ParameterIds::scale (0)), 3.0f);
    EXPECT_EQ (value (late, ParameterIds::keyPreset()), 1.0f);
    EXPECT_EQ (value (late, ParameterIds::key (1)), 9.0f);
    EXPECT_EQ (value (late, ParameterIds::chordProgression()), 12.0f);
    EXPECT_EQ (value (late, ParameterIds::keyMapping (4)), 7.0f);
    EXPECT_EQ (value (a, ParameterIds::scale (0)), 3.0f);
}

TEST (SharedModelState, TakenOverMappingsAreNotRotatedASecondTime)
{
    QuorvaneAudioProcessor a, b;
    Follow followA (a), followB (b);

    for (auto* p : { &a, &b })
    {
        set (*p, ParameterIds::mapping(), 3); // not shared: each instance in mode 3
        set (*p, ParameterIds::scale (0), 0);
    }
    // A loaded machine may run the model's tick late: wait for what it brings.
    set (a, ParameterIds::keyMapping (0), 4);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return value (b, ParameterIds::keyMapping (0)) == 4.0f; },
                                                     takeOverDeadlineMilliseconds));

    set (a, ParameterIds::key (0), 11); // C -> B: A rotates 0 -> 4 into 11 -> 2
    ASSERT_EQ (value (a, ParameterIds::keyMapping (11)), 2.0f);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return value (b, ParameterIds::key (0)) == 11.0f; },
                                                     takeOverDeadlineMilliseconds));
    ASSERT_TRUE (ModelTicks().waitFor (2)); // a second rotation would come within two ticks

    for (auto* p : { &a, &b })
    {
        SCOPED_TRACE (p == &a ? "A" : "B");
        EXPECT_EQ (value (*p, ParameterIds::key (0)), 11.0f);
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ (value (*p, ParameterIds::keyMapping (k)), k == 11 ? 2.0f : (float) k) << k;
    }
}

TEST (SharedModelState, LastModelGoneMeansAFreshRecord)
{
    {
        QuorvaneAudioProcessor a;
        EXPECT_TRUE (a.getModel().getSharedState().isDirty());
    }
    ModelHost fresh;
    EXPECT_FALSE (fresh.model.getSharedState().isDirty());
    EXPECT_EQ (fresh.model.getSharedState().keyMapping[5].load(), 5);
}

namespace
{
// What the instances share, as one instance holds it, by parameter id.
using SharedValues = std::map<juce::String, float>;

SharedValues sharedValuesOf (QuorvaneAudioProcessor& p)
{
    std::vector<juce::Identifier> ids { ParameterIds::scalePreset(), ParameterIds::keyPreset(), ParameterIds::chordProgression() };
    for (int i = 0; i < 4; ++i)
        ids.push_back (ParameterIds::scale (i));
    for (int i = 0; i < 3; ++i)
        ids.push_back (ParameterIds::key (i));
    for (int k = 0; k < 12; ++k)
        ids.push_back (ParameterIds::keyMapping (k));
    for (const auto k : { 0, 2, 4, 5, 7, 9, 11 })
        for (const auto d : SharedModelState::degrees)
            ids.push_back (ParameterIds::chordStepAccidental (0, k, d));

    SharedValues values;
    for (const auto& id : ids)
        values[id.toString()] = value (p, id);
    return values;
}

// The ids whose values differ, with both values: "" when the same.
std::string differences (const SharedValues& held, const SharedValues& wanted)
{
    std::string text;
    for (const auto& [id, v] : wanted)
        if (const auto found = held.find (id); found == held.end() || found->second != v)
            text += id.toStdString() + " " + std::to_string (found != held.end() ? found->second : -1.0f) + " for " + std::to_string (v) + "; ";
    return text;
}

/** A host's automation: set from a thread of its own. */
void automate (QuorvaneAudioProcessor& p, const std::vector<std::pair<juce::Identifier, float>>& changes)
{
    std::thread host ([&]
                      {
                          for (const auto& [id, plain] : changes)
                          {
                              auto* parameter = p.getModel().state.getParameter (id.toString());
                              parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
                          }
                      });
    host.join();
}
} // namespace

// A set to D Major with G mapped to A after a progression, B beside it; C
// comes later and its host changes a chord group, the melody mapping, a key
// mapping and a chord step before C's first tick. Only what C changed is
// shared; C's default program never is.
TEST (SharedModelState, LateInstanceThatChangesAtOnceKeepsWhatIsShared)
{
    QuorvaneAudioProcessor a, b;
    set (a, ParameterIds::chordProgression(), 12);
    set (a, ParameterIds::key (0), 2);
    set (a, ParameterIds::scale (0), 0);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return sharedValuesOf (b) == sharedValuesOf (a); }, takeOverDeadlineMilliseconds));
    set (a, ParameterIds::keyMapping (7), 9);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return value (b, ParameterIds::keyMapping (7)) == 9.0f; }, takeOverDeadlineMilliseconds));
    ASSERT_TRUE (ModelTicks().waitFor (2));
    auto expected = sharedValuesOf (a);
    ASSERT_EQ (differences (sharedValuesOf (b), expected), "");

    QuorvaneAudioProcessor c;
    EXPECT_EQ (differences (sharedValuesOf (c), expected), "") << "C holds the shared values once it is built";

    automate (c, { { ParameterIds::chordGroup (0), 12.0f },
                   { ParameterIds::mapping(), 2.0f }, // no white-key offset, as mode 1
                   { ParameterIds::keyMapping (4), 5.0f },
                   { ParameterIds::chordStepAccidental (0, 0, 3), 2.0f } });
    ASSERT_TRUE (ModelTicks().waitFor (2));

    expected[ParameterIds::keyMapping (4).toString()] = 5.0f;
    expected[ParameterIds::chordStepAccidental (0, 0, 3).toString()] = 2.0f;
    for (auto* p : { &a, &b, &c })
    {
        SCOPED_TRACE (p == &a ? "A" : p == &b ? "B" : "C");
        EXPECT_EQ (differences (sharedValuesOf (*p), expected), "");
    }
    // Chord groups and the melody mapping stay each instance's own.
    EXPECT_EQ (value (a, ParameterIds::chordGroup (0)), 1.0f);
    EXPECT_EQ (value (a, ParameterIds::mapping()), 1.0f);
}

// A value the record did not change since this instance last saw it is this
// instance's to keep: here one its sync did not publish, as a change the
// record has not yet taken. The take-over brings only what another wrote.
TEST (SharedModelState, TakeOverAppliesOnlyWhatTheRecordChanged)
{
    QuorvaneAudioProcessor a, b;
    ASSERT_TRUE (ModelTicks().waitFor (1));

    b.getModel().syncEnabled = false;
    set (b, ParameterIds::scale (0), 7);
    b.getModel().syncEnabled = true;
    set (a, ParameterIds::key (0), 4);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return value (b, ParameterIds::key (0)) == 4.0f; }, takeOverDeadlineMilliseconds));
    ASSERT_TRUE (ModelTicks().waitFor (2));

    EXPECT_EQ (value (b, ParameterIds::scale (0)), 7.0f);
    EXPECT_EQ (value (a, ParameterIds::scale (0)), 5.0f);
}

// Once shared, nothing changes: the ticks that follow apply nothing.
TEST (SharedModelState, UnchangedRecordIsNotTakenOverAgain)
{
    struct MappingCount : public DataModel::Listener
    {
        void keyMappingChanged (DataModel&, int, int) override { ++count; }
        int count = 0;
    };

    QuorvaneAudioProcessor a, b;
    set (a, ParameterIds::key (0), 4);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return value (b, ParameterIds::key (0)) == 4.0f; }, takeOverDeadlineMilliseconds));
    ASSERT_TRUE (ModelTicks().waitFor (1));

    MappingCount counted;
    b.getModel().addListener (&counted);
    ASSERT_TRUE (ModelTicks().waitFor (3));
    b.getModel().removeListener (&counted);
    EXPECT_EQ (counted.count, 0);
}

// Taking over its own writes moves nothing this model has seen: no row waits
// to be published again, so the next shift publishes only what it changes.
TEST (SharedModelState, TakingOverItsOwnWritesLeavesNothingToPublishAgain)
{
    QuorvaneAudioProcessor a;
    const juce::SharedResourcePointer<SharedModelState> record;
    ASSERT_TRUE (ModelTicks().waitFor (1));
    const auto writes = record->getWriteCount();
    set (a, ParameterIds::scale (0), 7);
    ASSERT_NE (record->getWriteCount(), writes);
    ASSERT_TRUE (ModelTicks().waitFor (2));

    const auto rows = a.getModel().getEngineValues().getUnpublished().load() & ModelEngineValues::allAccidentalRows;
    EXPECT_EQ (rows, 0u);
}

// Two hosts automate two instances at once, one the key and scale, the other
// its own chord group and melody mapping, while the message thread takes the
// record over in both: they end in step on the last key and scale.
TEST (SharedModelStateThreads, AutomationInTwoInstancesWhileTheyTakeOver)
{
    QuorvaneAudioProcessor a, b;
    constexpr int changes = 300;
    std::atomic<int> running { 2 };
    const auto automateEach = [&running] (QuorvaneAudioProcessor& p, juce::Identifier first, int firstEnd, juce::Identifier second, int secondEnd)
    {
        return std::thread ([&p, &running, first, firstEnd, second, secondEnd]
                            {
                                auto& state = p.getModel().state;
                                for (int i = 0; i < changes; ++i)
                                {
                                    state.getParameter (first.toString())->setValueNotifyingHost ((float) (i % (firstEnd + 1)) / (float) firstEnd);
                                    state.getParameter (second.toString())->setValueNotifyingHost ((float) (i % (secondEnd + 1)) / (float) secondEnd);
                                }
                                --running;
                            });
    };
    auto hostA = automateEach (a, ParameterIds::key (0), 11, ParameterIds::scale (0), 34);
    auto hostB = automateEach (b, ParameterIds::chordGroup (0), 34, ParameterIds::mapping(), 4);
    const auto finished = pumpMessagesUntil ([&] { return running.load() == 0; }, 60000);
    hostA.join();
    hostB.join();
    ASSERT_TRUE (finished);

    ASSERT_TRUE (pumpMessagesUntil ([&] { return sharedValuesOf (a) == sharedValuesOf (b); }, takeOverDeadlineMilliseconds))
        << differences (sharedValuesOf (b), sharedValuesOf (a));
    EXPECT_EQ (value (b, ParameterIds::key (0)), (float) ((changes - 1) % 12));
    EXPECT_EQ (value (b, ParameterIds::scale (0)), (float) ((changes - 1) % 35));
    EXPECT_EQ (value (a, ParameterIds::chordGroup (0)), 1.0f);
}
