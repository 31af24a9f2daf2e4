/*
 * Checks what a host learns about the plug-in before playing it: its description, buses, programs,
 * and the order and kind of its parameters. Tests on the fixture run for both formats and branch
 * where the formats report different things. The plain VST3 tests cover the controller parameters
 * and the accepted output layouts, which are checked for that format alone.
 */
#include "tests/host/HostFixture.h"

class PluginIdentity : public ::testing::TestWithParam<PluginFormat>
{
};

TEST_P (PluginIdentity, HostSeesOneInstrumentByHalvenord)
{
    const auto host = loadQuorvane (GetParam());
    ASSERT_NE (host, nullptr);
    auto& plugin = host->plugin();
    const auto description = plugin.getPluginDescription();

    EXPECT_EQ (description.name, "Quorvane");
    EXPECT_EQ (description.manufacturerName, "Halvenord");
    EXPECT_TRUE (description.version.startsWith ("1.0.15")) << description.version;
    EXPECT_TRUE (description.isInstrument);
    EXPECT_EQ (description.category, GetParam() == PluginFormat::vst3 ? "Instrument|Synth" : "Synth");
    EXPECT_TRUE (plugin.acceptsMidi());
    EXPECT_TRUE (plugin.producesMidi());

    EXPECT_EQ (plugin.getBusCount (true), 0);
    // Fatal, because the lines below dereference output bus 0.
    ASSERT_EQ (plugin.getBusCount (false), 1);
    EXPECT_EQ (plugin.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    if (GetParam() == PluginFormat::vst3)
    {
        EXPECT_EQ (plugin.getBus (false, 0)->getName(), "Output");
    }

    // A VST2 carries a single class whose id is the plug-in code.
    if (GetParam() == PluginFormat::vst2)
    {
        // The first character becomes the highest byte, so "Qvrn" is 0x5176726e.
        EXPECT_EQ (description.uniqueId, (int) juce::ByteOrder::bigEndianInt ("Qvrn"));
    }
}

TEST_P (PluginIdentity, ListsOnOffNotAutomatableAndProgramNamed)
{
    const auto host = loadQuorvane (GetParam());
    ASSERT_NE (host, nullptr);

    auto* onOff = host->findParameter ("Quorvane On/Off");
    ASSERT_NE (onOff, nullptr);
    // Read from a fresh instance, so this also fixes the default as on.
    EXPECT_FLOAT_EQ (onOff->getValue(), 1.0f);
    EXPECT_FALSE (onOff->isAutomatable());

    // VST3 lists programs only when there are several; a VST2 host sees the one.
    if (GetParam() == PluginFormat::vst2)
    {
        EXPECT_EQ (host->plugin().getNumPrograms(), 1);
        EXPECT_EQ (host->plugin().getProgramName (0), "Quorvane");
    }
}

TEST (PluginIdentityVst3, KeepsTheMidiControllerParametersAfterOurs)
{
    const auto host = loadQuorvane (PluginFormat::vst3);
    ASSERT_NE (host, nullptr);

    int controllers = 0;
    bool ownParameterAfterController = false;
    for (auto* parameter : host->plugin().getParameters())
    {
        const auto isController = parameter->getName (64).startsWith ("MIDI CC ");
        controllers += isController ? 1 : 0;
        // Set once a parameter that is neither a controller nor "Bypass" follows a controller.
        // Own, controller, Bypass leaves it false; own, controller, own makes it true. Bypass is
        // exempt, so it may stand on either side.
        ownParameterAfterController |= controllers > 0 && ! isController && parameter->getName (64) != "Bypass";
    }
    // 16 channels x (128 controllers + channel pressure + pitch bend)
    EXPECT_EQ (controllers, 2080);
    EXPECT_FALSE (ownParameterAfterController);
}

TEST (PluginIdentityVst3, AcceptsMonoOrStereoOutputOnly)
{
    const auto host = loadQuorvane (PluginFormat::vst3);
    ASSERT_NE (host, nullptr);
    auto& plugin = host->plugin();
    // The loaded plug-in is ready to play, and VST3 negotiates bus arrangements only while a
    // plug-in is inactive, so it is released before other layouts are asked about.
    plugin.releaseResources();

    // The input list stays empty, matching a plug-in without input buses, so only the output set
    // decides the answer.
    const auto layoutWith = [] (const juce::AudioChannelSet& output)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (output);
        return layout;
    };
    EXPECT_TRUE (plugin.checkBusesLayoutSupported (layoutWith (juce::AudioChannelSet::stereo())));
    EXPECT_TRUE (plugin.checkBusesLayoutSupported (layoutWith (juce::AudioChannelSet::mono())));
    EXPECT_FALSE (plugin.checkBusesLayoutSupported (layoutWith (juce::AudioChannelSet::create5point1())));
}

INSTANTIATE_TEST_SUITE_P (BothFormats, PluginIdentity, ::testing::Values (PluginFormat::vst3, PluginFormat::vst2), formatName);
