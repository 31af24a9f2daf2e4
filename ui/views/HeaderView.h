#pragma once

#include "core/DataModel.h"
#include "core/QuorvaneAudioProcessor.h"
#include "ui/lookandfeel/DefaultLookAndFeel.h"
#include "ui/lookandfeel/EmbeddedResources.h"
#include "ui/lookandfeel/SettingsLookAndFeel.h"
#include "ui/views/CustomPluginListComponent.h"
#include "ui/views/Logo.h"
#include "ui/views/PluginWindow.h"
#include "ui/views/PowerButton.h"
#include "ui/views/PresetSelectionButton.h"
#include "ui/views/SettingsWindow.h"
#include "ui/widgets/ButtonAttachment.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

class MidiExportButton;

/** The editor's top bar (component ID "header"), a child of the main view:
    the logo (preferences), the power switch, the presets (save, open, the
    preset menu, previous, next), the MIDI export and the hosted instrument
    (choose it, show its window, manage the plug-in list).

    Owns the instrument's window, the preferences window and the plug-in
    list dialog with its content; all of them close with the header. The
    instrument's window goes as soon as the processor no longer hosts the
    instrument it shows, whatever replaced it.

    The dialogs and menus run modally. Each menu's content and each result's
    handling are functions of their own, apart from the modal show; after
    every modal call the header goes on only if it still exists, since a host
    may close the editor meanwhile. Message thread only. */
class HeaderView : public juce::Component,
                   private juce::Button::Listener,
                   private juce::Timer,
                   private DataModel::Listener,
                   private QuorvaneAudioProcessor::Listener
{
public:
    explicit HeaderView (QuorvaneAudioProcessor& processor);
    ~HeaderView() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void resized() override;

    /** The preset button shows "currentPresetName" of the model's
        "currentPreset" tree (empty when absent). */
    void updatePresetName();

    /** Shows the hosted instrument's window, creating it on first use;
        nothing without an instrument or an editor for it. */
    void showPluginWindow();

    /** Shows the one preferences window of this header, centred. */
    void openSettingsWindow();

    /** Opens the "Plugins" dialog on the process-wide list component,
        closing this header's previous one. */
    void openPluginListDialog();

    /** Deletes the instrument's window when the processor's hosted
        instrument is no longer the one it shows. */
    void followHostedPlugin();

    PluginWindow* getPluginWindow() const noexcept { return pluginWindow.get(); }
    SettingsWindow* getSettingsWindow() const noexcept { return settingsWindow.get(); }
    juce::DialogWindow* getPluginListDialog() const noexcept { return pluginListDialog.getComponent(); }
    CustomPluginListComponent* getPluginListContent() const noexcept { return pluginListContent.get(); }

    // Menus and dialogs: content and handling, apart from their modal show.

    /** The preset tree as a menu, read under the presets' mutex: items
        numbered from 1 in the order in which presets are loaded by index. */
    juce::PopupMenu createPresetMenu() const;
    void handlePresetMenuResult (int result);

    /** The menu and the copy of the plug-in list it was built from; a result
        is resolved against that copy, so a scan meanwhile can't change what
        a choice loads. */
    struct InstrumentMenu
    {
        juce::PopupMenu menu;
        juce::Array<juce::PluginDescription> types;
    };
    InstrumentMenu createInstrumentMenu() const;
    void handleInstrumentMenuResult (const InstrumentMenu& menu, int result);
    static constexpr int firstInstrumentId = 843383796; // the framework's numbering base

    /** What the save dialog does after an answer: the text of an "Error..."
        box to show (or none), and whether the dialog asks again. */
    struct SaveAnswer
    {
        juce::String error;
        bool askAgain = false;
    };
    SaveAnswer handleSaveDialogResult (int result, const juce::String& typedName);

    /** Loads a chosen program file; the text of the "Error..." box when it
        fails, otherwise empty. */
    juce::String handleOpenDialogResult (const juce::File& chosen);

    // The modal shows themselves.
    void runSaveDialog();
    void runOpenDialog();
    void runPresetMenu();
    void runInstrumentMenu();

    static const char* const pleaseEnterName;
    static const char* const couldNotSave;
    static const char* const couldNotLoad;

private:
    void buttonClicked (juce::Button* button) override;
    void timerCallback() override;
    void parameterValueChanged (DataModel&, const juce::Identifier&) override {}

    // QuorvaneAudioProcessor::Listener: message thread, after any change of
    // the hosted instrument (menu, "None", a host's restore on any thread).
    void hostedPluginChanged (QuorvaneAudioProcessor&) override;

    void setupIconButton (juce::DrawableButton& button, EmbeddedResources::Data svg, bool bright);
    void setTooltips();
    void showError (const juce::String& text);
    int runModal (juce::AlertWindow& window);
    int runMenu (juce::PopupMenu& menu, juce::Component& button);
    void deletePluginWindow();
    void closePluginListDialog();

    QuorvaneAudioProcessor& processor;

    Logo logo;
    PowerButton powerButton;
    PresetSelectionButton presetButton;
    std::unique_ptr<MidiExportButton> exportButton;

    juce::DrawableButton saveButton { {}, juce::DrawableButton::ImageRaw };
    juce::DrawableButton openButton { {}, juce::DrawableButton::ImageRaw };
    juce::DrawableButton previousButton { {}, juce::DrawableButton::ImageStretched };
    juce::DrawableButton nextButton { {}, juce::DrawableButton::ImageStretched };
    juce::DrawableButton pluginSelectButton { {}, juce::DrawableButton::ImageFitted };
    juce::DrawableButton pluginViewButton { {}, juce::DrawableButton::ImageStretched };
    juce::DrawableButton pluginListButton { {}, juce::DrawableButton::ImageStretched };

    SettingsLookAndFeel settingsLookAndFeel; // the save dialog's
    DefaultLookAndFeel defaultLookAndFeel;   // the plug-in list dialog's

    std::unique_ptr<CustomPluginListComponent> pluginListContent;
    juce::Component::SafePointer<juce::DialogWindow> pluginListDialog;
    std::unique_ptr<PluginWindow> pluginWindow;
    juce::OwnedArray<ButtonAttachment> attachments;
    std::unique_ptr<SettingsWindow> settingsWindow;

    juce::Component::SafePointer<juce::AlertWindow> openDialog; // a modal dialog now running
    bool menuRunning = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderView)
};
