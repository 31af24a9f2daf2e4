/*
 * Feeds short MIDI scripts through a freshly loaded instance, once per plug-in format, and
 * compares what comes out as text. Each test states its input and on/off state to playThrough,
 * then checks the returned events. With times the text pins sample positions; without them it pins
 * only which messages came out, which is what both formats can promise for controllers.
 */
#include "tests/host/HostFixture.h"

class MidiRoadHost : public ::testing::TestWithParam<PluginFormat>
{
protected:
    // Loads a new instance on each call, so no held notes or settings carry over between scripts.
    // A failed load returns no events, and the caller's comparison then fails. The check below is
    // an EXPECT because a fatal ASSERT cannot be used in a function that returns a value.
    std::vector<TestHost::TimedEvent> playThrough (const char* input, bool on)
    {
        auto host = loadQuorvane (GetParam());
        if (host == nullptr)
            return {};
        if (! on)
        {
            EXPECT_TRUE (host->setParameter ("Quorvane On/Off", 0.0f));
        }
        return host->play (events (input), 2048);
    }

    // VST3 hosts deliver controllers and pitch bend as parameter changes at
    // the block start, so only VST2 keeps their sample positions.
    bool keepsControllerTimes() const { return GetParam() == PluginFormat::vst2; }
};

TEST_P (MidiRoadHost, OffPassesBothStreamsUnchanged)
{
    const auto out = playThrough ("100 90 30 64\n"
                                  "100 90 40 64\n"
                                  "200 b4 07 50\n"
                                  "300 f8\n"
                                  "900 80 30 00\n"
                                  "900 80 40 00\n",
                                  false);

    const auto notes = eventText (out);
    EXPECT_NE (notes.find ("100 90 30 64\n100 90 40 64\n"), std::string::npos) << notes;
    EXPECT_NE (notes.find ("900 80 30 00\n900 80 40 00\n"), std::string::npos) << notes;

    // The controller reaches both streams and keeps its channel; clock never passes.
    EXPECT_EQ (eventText (out, false), "80 30 00\n80 40 00\n90 30 64\n90 40 64\nb4 07 50\nb4 07 50\n");
    if (keepsControllerTimes())
    {
        EXPECT_EQ (eventText (out), "100 90 30 64\n100 90 40 64\n200 b4 07 50\n200 b4 07 50\n900 80 30 00\n900 80 40 00\n");
    }
}

TEST_P (MidiRoadHost, OnMovesChannelMessagesToChannelOneAndDropsTransport)
{
    // Status b4 is controller on channel 5 and must come out once as b0, channel 1. Controllers 17
    // and 18 (hex) are swallowed along with the f2 to fc and f8 messages.
    const auto out = playThrough ("200 b4 07 50\n"
                                  "210 b4 17 7f\n"
                                  "220 b4 18 7f\n"
                                  "230 f2 00 00\n"
                                  "240 fa\n"
                                  "250 fb\n"
                                  "260 fc\n"
                                  "270 f8\n",
                                  true);

    EXPECT_EQ (eventText (out, false), "b0 07 50\n");
    if (keepsControllerTimes())
    {
        EXPECT_EQ (eventText (out), "200 b0 07 50\n");
    }
}

TEST_P (MidiRoadHost, OnWritesTheChordStreamFirstAtEqualTimes)
{
    // Key 40 is sent before chord key 30 at the same sample, yet the four chord notes must come
    // out first, so input order alone cannot give the expected text.
    const auto out = playThrough ("100 90 40 64\n"
                                  "100 90 30 64\n"
                                  "100 90 31 64\n"
                                  "600 80 40 00\n"
                                  "600 80 30 00\n",
                                  true);

    // Black keys below middle C shift presets and play nothing themselves.
    EXPECT_EQ (eventText (out), "100 90 3c 64\n100 90 3f 64\n100 90 43 64\n100 90 46 64\n100 90 40 64\n"
                                "600 80 3c 00\n600 80 3f 00\n600 80 43 00\n600 80 46 00\n600 80 40 00\n");
}

TEST_P (MidiRoadHost, BlocksStraddlingEventsKeepTheirSamplePositions)
{
    // With blocks of 512 samples, 511 is the last sample of the first block and 512 the first of
    // the second; 1535 and 1536 straddle the third and fourth alike. An event snapped to its block
    // start would show up as 0 or 1024.
    const auto out = playThrough ("511 90 30 64\n512 90 48 64\n1535 80 30 00\n1536 80 48 00\n", true);
    EXPECT_EQ (eventText (out), "511 90 3c 64\n511 90 3f 64\n511 90 43 64\n511 90 46 64\n512 90 48 64\n"
                                "1535 80 3c 00\n1535 80 3f 00\n1535 80 43 00\n1535 80 46 00\n1536 80 48 00\n");
}

INSTANTIATE_TEST_SUITE_P (BothFormats, MidiRoadHost, ::testing::Values (PluginFormat::vst3, PluginFormat::vst2), formatName);
