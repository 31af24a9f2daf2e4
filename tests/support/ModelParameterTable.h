/*
 * Builds the expected parameter list in code, in host order, for a test to compare entry by entry.
 * Position matters as much as content, so an entry moved or inserted shifts the ones after it.
 */
#pragma once

#include <juce_core/juce_core.h>
#include <vector>

/** The model's 292 parameters as a host must list them, first to last. */
namespace testing_support
{
struct ExpectedParameter
{
    juce::String name, id;
    float end, interval, defaultValue;
    bool automatable, meta;
};

inline std::vector<ExpectedParameter> expectedModelParameters()
{
    std::vector<ExpectedParameter> p;
    // Names count from 0 here but ids from 1: k = 0 gives "Key Mapping 0" with
    // "cg0Chord1KeyMapping", and the default is k itself, up to 11, the range's end.
    for (int k = 0; k < 12; ++k)
        p.push_back ({ "Key Mapping " + juce::String (k), "cg0Chord" + juce::String (k + 1) + "KeyMapping", 11, 1, (float) k, false, true });
    p.push_back ({ "Scale Preset", "scalePreset", 3, 1, 0, false, false });
    p.push_back ({ "Scale", "scale0", 34, 1, 5, true, true });
    p.push_back ({ "Scale Preset 2", "scale1", 34, 1, 0, false, true });
    p.push_back ({ "Scale Preset 3", "scale2", 34, 1, 1, false, true });
    p.push_back ({ "Scale Preset 4", "scale3", 34, 1, 4, false, true });
    p.push_back ({ "Chord Group Preset", "chordGroupPreset", 5, 1, 0, false, true });
    const float groups[] = { 1, 3, 6, 8, 15, 24 };
    // The other way round, names from 1 and ids from 0: n = 2 gives "Chord Group Preset 2" with
    // "chordGroup1" and default groups[1], 3.
    for (int n = 1; n <= 6; ++n)
        p.push_back ({ "Chord Group Preset " + juce::String (n), "chordGroup" + juce::String (n - 1), 34, 1, groups[n - 1], false, true });
    p.push_back ({ "Chord Progression", "chordProgression", 43, 1, 0, true, true });
    p.push_back ({ "Key Preset", "keyPreset", 2, 1, 0, false, false });
    p.push_back ({ "Key", "key0", 11, 1, 0, true, true });
    p.push_back ({ "Key Preset 2", "key1", 11, 1, 5, false, true });
    p.push_back ({ "Key Preset 3", "key2", 11, 1, 7, false, true });
    p.push_back ({ "Mapping", "mapping", 4, 1, 1, false, true });
    p.push_back ({ "Displayed Arp", "dispArp", 5, 0, 0, false, false });
    p.push_back ({ "Quorvane On/Off", "quorvaneOn", 1, 0, 1, false, false });
    // 32 entries come before these, which makes 292 in all.
    for (int i = 0; i < 260; ++i)
        p.push_back ({ "Plugin Parameter " + juce::String (i + 1), "plugin-param-" + juce::String (i), 1, 0, 0, true, true });
    return p;
}
} // namespace testing_support
