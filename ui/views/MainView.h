#pragma once

#include "core/DataModel.h"
#include "core/QuorvaneAudioProcessor.h"
#include "core/RealtimeSafeAsyncFunctionInvoker.h"
#include "core/Settings.h"
#include "ui/CustomMenus/ComboBox.h"
#include "ui/views/ChordEditorView.h"
#include "ui/views/KeyboardMappingView.h"
#include "ui/widgets/ButtonAttachment.h"
#include "ui/widgets/ComboBoxAttachment.h"
#include "ui/widgets/CustomComboBox.h"
#include "ui/widgets/PrescaledDrawableImage.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <memory>

class BlackKeyboardComponent;
class ChordProgressionComboBox;
class FxChainComponent;
class HeaderView;
class StepSequencerView;
class TooltipView;

/** The editor's one child and the parent of every other view: it lays them
    out, binds the chord side to chord-generator group 0 and the melody side
    to melody-lock group 0, and is the editor's only receiver of the
    processor's, the model's and the preferences' notifications.

    Threads: the key slots (`chordKeyOn` ... `melodyKeyOff`) and
    `currentChordKeyChanged` may come on the audio thread; they only touch
    the panels' keyboard states, atomics and invoker flags. `presetLoaded`
    may come on whatever thread loaded a program; its work always runs on
    the message thread. Everything else is message thread only. The view
    leaves the processor's listener list before anything it owns goes. */
