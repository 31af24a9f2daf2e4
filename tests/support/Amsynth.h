#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace testing_support
{
/** A real instrument that nobody here built: Debian's amsynth, as a VST2.
    An empty description (no file) when it is not installed. */
inline juce::PluginDescription describeAmsynth()
{
    juce::VSTPluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, "/usr/lib/vst/amsynth_vst.so");
    return found.isEmpty() ? juce::PluginDescription() : *found.getFirst();
}
} // namespace testing_support
