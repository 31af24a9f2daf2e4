/*
 * Exercises the layer that holds parameter values ahead of the model, and the attachments that
 * bind widgets to parameters. A queued value can be read from the layer at once, while the model
 * parameter follows only when messages are pumped; one listener records what the model reports and
 * another counts what the host hears. The full-layer test covers lookup by id and by entry index,
 * and the last test binds real widgets.
 */
#include "tests/core/ModelFixture.h"
#include "tests/support/MessagePump.h"
#include "ui/widgets/ButtonAttachment.h"
#include "ui/widgets/ComboBoxAttachment.h"
#include "ui/widgets/SliderAttachment.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

using testing_support::ModelHost;

namespace
{
/** Counts what the host would be told about one parameter. */
struct HostSpy : public juce::AudioProcessorListener
{
    explicit HostSpy (int index) : watched (index) {}
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { calls += index == watched ? 1 : 0; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    int watched, calls = 0;
};

struct ValueSpy : public juce::AudioProcessorValueTreeState::Listener
{
    void parameterChanged (const juce::String&, float value) override { values.push_back (value); }
    std::vector<float> values;
};

// The layer is built from the host's state, so host must stay declared before it. The listener is
// added after the defaults are loaded, which keeps their changes out of the recorded values.
struct LayerTest : public ::testing::Test
{
    LayerTest()
    {
        host.model.createAndAddParameter ("ml0ArpPreset", "SSMA Arp Preset", { 0.0f, 5.0f, 1.0f }, 0.0f, true, false);
        host.loadDefaults();
        host.model.state.addParameterListener ("ml0ArpPreset", &values);
    }

    // Runs before the members are destroyed, so the state never holds a pointer to a dead
    // listener.
    ~LayerTest() override { host.model.state.removeParameterListener ("ml0ArpPreset", &values); }

