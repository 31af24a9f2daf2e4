/*
 * Gives the rest of the program access to pictures, icons and a typeface compiled into the binary.
 * Each accessor pairs a pointer with its byte count and copies nothing, so the bytes stay valid
 * for the program's whole run and must not be freed. Arpeggio icons are chosen by pattern name
 * through a table that runs parallel to the name list; a name without icons yields an empty Data.
 * Serialised vector shapes can also be turned into a juce::Path here, while decoding images and
 * SVG is left to the caller.
 */
#include "ui/lookandfeel/EmbeddedResources.h"

#include "engine/theory/NameLists.h"

#include <QuorvaneData.h>

#include <array>

namespace EmbeddedResources
{
namespace
{
// The table below fills these by position, up first and then down, so swapping the two fields
// would exchange the pictures without a compile error.
struct ArpIcons
{
    Data up, down;
};

// In the order of the pattern names, "Linear Down" (1) to "Linear Up" (12).
const std::array<ArpIcons, 12> arpIcons {
    { { { QuorvaneData::arp_key_up_01_png, QuorvaneData::arp_key_up_01_pngSize }, { QuorvaneData::arp_key_down_01_png, QuorvaneData::arp_key_down_01_pngSize } },
      { { QuorvaneData::arp_key_up_02_png, QuorvaneData::arp_key_up_02_pngSize }, { QuorvaneData::arp_key_down_02_png, QuorvaneData::arp_key_down_02_pngSize } },
      { { QuorvaneData::arp_key_up_03_png, QuorvaneData::arp_key_up_03_pngSize }, { QuorvaneData::arp_key_down_03_png, QuorvaneData::arp_key_down_03_pngSize } },
      { { QuorvaneData::arp_key_up_04_png, QuorvaneData::arp_key_up_04_pngSize }, { QuorvaneData::arp_key_down_04_png, QuorvaneData::arp_key_down_04_pngSize } },
      { { QuorvaneData::arp_key_up_05_png, QuorvaneData::arp_key_up_05_pngSize }, { QuorvaneData::arp_key_down_05_png, QuorvaneData::arp_key_down_05_pngSize } },
      { { QuorvaneData::arp_key_up_06_png, QuorvaneData::arp_key_up_06_pngSize }, { QuorvaneData::arp_key_down_06_png, QuorvaneData::arp_key_down_06_pngSize } },
      { { QuorvaneData::arp_key_up_07_png, QuorvaneData::arp_key_up_07_pngSize }, { QuorvaneData::arp_key_down_07_png, QuorvaneData::arp_key_down_07_pngSize } },
      { { QuorvaneData::arp_key_up_08_png, QuorvaneData::arp_key_up_08_pngSize }, { QuorvaneData::arp_key_down_08_png, QuorvaneData::arp_key_down_08_pngSize } },
      { { QuorvaneData::arp_key_up_09_png, QuorvaneData::arp_key_up_09_pngSize }, { QuorvaneData::arp_key_down_09_png, QuorvaneData::arp_key_down_09_pngSize } },
      { { QuorvaneData::arp_key_up_10_png, QuorvaneData::arp_key_up_10_pngSize }, { QuorvaneData::arp_key_down_10_png, QuorvaneData::arp_key_down_10_pngSize } },
      { { QuorvaneData::arp_key_up_11_png, QuorvaneData::arp_key_up_11_pngSize }, { QuorvaneData::arp_key_down_11_png, QuorvaneData::arp_key_down_11_pngSize } },
      { { QuorvaneData::arp_key_up_12_png, QuorvaneData::arp_key_up_12_pngSize }, { QuorvaneData::arp_key_down_12_png, QuorvaneData::arp_key_down_12_pngSize } } }
};

// Finds the icon pair for a pattern name, matched exactly and with case, or returns nullptr. The
// pointer leads into the constant table, so callers may keep it but never delete it.
const ArpIcons* findArpIcons (const juce::String& patternName)
{
    // The name list has one entry ahead of the patterns with icons, hence the minus one: "Linear
    // Down" at 1 takes element 0 and "Linear Up" at 12 takes element 11. The leading entry becomes
    // -1 and an unknown name, for which indexOf gives -1, becomes -2; both fail the range test.
    // Inserting or reordering names shifts every later icon unless the table changes with them,
    // and a name added at 13 would have none.
    const auto index = getArpPatternNames().indexOf (patternName) - 1;
    return juce::isPositiveAndBelow (index, (int) arpIcons.size()) ? &arpIcons[(size_t) index] : nullptr;
}
} // namespace

Data uiTypefaceTtf() { return { QuorvaneData::UbuntuR_ttf, QuorvaneData::UbuntuR_ttfSize }; }

Data mainBackgroundPng() { return { QuorvaneData::main_background_png, QuorvaneData::main_background_pngSize }; }
Data fxChainBackgroundChordPng() { return { QuorvaneData::fx_chain_background_chord_png, QuorvaneData::fx_chain_background_chord_pngSize }; }
Data fxChainBackgroundMelodyPng() { return { QuorvaneData::fx_chain_background_melody_png, QuorvaneData::fx_chain_background_melody_pngSize }; }
Data settingsPageIconPng() { return { QuorvaneData::settings_page_icon_png, QuorvaneData::settings_page_icon_pngSize }; }

// Callers have to expect an empty Data here, for the list's leading entry as well as for unknown
// names.
Data arpIconKeyUpPng (const juce::String& patternName)
{
    const auto* icons = findArpIcons (patternName);
    return icons != nullptr ? icons->up : Data {};
}

// Uses the same lookup as the key-up icon, so for a given name either both pictures exist or
// neither does.
Data arpIconKeyDownPng (const juce::String& patternName)
{
    const auto* icons = findArpIcons (patternName);
    return icons != nullptr ? icons->down : Data {};
}

Data powerIconSvg() { return { QuorvaneData::power_icon_svg, QuorvaneData::power_icon_svgSize }; }
Data savePresetIconSvg() { return { QuorvaneData::save_preset_icon_svg, QuorvaneData::save_preset_icon_svgSize }; }
Data openPresetIconSvg() { return { QuorvaneData::open_preset_icon_svg, QuorvaneData::open_preset_icon_svgSize }; }
Data presetPreviousIconSvg() { return { QuorvaneData::preset_previous_icon_svg, QuorvaneData::preset_previous_icon_svgSize }; }
Data presetNextIconSvg() { return { QuorvaneData::preset_next_icon_svg, QuorvaneData::preset_next_icon_svgSize }; }
Data viewPluginIconSvg() { return { QuorvaneData::view_plugin_icon_svg, QuorvaneData::view_plugin_icon_svgSize }; }
Data pluginLibraryIconSvg() { return { QuorvaneData::plugin_library_icon_svg, QuorvaneData::plugin_library_icon_svgSize }; }
Data logoSvg() { return { QuorvaneData::logo_svg, QuorvaneData::logo_svgSize }; }

// The editor and inversions bytes go through loadPath below, so they must keep the binary form
// that juce::Path::writePathToStream produces; SVG path text would not load.
Data editorIconPathData() { return { QuorvaneData::editor_icon_path, QuorvaneData::editor_icon_pathSize }; }
Data inversionsIconPathData() { return { QuorvaneData::inversions_icon_path, QuorvaneData::inversions_icon_pathSize }; }
Data holdIconPathData() { return { QuorvaneData::hold_icon_path, QuorvaneData::hold_icon_pathSize }; }
Data midiExportIconPathData() { return { QuorvaneData::midi_export_icon_path, QuorvaneData::midi_export_icon_pathSize }; }
Data rotarySliderMouseOverPathData() { return { QuorvaneData::rotary_slider_mouse_over_path, QuorvaneData::rotary_slider_mouse_over_pathSize }; }

juce::Path loadPath (Data pathData)
{
    juce::Path path;

    // Empty data skips the stream and gives an empty path, which draws nothing.
    if (pathData.data != nullptr && pathData.size > 0)
    {
        // False means the stream reads the caller's bytes in place. That is enough because the
        // stream ends with this block and the path holds its own copy of the points.
        juce::MemoryInputStream in (pathData.data, (size_t) pathData.size, false);
        path.loadPathFromStream (in);
    }

    return path;
}

// Each call parses the data again and returns an independent path, so the caller can transform it
// freely; code that paints often does better to keep the result.
juce::Path createEditorIconPath() { return loadPath (editorIconPathData()); }
juce::Path createInversionsIconPath() { return loadPath (inversionsIconPathData()); }
} // namespace EmbeddedResources
