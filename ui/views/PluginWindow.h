#pragma once

#include "core/AudioPluginWrapper.h"
#include <juce_audio_processors/juce_audio_processors.h>

/** The top-level window "Instrument" that shows the hosted instrument's own
    editor. Owned by the header, which creates it on the first "View VST" and
    deletes it as soon as the processor no longer hosts the instrument it was
    opened for. Closing it only hides it.

    The window holds a reference on that instrument's wrapper, so the
    instrument outlives the editor it shows; its bounds go back into that
    wrapper when the window is deleted, the start of the next window.
    Message thread. */
class PluginWindow : public juce::DocumentWindow
{
public:
    PluginWindow (juce::AudioProcessorEditor* editor, AudioPluginWrapper::Ptr wrapper);
    ~PluginWindow() override;

    void userTriedToCloseWindow() override;
    int getDesktopWindowStyleFlags() const override;

    const AudioPluginWrapper::Ptr& getWrapper() const noexcept { return wrapper; }

    /** The window's bounds as text into its wrapper's "windowPos". */
    void storeBounds();

    /** x and y of a "windowPos" text: numbers separated by commas, semicolons
        or white space, a missing one read as 0. */
    static juce::Point<int> parseWindowPosition (const juce::String& text);

private:
    void closeButtonPressed() override;

    AudioPluginWrapper::Ptr wrapper; // declared first: released after the editor

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginWindow)
};
