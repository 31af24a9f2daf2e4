// Any bytes as a program file, loaded the way the editor's "load file" does
// (file, XML, program), then written out again.
#include "tests/fuzz/FuzzSupport.h"

#include "core/QuorvaneAudioProcessor.h"
#include "tests/support/TestEnvironment.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzing::startFramework();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static auto* processor = new QuorvaneAudioProcessor();
    static const auto file = testing_support::getSandboxFolder().getChildFile ("tmp/fuzzed-program.xml");

    file.replaceWithData (data, size);
    processor->loadPresetFile (file.getFullPathName());
    processor->getModel().createProgramXml (true);
    return 0;
}
