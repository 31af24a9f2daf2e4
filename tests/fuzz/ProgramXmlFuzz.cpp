// Any text as a program file: loaded into a model, then written out again.
#include "tests/fuzz/FuzzSupport.h"

#include "core/QuorvaneAudioProcessor.h"
#include <algorithm>
#include <limits>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzing::startFramework();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static auto* processor = new QuorvaneAudioProcessor();

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) std::min (size, (std::size_t) 1 << 24));
    processor->model.loadProgramXml (text, true);
    processor->model.createProgramXml (true);
    return 0;
}
