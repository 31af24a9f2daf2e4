#include "tests/host/HostFixture.h"
#include "tests/support/TestEnvironment.h"

// The tool's MIDI file is how a failing run is replayed by hand: its times
// must be the sample positions the plug-in emitted.
TEST (TestHostTool, MidiFileKeepsSamplePositions)
{
    const auto emitted = events ("0 90 30 64\n1 90 34 50\n12345 80 30 00\n23999 b0 07 10\n24000 80 34 00\n");
    const auto file = testing_support::getSandboxFolder().getChildFile ("tmp/emitted.mid");

    struct Case { double rate, bpm; };
    for (const auto c : { Case { 48000.0, 120.0 }, Case { 44100.0, 120.0 }, Case { 96000.0, 90.0 } })
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz " + juce::String (c.bpm) + " bpm");
        ASSERT_TRUE (TestHost::writeMidiFile (emitted, file, c.rate, c.bpm));
        EXPECT_EQ (eventText (TestHost::readMidiFile (file, c.rate)), eventText (emitted));
    }
}

TEST (TestHostTool, PlayHeadWrapsAtTheLoopEnd)
{
    TestHost::Transport transport;
    transport.looping = true;
    transport.loopStartPpq = 4.0;
    transport.loopEndPpq = 8.0; // 24000 samples per beat at 48 kHz, 120 bpm
    auto host = loadQuorvane (PluginFormat::vst3, transport);
    ASSERT_NE (host, nullptr);

    host->play ({}, 8 * 24000 + 100);
    const auto position = host->playHead().getPosition();
    ASSERT_TRUE (position.hasValue());
    EXPECT_EQ (*position->getTimeInSamples(), 4 * 24000 + 100);
    EXPECT_TRUE (position->getIsLooping());
}
