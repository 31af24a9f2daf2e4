#pragma once

#include <juce_core/juce_core.h>

/** Points HOME, the XDG folders and TMPDIR into one temporary folder for the
    whole test process, before anything asks for a folder, so no test touches
    the real home. */
namespace testing_support
{
juce::File getSandboxFolder();
void installSandboxEnvironment();
} // namespace testing_support
