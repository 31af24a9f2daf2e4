#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class QuorvaneAudioProcessor;

/** The plug-in's editor window. Owned and deleted by the host. */
class QuorvaneAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit QuorvaneAudioProcessorEditor (QuorvaneAudioProcessor& owner);
    ~QuorvaneAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvaneAudioProcessorEditor)
};
