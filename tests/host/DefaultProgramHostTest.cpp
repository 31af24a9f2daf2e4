#include "tests/host/HostFixture.h"

#include <set>

// A fresh instance plays what the built-in program holds, as a restored one does.
class DefaultProgramHost : public ::testing::TestWithParam<PluginFormat>
{
};

TEST_P (DefaultProgramHost, FreshInstanceSequencersStrikeTheProgramsFirstPattern)
{
    struct Case
    {
        const char* sequencerOn;
        const char* heldKey;
    };
    const Case cases[] = {
        { "CG Step Sequencer On", "0 90 30 64\n" },   // key 48
        { "SSMA Step Sequencer On", "0 90 48 64\n" }, // key 72
    };

    // Pattern 0 of either engine: steps 0 1 3 6 7 9 12 14, a sixteenth
    // (6000 samples) each, in the second and third bar (the first strike
    // waits for the switch that comes with the first block).
    std::set<juce::int64> expected;
    for (const auto bar : { 1, 2 })
        for (const auto step : { 0, 1, 3, 6, 7, 9, 12, 14 })
            expected.insert ((bar * 16 + step) * 6000);

    for (const auto& c : cases)
    {
        const auto host = loadQuorvane (GetParam());
        ASSERT_NE (host, nullptr);
        ASSERT_TRUE (host->setParameter (c.sequencerOn, 1.0f)) << c.sequencerOn;

        std::set<juce::int64> strikes;
        for (const auto& e : host->play (events (c.heldKey), 48 * 6000))
            if (e.message.isNoteOn() && e.sample >= 16 * 6000)
                strikes.insert (e.sample);
        EXPECT_EQ (strikes, expected) << c.sequencerOn;
    }
}

INSTANTIATE_TEST_SUITE_P (BothFormats, DefaultProgramHost, ::testing::Values (PluginFormat::vst3, PluginFormat::vst2), formatName);
