#pragma once

#include <cstddef>
#include <cstdint>

/** Shared start of every fuzz target: the test sandbox for HOME and the XDG
    folders (settings, log and presets land there, never in the real home),
    and the framework, left running for the whole process. */
namespace fuzzing
{
void startFramework();
} // namespace fuzzing

// libFuzzer's entry points, one pair per target.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);