class MainView : public juce::Component,
                 public QuorvaneAudioProcessor::Listener,
                 public KeyboardMappingView::Listener,
                 public ChordEditorView::Listener,
                 private juce::ComboBox::Listener,
                 private juce::Button::Listener,
                 public juce::DragAndDropContainer,
                 public Settings::Listener,
                 public DataModel::Listener
{
public:
    explicit MainView (QuorvaneAudioProcessor& processor);
    ~MainView() override;

    void resized() override;

    // QuorvaneAudioProcessor::Listener
    void currentChordKeyChanged (QuorvaneAudioProcessor&, int chordKey) override;
    void presetLoaded (QuorvaneAudioProcessor&) override;
    void melodyKeyOn (QuorvaneAudioProcessor&, int group, int note) override;
    void chordKeyOn (QuorvaneAudioProcessor&, int group, int note) override;
    void melodyKeyOff (QuorvaneAudioProcessor&, int group, int note) override;
    void chordKeyOff (QuorvaneAudioProcessor&, int group, int note) override;
    void melodyKeyLabelsChanged (QuorvaneAudioProcessor&, int group, const juce::StringArray& labels) override;
    void chordKeyLabelsChanged (QuorvaneAudioProcessor&, int group, const juce::StringArray& labels) override;

    // KeyboardMappingView::Listener
    void mappingKeyPressed (KeyboardMappingView* source, int pitchClass) override;
    void mappingKeyReleased (KeyboardMappingView* source, int pitchClass) override;
    void chordEditorVisibilityRequested (KeyboardMappingView* source, bool visible) override;
    void mappingKeyRightClicked (KeyboardMappingView* source, int pitchClass, bool inUpperArea) override;

    // ChordEditorView::Listener
    void chordEditorVisibilityRequested (ChordEditorView* source, bool visible) override;

    // Settings::Listener
    void settingsChanged (Settings& settings) override;

    // DataModel::Listener
    void parameterValueChanged (DataModel&, const juce::Identifier& id) override;

    /** The right-click menu of a "CHORD" key and what its result does, apart
        from the modal show between them. A result of 0 (dismissed) does
        nothing. */
    juce::PopupMenu createChordKeyMenu (int pitchClass, bool inUpperArea);
    void handleChordKeyMenuResult (int pitchClass, bool inUpperArea, int result);

    /** The parameter a black key's menu edits ("scale1" ... or "chordGroup1" ...). */
    juce::String getBlackKeyParameterId (int pitchClass) const;

    void highlightArpPresetKey (int preset);
    void setMelodyFxEnabled (bool enabled);
    void updateChordToneMarkers();
    void markChordProgressionKeys();

    /** The size for the two strips: 992 x 450, + 39 keyboard, + 42 tooltips. */
    static juce::Rectangle<int> sizeFor (bool keyboardShown, bool tooltipsShown);

    KeyboardMappingView& getChordView() noexcept { return *chordView; }
    KeyboardMappingView& getMelodyView() noexcept { return *melodyView; }
    ChordEditorView& getChordEditor() noexcept { return *chordEditor; }
    FxChainComponent& getChordChain() noexcept { return *chordChain; }
    FxChainComponent& getMelodyChain() noexcept { return *melodyChain; }
    StepSequencerView& getChordStepView() noexcept { return *chordStepView; }
    StepSequencerView& getMelodyStepView() noexcept { return *melodyStepView; }
    BlackKeyboardComponent& getBlackKeyboard() noexcept { return *blackKeyboard; }
    TooltipView& getTooltipView() noexcept { return *tooltipView; }
    HeaderView& getHeader() noexcept { return *header; }
    CustomMenus::ComboBox& getKeyBox() noexcept { return *keyBox; }
    CustomMenus::ComboBox& getScaleBox() noexcept { return *scaleBox; }
    ChordProgressionComboBox& getProgressionBox() noexcept { return *progressionBox; }
    CustomComboBox& getMappingBox() noexcept { return mappingBox; }
    juce::TextButton& getChordMuteButton() noexcept { return chordMuteButton; }
    juce::TextButton& getMelodyMuteButton() noexcept { return melodyMuteButton; }

    /** How many times the chord-key refresh ran, for tests of its coalescing. */
    int getChordKeyRefreshCount() const noexcept { return chordKeyRefreshCount; }

    /** The 13 chord-shape texts of the white keys' upper menu. */
    static const juce::StringArray& getChordShapeNames();

private:
    void comboBoxChanged (juce::ComboBox*) override {}
    void buttonClicked (juce::Button*) override {}

    void attachEngineControls (int chordGroup, int melodyGroup);
    void showArpPreset (int preset);
    void setupMuteButton (juce::TextButton& button, int engine);
    void attachComboBox (juce::ComboBox& box, const juce::String& parameterId);
    void setTooltips();
    void refreshChordKey();
    void rebindAfterProgramLoad();
    void applyStripSettings (Settings& settings);
    void storePluginWindowPosition();

    float getValue (const juce::Identifier& id) const;
    int getMappingMode() const;

    // Lights or unlights the engine-played key of a panel (any thread).
    static int displayedKey (int note) noexcept;
    void lightKey (KeyboardMappingView& view, std::atomic<int>& litCount, int channel, int note, bool on);

    int currentChordGroup = 0;
    int currentMelodyGroup = 0;
    QuorvaneAudioProcessor* processor;

    std::unique_ptr<KeyboardMappingView> chordView;
    std::unique_ptr<ChordEditorView> chordEditor;
    PrescaledDrawableImage background;
    std::unique_ptr<CustomMenus::ComboBox> scaleBox;
    std::unique_ptr<CustomMenus::ComboBox> keyBox;
    std::unique_ptr<ChordProgressionComboBox> progressionBox;
    CustomComboBox mappingBox;
    juce::TextButton chordMuteButton;
    juce::TextButton melodyMuteButton;
    std::unique_ptr<KeyboardMappingView> melodyView;
    std::unique_ptr<HeaderView> header;
    std::unique_ptr<FxChainComponent> chordChain;
    std::unique_ptr<FxChainComponent> melodyChain;
    std::unique_ptr<BlackKeyboardComponent> blackKeyboard;
    std::unique_ptr<StepSequencerView> chordStepView;
    std::unique_ptr<StepSequencerView> melodyStepView;
    std::unique_ptr<TooltipView> tooltipView;

    juce::OwnedArray<ButtonAttachment> buttonAttachments;
    juce::OwnedArray<ComboBoxAttachment> comboBoxAttachments;

    std::unique_ptr<RealtimeSafeAsyncFunctionInvoker> chordKeyInvoker;
    std::atomic<int> lastTriggeredChordKey { 0 };

public:
    // Keys the engines lit on each panel; counted on the thread that reports them.
    std::atomic<int> chordLitKeys { 0 };
    std::atomic<int> melodyLitKeys { 0 };

private:
    // A program loaded on another thread: the rebinding waits for the message thread.
    std::unique_ptr<RealtimeSafeAsyncFunctionInvoker> programLoadInvoker;
    int chordKeyRefreshCount = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MainView)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainView)
};
