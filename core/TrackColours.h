#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The instance's two track colours. They live as properties "trackColor0"
    and "trackColor1" of the parameter state tree, so programs and the plug-in
    state carry them; an index without its property reads the default
    palette's entry. Message thread. */
class TrackColours
{
public:
    explicit TrackColours (juce::AudioProcessorValueTreeState& state);

    juce::String get (int index) const;

    /** Before the first program load there is no tree: nothing is kept. */
    void set (int index, const juce::String& colour);

private:
    juce::AudioProcessorValueTreeState& state;

    JUCE_DECLARE_NON_COPYABLE (TrackColours)
};
