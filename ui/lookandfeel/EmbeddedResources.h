#pragma once

#include <juce_graphics/juce_graphics.h>

/** The font, images, icons and icon paths compiled into the plug-in, under
    the names the editor uses. Nothing is read from disk to draw the editor;
    decoding is left to each user. */
namespace EmbeddedResources
{
struct Data
{
    const char* data = nullptr;
    int size = 0;
};

Data uiTypefaceTtf();   // Ubuntu Regular, the only typeface of the editor

Data mainBackgroundPng();            // 1984 x 1062, drawn into 992 x 531
Data fxChainBackgroundChordPng();    // 802 x 216, drawn into 401 x 108
Data fxChainBackgroundMelodyPng();   // 804 x 216, drawn into 401 x 108
Data settingsPageIconPng();          // 79 x 71

/** 44 x 22 pattern icons for black keys shown up or down, by arpeggio pattern
    name ("Linear Down" .. "Linear Up"); size 0 for a name without an icon. */
Data arpIconKeyUpPng (const juce::String& patternName);
Data arpIconKeyDownPng (const juce::String& patternName);

// Single-colour SVG: the header icons in #6e6e6e, the power icon in #000000,
// so their users can swap exactly that colour.
Data powerIconSvg();
Data savePresetIconSvg();
Data openPresetIconSvg();
Data presetPreviousIconSvg();
Data presetNextIconSvg();
Data viewPluginIconSvg();
Data pluginLibraryIconSvg();
Data logoSvg();

// Path data in juce::Path's stream format, in the coordinates of the
// component the icon is drawn on.
Data editorIconPathData();
Data inversionsIconPathData();
Data holdIconPathData();
Data midiExportIconPathData();
Data rotarySliderMouseOverPathData();

/** Reads path data through a stream over the array itself (no copy). */
juce::Path loadPath (Data pathData);
juce::Path createEditorIconPath();
juce::Path createInversionsIconPath();
} // namespace EmbeddedResources