    ModelHost host;
    ParameterLayer layer { host.model.state };
    ValueSpy values;
    const juce::Identifier arpPreset { "ml0ArpPreset" };
};
} // namespace

TEST_F (LayerTest, QueuedValueIsReadBackAtOnceAndAppliedLaterWithoutTellingTheHost)
{
    layer.addParameter (0.0f, arpPreset);
    HostSpy spy (host.parameter (arpPreset).getParameterIndex());
    host.addListener (&spy);

    EXPECT_EQ (layer.getValue (arpPreset), 0);
    layer.queueValue (arpPreset, 3.0f);
    EXPECT_EQ (layer.getValue (arpPreset), 3);
    // No messages have been pumped yet: the layer already answers 3 while the parameter still
    // holds 0.
    EXPECT_EQ (host.value (arpPreset), 0.0f);

    EXPECT_TRUE (testing_support::pumpMessagesUntil ([&] { return host.value (arpPreset) == 3.0f; }, 5000));
    EXPECT_EQ (values.values, std::vector<float> { 3.0f });
    EXPECT_EQ (spy.calls, 0);
    // The spy is a local and dies before the fixture's host, so it has to be taken off here.
    host.removeListener (&spy);
}

TEST_F (LayerTest, OnlyTheLastQueuedValueIsApplied)
{
    layer.addParameter (0.0f, arpPreset);
    layer.queueValue (arpPreset, 5.0f);
    layer.queueValue (arpPreset, 2.0f);
    // Both were queued before the applier could run: it applies once, the last.
    ASSERT_TRUE (testing_support::pumpMessagesUntil ([&] { return ! values.values.empty(); }, 5000));
    ASSERT_TRUE (testing_support::pumpClockPasses (2)); // a second apply would have come by now
    EXPECT_EQ (values.values, std::vector<float> { 2.0f });
}

TEST_F (LayerTest, ValuesOutsideTheRangeAreClamped)
{
    layer.addParameter (0.0f, arpPreset);
    // The fixture's range is 0 to 5 in steps of 1, so 9 has to arrive as 5.
    layer.queueValue (arpPreset, 9.0f);
    ASSERT_TRUE (testing_support::pumpMessagesUntil ([&] { return ! values.values.empty(); }, 5000));
    EXPECT_EQ (host.value (arpPreset), 5.0f);
}

TEST_F (LayerTest, IdsWithoutEntryAreIgnored)
{
    layer.queueValue (ParameterIds::scale (0), 2.0f);
    EXPECT_EQ (layer.getValue (ParameterIds::scale (0)), 0);
    // 5 is the loaded default of scale 0, so the queued 2 must not have reached it.
    EXPECT_TRUE (testing_support::pumpMessagesUntil ([&] { return host.value (ParameterIds::scale (0)) == 5.0f; }, 5000));
}

// A full layer, every id twice: each finds its first entry, through however
// many neighbours share its place in the index.
TEST_F (LayerTest, EveryIdFindsItsFirstEntryInAFullLayer)
{
    constexpr int distinct = ParameterLayer::maxEntries / 2;
    std::vector<juce::Identifier> ids;
    for (int i = 0; i < distinct; ++i)
        ids.emplace_back ("layerTest" + juce::String (i));

    // Round 0 stores i and round 1 stores 1000 + i under the same id. Duplicates take entries of
    // their own, and reading i back, not 1000 + i, shows that the first one wins.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < distinct; ++i)
            layer.addParameter ((float) (i + 1000 * round), ids[(size_t) i]);
    ASSERT_EQ (layer.getNumEntries(), ParameterLayer::maxEntries);

    for (int i = 0; i < distinct; ++i)
        ASSERT_EQ (layer.getValue (ids[(size_t) i]), i) << i;
    // With no free entry left, a search for a missing id must still come to an end.
    EXPECT_EQ (layer.getValue (juce::Identifier ("layerTestMissing")), 0);

    // An entry found once serves as the id does; no entry, no effect.
    const auto entry = layer.findEntry (ids[7]);
    EXPECT_EQ (layer.getValueAt (entry), 7);
    layer.queueValueAt (entry, 70.0f);
    EXPECT_EQ (layer.getValue (ids[7]), 70);
    EXPECT_EQ (layer.findEntry (juce::Identifier ("layerTestMissing")), -1);
    layer.queueValueAt (-1, 5.0f);
    // maxEntries is one past the last index, so both ends of the range are tried.
    layer.queueValueAt (ParameterLayer::maxEntries, 5.0f);
    EXPECT_EQ (layer.getValueAt (-1), 0);
    EXPECT_EQ (layer.getValueAt (ParameterLayer::maxEntries), 0);
}

TEST (ModelAttachments, BindByIdAndRefuseUnknownIds)
{
    ModelHost host;
    host.loadDefaults();

    juce::ToggleButton button;
    auto buttonAttachment = host.model.createButtonAttachment ("quorvaneOn", button);
    ASSERT_NE (buttonAttachment, nullptr);
    EXPECT_TRUE (button.getToggleState());
    EXPECT_EQ (host.model.createButtonAttachment ("noSuchParameter", button), nullptr);

    juce::Slider slider;
    EXPECT_EQ (host.model.createSliderAttachment ("noSuchParameter", slider), nullptr);
    auto sliderAttachment = host.model.createSliderAttachment ("dispArp", slider);
    ASSERT_NE (sliderAttachment, nullptr);
    // The synchronous notification reaches the attachment inside setValue, so the model can be
    // checked without pumping messages.
    slider.setValue (4.0, juce::sendNotificationSync);
    EXPECT_EQ (host.value (ParameterIds::dispArp()), 4.0f);

    juce::ComboBox box;
    for (int v = 0; v < 35; ++v)
        box.addItem (juce::String (v), v + 1);
    // Unlike the button and slider calls, this one returns an object even for an unknown id, so
    // null can't serve as the test for it.
    EXPECT_NE (host.model.createComboBoxAttachment ("noSuchParameter", box), nullptr);
    auto boxAttachment = host.model.createComboBoxAttachment ("scale0", box);
    // Item ids are value + 1, because a combo box uses id 0 for no selection. The default 5 is
    // therefore item 6.
    EXPECT_EQ (box.getSelectedId(), 6);
    boxAttachment.reset();
    sliderAttachment.reset();
    buttonAttachment.reset();
}
