#include "tests/host/HostFixture.h"

// Instruments that nobody here built, hosted through our VST2 layer: if the
// layer's declarations drifted from the ABI, these would not load or not play.
TEST (Vst2Abi, DebianInstrumentsLoadAndPlay)
{
    const char* const instruments[] = { "/usr/lib/vst/amsynth_vst.so", "/usr/lib/vst/Kars-vst.so" };

    for (const auto* path : instruments)
    {
        SCOPED_TRACE (path);
        const juce::File file (path);
        ASSERT_TRUE (file.existsAsFile()) << "install the Debian packages amsynth and dpf-plugins-vst";

        juce::String error;
        auto instance = TestHost::loadPlugin (file, 48000.0, 512, error);
        ASSERT_NE (instance, nullptr) << error;
        EXPECT_TRUE (instance->getPluginDescription().isInstrument);
        EXPECT_GE (instance->getTotalNumOutputChannels(), 1);

        TestHost host (std::move (instance), {});
        float loudest = 0.0f;
        for (int block = 0; block < 40 && loudest == 0.0f; ++block)
        {
            host.play (block == 0 ? events ("0 90 45 7f\n") : std::vector<TestHost::TimedEvent> {}, 512);
            loudest = juce::jmax (loudest, host.getLastAudio().getMagnitude (0, 512));
        }
        EXPECT_GT (loudest, 0.0f);
    }
}
