// Costs of the editor's look: constructing each look-and-feel (it creates
// the typeface from the embedded font), decoding the main background, and the
// memory the decoded images take; then the whole editor: from construction to
// its first complete paint, and one paint of it. Outside ctest: QuorvaneGuiBench.

#include "core/QuorvaneAudioProcessor.h"
#include "ui/QuorvaneAudioProcessorEditor.h"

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
// What a user waits for when opening the editor: the host's wrapper creates
// it, then the window's first paint draws every child. The processor, like a
// loaded plug-in, exists beforehand; the first editor of the process also
// makes the process-wide look-and-feel, so one warm-up opening runs first.
void openEditorToFirstPaint (benchmark::State& state)
{
    QuorvaneAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    delete processor.createEditorIfNeeded();

    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        benchmark::DoNotOptimize (image.getPixelData());
    }
}

// One complete paint of an open editor, in process (no window).
void renderWholeEditor (benchmark::State& state)
{
    QuorvaneAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);

    for (auto _ : state)
    {
        auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        benchmark::DoNotOptimize (image.getPixelData());
    }
}
} // namespace

BENCHMARK (constructLookAndFeel<LookAndFeelGlobal>)->Unit (benchmark::kMicrosecond);
BENCHMARK (constructLookAndFeel<DefaultLookAndFeel>)->Unit (benchmark::kMicrosecond);
BENCHMARK (constructLookAndFeel<SettingsLookAndFeel>)->Unit (benchmark::kMicrosecond);
BENCHMARK (decodeMainBackground)->Unit (benchmark::kMillisecond);
BENCHMARK (decodedImageMemory)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (openEditorToFirstPaint)->Unit (benchmark::kMillisecond);
BENCHMARK (renderWholeEditor)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
