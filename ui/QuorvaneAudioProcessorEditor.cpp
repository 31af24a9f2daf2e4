#include "ui/QuorvaneAudioProcessorEditor.h"

#include "core/QuorvaneAudioProcessor.h"

QuorvaneAudioProcessorEditor::QuorvaneAudioProcessorEditor (QuorvaneAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner)
{
    setSize (1000, 640);
}

QuorvaneAudioProcessorEditor::~QuorvaneAudioProcessorEditor() = default;

void QuorvaneAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff211f21));
}
