#pragma once

#include "engine/lookahead/LoopBasedSSMALookAhead.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** Chooses the processor's look-ahead from the host it runs in, which only
    the plug-in side can ask the framework about. */
struct LookAheadFactory
{
    /** Ableton Live (any version), Pro Tools, Bitwig Studio and Maschine,
        which the framework does not tell apart, so it is known by the host
        program's file name. */
    static bool isSessionViewHost (juce::PluginHostType::HostType type, const juce::String& hostPath);

    /** The session-view kind for the hosts above, the host-loop kind for
        every other. */
    static std::unique_ptr<LoopBasedSSMALookAhead> createForHost (juce::PluginHostType::HostType type,
                                                                  const juce::String& hostPath,
                                                                  LoopBasedSSMALookAhead::PrepareChord prepareChord);
};
