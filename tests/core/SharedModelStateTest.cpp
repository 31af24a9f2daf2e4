#include "core/MessageThreadClock.h"
#include "core/QuorvaneAudioProcessor.h"
#include "tests/core/ModelFixture.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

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
