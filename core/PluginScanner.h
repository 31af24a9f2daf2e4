#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Scans plug-in files inside the plug-in's own process, keeping only
    instruments. Installed in the shared plug-in list when Torvisk is not
    there; a plug-in that crashes while it is loaded takes the host down. */
class PluginScanner : public juce::KnownPluginList::CustomScanner
{
public:
    /** The scan's thread: the message thread or a scan job. */
    bool findPluginTypesFor (juce::AudioPluginFormat& format,
                             juce::OwnedArray<juce::PluginDescription>& result,
                             const juce::String& fileOrIdentifier) override;

    /** Drops every description that is not an instrument. */
    static void keepOnlyInstruments (juce::OwnedArray<juce::PluginDescription>& descriptions);
};
