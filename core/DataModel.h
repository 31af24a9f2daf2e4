#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The parameter model of one plug-in instance: owns the value-tree state
    with every host parameter and the per-instance values the block road keeps
    (tempo). Constructed by the processor before the engines that refer to it
    and destroyed after them.

    For now it holds only what the block road needs: "quorvaneOn" and bpm. */
class DataModel
{
public:
    explicit DataModel (juce::AudioProcessor& processor);
    ~DataModel();

    /** Adds one parameter with the default value-to-text function. */
    void createAndAddParameter (const juce::String& id, const juce::String& hostName,
                                juce::NormalisableRange<float> range, float defaultValue,
                                bool meta, bool automatable);

    juce::String getTrackColour (int index) const;
    void setTrackColour (int index, const juce::String& colour);

    juce::AudioProcessorValueTreeState state;

    double bpm = 120.0; // audio thread: tempo kept across blocks, clamped 1..999

private:
    JUCE_DECLARE_NON_COPYABLE (DataModel)
};
