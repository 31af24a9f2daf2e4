#pragma once

#include "ui/lookandfeel/LookAndFeelGlobal.h"
#include <juce_audio_processors/juce_audio_processors.h>

class QuorvaneAudioProcessor;

/** The plug-in's editor window. Owned and deleted by the host.

    For now a placeholder that installs the editor's look-and-feels: its own
    LookAndFeelGlobal and the process-wide DefaultLookAndFeel that dialogs
    and menus outside the window use. Message thread only. */
class QuorvaneAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit QuorvaneAudioProcessorEditor (QuorvaneAudioProcessor& owner);
    ~QuorvaneAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;

private:
    LookAndFeelGlobal lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvaneAudioProcessorEditor)
};
