#pragma once

#include "core/Settings.h"
#include "ui/lookandfeel/LookAndFeelGlobal.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

class DataModel;
class MainView;
class QuorvaneAudioProcessor;

/** The plug-in's editor window, owned and deleted by the host's wrapper.

    It draws nothing itself: it installs the look-and-feels (its own
    LookAndFeelGlobal, and the process-wide DefaultLookAndFeel that dialogs
    and menus outside the window use), owns the MainView that fills it and
    follows that view's size, copies the two black-key preferences into the
    model and keeps the look-and-feel's two track colours in step with the
    state tree.

    Message thread, except `valueTreeRedirected`, which a state restore may
    call on its own thread: the colours are then applied by a posted call
    that does nothing once the editor is gone. */
class QuorvaneAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     public Settings::Listener,
                                     public juce::ComponentListener,
                                     public juce::ValueTree::Listener
{
public:
    explicit QuorvaneAudioProcessorEditor (QuorvaneAudioProcessor& owner);
    ~QuorvaneAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void settingsChanged (Settings& settings) override;
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    MainView& getMainView() noexcept { return *mainView; }
    LookAndFeelGlobal& getLookAndFeelGlobal() noexcept { return lookAndFeel; }

    /** The ARGB number of a colour text; characters that are not hex digits are skipped. */
    static juce::Colour parseTrackColour (const juce::String& text);

private:
    void applyTrackColours();

    QuorvaneAudioProcessor& quorvane;
    DataModel* model;
    LookAndFeelGlobal lookAndFeel;
    std::unique_ptr<MainView> mainView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvaneAudioProcessorEditor)
};
