#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The screen as the X server has it: where a component is on it, its
    pixels compared with an earlier capture, and a capture saved as PNG. */
namespace ScreenCapture
{
/** A component's top left on the screen, as the X server has it now (the
    framework's own idea lags behind the window manager's moves). Message thread. */
juce::Point<int> originOf (juce::Component& component);

/** Saves the whole screen as PNG with ImageMagick's import and prints
    "capture: FILE with the editor at X Y". Message thread. */
bool save (const juce::File& file, juce::Component& editor, juce::String& error);

/** The largest of the three channel distances. */
int distance (juce::Colour a, juce::Colour b);

/** The share of the pixels of `area` (screen) that now differ by more than
    12 from `before`, a capture of the whole screen; 0 for an empty area.
    Any thread. */
float shareChanged (const juce::Image& before, juce::Rectangle<int> area);
} // namespace ScreenCapture
