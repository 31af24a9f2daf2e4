#pragma once

#include <juce_core/juce_core.h>

/** The display's tools the host drives (xdotool, ImageMagick's import), run
    to their end. */
namespace ExternalTool
{
/** Runs `command` and waits up to 30 s; false with `error` set unless it
    ended with exit code 0. `output`, when given, gets what it printed. */
bool run (const juce::StringArray& command, juce::String& error, juce::String* output = nullptr);

/** Moves the pointer to `x`, `y` on the screen and waits until it is there.
    xdotool's own wait never ends when the pointer is there already. */
bool movePointer (int x, int y, juce::String& error);
} // namespace ExternalTool
