#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The host's window for a plug-in's editor, with the window manager's
    title bar, at the screen's top left. Closing it only hides it. */
class EditorWindow : public juce::DocumentWindow
{
public:
    explicit EditorWindow (juce::AudioProcessorEditor* editor);
    void closeButtonPressed() override;

    JUCE_DECLARE_NON_COPYABLE (EditorWindow)
};
