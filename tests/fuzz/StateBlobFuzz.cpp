// Any bytes a host may hand back as our state: restored, then saved again.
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
    // One instance for the whole run, as a host keeps it across restores.
    static auto* processor = new QuorvaneAudioProcessor();

    processor->setStateInformation (data, (int) std::min (size, (std::size_t) std::numeric_limits<int>::max()));
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    return 0;
}
