#pragma once

#include <juce_core/juce_core.h>

/** The display's tools the host drives (xdotool, ImageMagick's import), run
    to their end. */
namespace ExternalTool
{
/** Runs `command` and waits up to 30 s; false with `error` set unless it
    ended with exit code 0. */
bool run (const juce::StringArray& command, juce::String& error);
} // namespace ExternalTool
