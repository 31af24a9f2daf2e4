#pragma once

#include "engine/lookahead/AutoDetectLoopLookAhead.h"
#include "engine/lookahead/HostLoopLookAhead.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** The look-ahead for hosts with clip launching, whose clips loop without
    the transport reporting it: follows the host's loop when one is reported,
    and detects the loop itself otherwise. */
class SessionViewHostLookAhead : public LoopBasedSSMALookAhead
{
public:
    explicit SessionViewHostLookAhead (PrepareChord prepareChord);
    ~SessionViewHostLookAhead() override;

    void prepare (double newSampleRate, int blockSize) override;
    void process (juce::MidiBuffer& midi, juce::AudioPlayHead* playHead, int numSamples) override;

    /** Ableton Live (any version), Pro Tools, Bitwig Studio and Maschine,
        which the framework does not tell apart, so it is known by the host
        program's file name. */
    static bool isSessionViewHost (juce::PluginHostType::HostType type, const juce::String& hostPath);

    /** The look-ahead for a host: this kind for the hosts above, the
        host-loop kind for every other. */
    static std::unique_ptr<LoopBasedSSMALookAhead> createForHost (juce::PluginHostType::HostType type,
                                                                  const juce::String& hostPath,
                                                                  PrepareChord prepareChord);

private:
    AutoDetectLoopLookAhead autoDetect;
    HostLoopLookAhead hostLoop;

    JUCE_DECLARE_NON_COPYABLE (SessionViewHostLookAhead)
};
