// Costs of the editor's look: constructing each look-and-feel (it creates
// the typeface from the embedded font), decoding the main background, and the
// memory the decoded images take. Outside ctest: QuorvaneGuiBench.

#include "engine/theory/NameLists.h"
#include "ui/lookandfeel/DefaultLookAndFeel.h"
#include "ui/lookandfeel/EmbeddedResources.h"
#include "ui/lookandfeel/LookAndFeelGlobal.h"
#include "ui/lookandfeel/SettingsLookAndFeel.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
template <typename LookAndFeel>
void constructLookAndFeel (benchmark::State& state)
{
    for (auto _ : state)
    {
        LookAndFeel look;
        benchmark::DoNotOptimize (&look);
    }
}

juce::Image decode (EmbeddedResources::Data d)
{
    return juce::ImageFileFormat::loadFrom (d.data, (size_t) d.size);
}

void decodeMainBackground (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto image = decode (EmbeddedResources::mainBackgroundPng());
        benchmark::DoNotOptimize (image.getPixelData());
    }
}

// Bytes of pixel data of every embedded image once decoded (ARGB, 4 per pixel).
void decodedImageMemory (benchmark::State& state)
{
    double bytes = 0.0, background = 0.0;
    for (auto _ : state)
    {
        std::vector<juce::Image> images { decode (EmbeddedResources::mainBackgroundPng()),
                                          decode (EmbeddedResources::fxChainBackgroundChordPng()),
                                          decode (EmbeddedResources::fxChainBackgroundMelodyPng()),
                                          decode (EmbeddedResources::settingsPageIconPng()) };
        for (int i = 1; i <= 12; ++i)
        {
            images.push_back (decode (EmbeddedResources::arpIconKeyUpPng (getArpPatternNames()[i])));
            images.push_back (decode (EmbeddedResources::arpIconKeyDownPng (getArpPatternNames()[i])));
        }

        bytes = 0.0;
        for (const auto& image : images)
        {
            const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
            bytes += (double) pixels.lineStride * image.getHeight();
        }
        background = (double) juce::Image::BitmapData (images[0], juce::Image::BitmapData::readOnly).lineStride * 1062;
    }

    state.counters["decodedBytes"] = bytes;
    state.counters["mainBackgroundBytes"] = background;
}
} // namespace

BENCHMARK (constructLookAndFeel<LookAndFeelGlobal>)->Unit (benchmark::kMicrosecond);
BENCHMARK (constructLookAndFeel<DefaultLookAndFeel>)->Unit (benchmark::kMicrosecond);
BENCHMARK (constructLookAndFeel<SettingsLookAndFeel>)->Unit (benchmark::kMicrosecond);
BENCHMARK (decodeMainBackground)->Unit (benchmark::kMillisecond);
BENCHMARK (decodedImageMemory)->Unit (benchmark::kMillisecond)->Iterations (3);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
