#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/** Per-component settings that the look-and-feels read from a component's
    properties, and the program's own track colour ids. Message thread only. */
namespace ComponentProperties
{
extern const juce::Identifier fontSize;               // number: font height of the text
extern const juce::Identifier showMouseOverShape;     // bool, default true
extern const juce::Identifier mouseOverShapeCenterX;  // int: dot centre from the right edge
extern const juce::Identifier mouseOverShapeCenterY;  // number: dot centre from the top
extern const juce::Identifier colour;                 // int: colour id of the accent colour
extern const juce::Identifier btnUpLineOn;            // bool: the current-step marker line

/** Colour ids 0x2000100 + n; n = 0 is the chord generator's track colour,
    n = 1 the melody lock's, the keyboards use them by MIDI channel. */
inline constexpr std::array<int, 8> trackColourIds { 0x2000100, 0x2000101, 0x2000102, 0x2000103,
                                                     0x2000104, 0x2000105, 0x2000106, 0x2000107 };

/** Sets "colour" to trackColourIds[index] and repaints; an index outside
    0..7 is refused (asserts in debug, leaves the component as it was). */
void setTrackColourIndex (juce::Component& component, int index);

/** The same for every direct child, not the component itself. */
void setTrackColourIndexOnChildren (juce::Component& component, int index);

/** findColour of the id in "colour", by default juce::TextButton::textColourOnId. */
juce::Colour getAccentColour (const juce::Component& component);
} // namespace ComponentProperties
