/*
 * Runs the bar at the top of the plug-in: it turns clicks on its buttons, logo and preset name
 * into preset, instrument and settings actions, and keeps the windows these open. The save, open
 * and menu actions block in a modal loop, during which the header itself can be deleted, so each
 * of them holds a SafePointer and checks it before touching a member again. What the user chose
 * then goes to a separate handle... method, which does the work without showing a dialog. The
 * instrument's window belongs to one hosted plug-in, and followHostedPlugin() closes it once the
 * processor hosts another.
 */
#include "ui/views/HeaderView.h"
#include "core/ApplicationDataFolder.h"
#include "core/ParameterIds.h"
#include "core/QuorvaneAudioProcessor.h"
#include "ui/widgets/MidiExportButton.h"

const char* const HeaderView::pleaseEnterName = "Please enter a file name...";
const char* const HeaderView::couldNotSave = "Could not save the preset.\nCheck disk space and permissions.";
const char* const HeaderView::couldNotLoad = "Could not load the preset file.\nCheck disk space and permissions.";

namespace
{
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// Recolours an icon by swapping one particular grey; parts drawn in another colour stay as they
// are. The result is null when the data is empty or can't be parsed.
std::unique_ptr<juce::Drawable> makeIcon (EmbeddedResources::Data svg, juce::Colour colour)
{
    auto drawable = svg.size > 0 ? juce::Drawable::createFromImageData (svg.data, (size_t) svg.size) : nullptr;
    if (drawable != nullptr)
        drawable->replaceColour (juce::Colour (0xff6e6e6e), colour);
    return drawable;
}

std::unique_ptr<juce::Drawable> makeVstText (juce::Colour colour)
{
    auto text = std::make_unique<juce::DrawableText>();
    text->setText ("VST");
    text->setColour (colour);
    text->setFont (juce::Font (18.0f), true);
    text->setJustification (juce::Justification::centred);
    // Same size as the bounds resized() gives pluginSelectButton, 56 by 34, so the centred text
    // sits in the middle of the button.
    text->setBoundingBox (juce::Parallelogram<float> (juce::Rectangle<float> (0.0f, 0.0f, 56.0f, 34.0f)));
    return text;
}
} // namespace

HeaderView::HeaderView (QuorvaneAudioProcessor& p)
    : processor (p)
{
    addAndMakeVisible (logo);
    // The flag also passes on clicks that land on the logo's child components; mouseDown() accepts
    // those through isParentOf().
    logo.addMouseListener (this, true);

    addAndMakeVisible (powerButton);

    addAndMakeVisible (presetButton);
    // The preset name is handled in mouseDown(), so its menu opens on the press and not on the
    // release.
    presetButton.addMouseListener (this, false);

    exportButton = std::make_unique<MidiExportButton> (processor);
    addAndMakeVisible (*exportButton);

    setupIconButton (saveButton, EmbeddedResources::savePresetIconSvg(), true);
    setupIconButton (openButton, EmbeddedResources::openPresetIconSvg(), true);
    setupIconButton (previousButton, EmbeddedResources::presetPreviousIconSvg(), true);
    setupIconButton (nextButton, EmbeddedResources::presetNextIconSvg(), true);
    setupIconButton (pluginViewButton, EmbeddedResources::viewPluginIconSvg(), false);
    setupIconButton (pluginListButton, EmbeddedResources::pluginLibraryIconSvg(), false);

    {
        const auto normal = makeVstText (juce::Colour (0xffcccccc));
        const auto over = makeVstText (juce::Colour (0xffffffff));
        const auto down = makeVstText (juce::Colour (0xffffffff));
        // The button keeps copies of the drawables, so the originals may end with this block.
        pluginSelectButton.setImages (normal.get(), over.get(), down.get());
        pluginSelectButton.addListener (this);
        addAndMakeVisible (pluginSelectButton);
    }

    processor.getModel().addListener (this);
    processor.addListener (this);
    // The array takes ownership. When no attachment could be made the button simply stays unbound.
    if (auto attachment = processor.getModel().createButtonAttachment (ParameterIds::quorvaneOn().toString(), powerButton))
        attachments.add (attachment.release());

    updatePresetName();
    setSize (600, 400);
    // A single delayed call: timerCallback() stops the timer and opens the window of an instrument
    // that is already hosted, once construction is over.
    startTimer (100);

    // As an Audio Unit the plug-in offers no choice, view or list of instruments, so these three
    // buttons are greyed out.
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_AudioUnit)
        for (auto* button : { &pluginSelectButton, &pluginViewButton, &pluginListButton })
            button->setEnabled (false);

    setBufferedToImage (true);
    setTooltips();
}

HeaderView::~HeaderView()
{
    // The listeners and attachments go first, so that no callback reaches a header that is partly
    // taken down.
    processor.removeListener (this);
    attachments.clear();
    if (pluginListContent != nullptr)
        pluginListContent->setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
    processor.getModel().removeListener (this);

    // A dialog still running ends with the header; its caller sees the
    // header gone and stops there.
    if (openDialog != nullptr)
    {
        // runSaveDialog() returns early when the header is gone and skips its own reset of the
        // look-and-feel, so it is done here. The window lives on that method's stack: its loop is
        // ended, but it must not be deleted.
        openDialog->setLookAndFeel (nullptr);
        openDialog->exitModalState (0);
    }
    // A menu notices its button is gone only when the mouse moves; the one
    // modal menu open is ours, so dismissing every menu ends just that one.
    if (menuRunning)
        juce::PopupMenu::dismissAllActiveMenus();

    settingsWindow.reset();
    deletePluginWindow();
    // The dialog shows the content without owning it, so it has to close before the content is
    // destroyed.
    closePluginListDialog();
    pluginListContent.reset();
    stopTimer();
}

// With bright set, the icon rests at mid grey and turns light grey under the mouse; without it, it
// rests at light grey and turns white. Pressed is white in both cases. The button copies the
// images, so the local ones may go at the end.
void HeaderView::setupIconButton (juce::DrawableButton& button, EmbeddedResources::Data svg, bool bright)
{
    const auto normal = makeIcon (svg, juce::Colour (bright ? 0xff6e6e6e : 0xffcccccc));
    const auto over = makeIcon (svg, juce::Colour (bright ? 0xffc4c4c4 : 0xffffffff));
    const auto down = makeIcon (svg, juce::Colour (0xffffffff));
    button.setImages (normal.get(), over.get(), down.get());
    button.addListener (this);
    addAndMakeVisible (button);
}

void HeaderView::setTooltips()
{
    saveButton.setTooltip (utf8 ("Save Preset – Create your own custom presets."));
    presetButton.setTooltip (utf8 ("Open Preset – Choose from multiple genre, artist and user presets."));
    openButton.setTooltip (utf8 ("Browse Presets – Navigate through different presets in your current folder."));
    pluginSelectButton.setTooltip (utf8 ("Select VST – Choose a VST Instrument to be hosted within Quorvane.  "
                                         "Quorvane tracks can also be used to send midi to other instrument tracks within many DAWs."));
    pluginViewButton.setTooltip (utf8 ("View VST – Open the hosted VST Instrument window."));
    pluginListButton.setTooltip (utf8 ("VST Library Manager – Add, Remove and Manage VST Instruments within your Quorvane VST library."));
}

// The positions are fixed and ignore the component's size. The last button ends at x = 970, beyond
// the 600 the constructor sets, so the parent has to make the header wider for the right-hand
// buttons to show.
void HeaderView::resized()
{
    logo.setBounds (17, 11, 303, 30);
    powerButton.setBounds (335, 10, 36, 34);
    exportButton->setBounds (379, 10, 96, 34);
    saveButton.setBounds (516, 20, 16, 15);
    openButton.setBounds (543, 21, 16, 14);
    presetButton.setBounds (566, 18, 200, 18);
    previousButton.setBounds (775, 19, 8, 15);
    nextButton.setBounds (796, 19, 8, 15);
    pluginSelectButton.setBounds (845, 10, 56, 34);
    pluginViewButton.setBounds (914, 19, 18, 16);
    pluginListButton.setBounds (952, 19, 18, 16);
}

// Some of these calls run a modal loop in which the header can be deleted, so nothing here may
// touch a member after them.
void HeaderView::buttonClicked (juce::Button* button)
{
    if (button == &saveButton)
        runSaveDialog();
    else if (button == &openButton)
        runOpenDialog();
    else if (button == &previousButton)
        processor.loadAdjacentPreset (false);
    else if (button == &nextButton)
        processor.loadAdjacentPreset (true);
    else if (button == &pluginSelectButton)
        runInstrumentMenu();
    else if (button == &pluginViewButton)
        showPluginWindow();
    else if (button == &pluginListButton)
        openPluginListDialog();
}

void HeaderView::mouseDown (const juce::MouseEvent& event)
{
    // Clicks on the header's own surface arrive here as well and match neither branch.
    if (event.eventComponent == &presetButton)
        runPresetMenu();
    else if (event.eventComponent == &logo || logo.isParentOf (event.eventComponent))
        openSettingsWindow();
}

void HeaderView::timerCallback()
{
    // Without this the instrument window would be pulled to the front again every 100 ms.
    stopTimer();
    showPluginWindow();
}

void HeaderView::updatePresetName()
{
    presetButton.setButtonText (processor.getModel().currentPresetTree.getProperty (StateIds::currentPresetName()).toString());
}

//==============================================================================
void HeaderView::followHostedPlugin()
{
    // Compares identity, so it also closes the window when nothing is hosted any more. It never
    // opens one for the new instrument; that is left to showPluginWindow().
    if (pluginWindow != nullptr && pluginWindow->getWrapper() != processor.getHostedPlugin())
        deletePluginWindow();
}

void HeaderView::hostedPluginChanged (QuorvaneAudioProcessor&)
{
    followHostedPlugin();
}

void HeaderView::deletePluginWindow()
{
    // Its bounds go into its own instrument's wrapper, and the instrument is
    // released here, on the message thread, if the window held it last.
    pluginWindow.reset();
}

void HeaderView::showPluginWindow()
{
    // A window left from an earlier instrument has to go first, or the check below would take it
    // for the current one and bring it forward.
    followHostedPlugin();

    if (pluginWindow == nullptr)
    {
        // Holding the reference here keeps the instrument alive while its editor is created, and
        // the window then receives the same wrapper that followHostedPlugin() compares.
        const AudioPluginWrapper::Ptr wrapper = processor.getHostedPlugin();
        if (wrapper == nullptr)
            return;
        // An instrument without an editor gives null; no window is made and the call ends quietly.
        if (auto* editor = processor.createHostedPluginEditor())
            pluginWindow = std::make_unique<PluginWindow> (editor, wrapper);
    }

    if (pluginWindow != nullptr)
    {
        pluginWindow->setVisible (true);
        pluginWindow->toFront (true);
    }
}

void HeaderView::openSettingsWindow()
{
    // Built on the first request and then reused; each opening centres it again at its present
    // size.
    if (settingsWindow == nullptr)
        settingsWindow = std::make_unique<SettingsWindow> (processor.getSettings(), processor.getModel());

    settingsWindow->setVisible (true);
    settingsWindow->toFront (true);
    settingsWindow->centreWithSize (settingsWindow->getWidth(), settingsWindow->getHeight());
}

//==============================================================================
void HeaderView::closePluginListDialog()
{
    // A dialog the user has closed deletes itself and the pointer then reads null, so only one
    // that is still open is deleted here.
    if (auto* dialog = pluginListDialog.getComponent())
        delete dialog; // the dialog does not own the content
    pluginListDialog = nullptr;
}

void HeaderView::openPluginListDialog()
{
    auto& settings = processor.getSettings();
    // The list component sits in the settings and outlives the dialog, so it is built once and
    // reused, while the content around it is made anew for each opening.
    if (settings.pluginListComponent == nullptr)
    {
        auto* userSettings = settings.properties.getUserSettings(); // opens the file when not open yet
        settings.pluginListComponent = std::make_unique<juce::PluginListComponent> (
            settings.formatManager, settings.knownPluginList,
            getApplicationDataFolder().getChildFile ("plugins_pedal.txt"), userSettings);
    }

    // With the scanning program each file waits on another process: a thread
    // of the list's own pool does the waiting, not the host's message thread.
    // The in-process scan stays on the message thread, which plug-ins may need.
    if (settings.getScannerKind() == Settings::ScannerKind::childProcessPluginScanner)
        settings.pluginListComponent->setNumberOfThreadsForScanning (1);

    // Order matters: the dialog still shows the old content, and the content still uses the
    // look-and-feel, so they are released from the outside in.
    closePluginListDialog();
    if (pluginListContent != nullptr)
        pluginListContent->setLookAndFeel (nullptr);
    pluginListContent.reset();

    pluginListContent = std::make_unique<CustomPluginListComponent> (*settings.pluginListComponent);
    // Capturing this is fine because the header owns the content and destroys it in its
    // destructor.
    pluginListContent->onListLost = [this] { closePluginListDialog(); };

    auto* around = getParentComponent() != nullptr ? getParentComponent() : this;
    // Leaves 100 pixels in each direction: a parent of 1000 by 600 gives 900 by 500. One only 80
    // high gives 0 and not -20.
    pluginListContent->setSize (juce::jmax (0, around->getWidth() - 100), juce::jmax (0, around->getHeight() - 100));
    pluginListContent->setLookAndFeel (&defaultLookAndFeel);

    juce::DialogWindow::LaunchOptions options;
    options.content.setNonOwned (pluginListContent.get());
    options.dialogTitle = "Plugins";
    options.componentToCentreAround = around;
    options.dialogBackgroundColour = defaultLookAndFeel.findColour (juce::ResizableWindow::backgroundColourId);
    options.escapeKeyTriggersCloseButton = true;
    options.resizable = false;
    options.useBottomRightCornerResizer = false;
    options.useNativeTitleBar = false; // as the framework's showDialog
    pluginListDialog = options.launchAsync();
}

//==============================================================================
juce::PopupMenu HeaderView::createPresetMenu() const
{
    juce::PopupMenu menu;
    const juce::ScopedLock lock (processor.getPresets().mutex); // the scanner thread appends meanwhile
    // Handed on by reference together with the first id, 1, as id 0 is what a dismissed menu
    // returns.
    int counter = 0;
    PresetsManager::addPresetsToMenu (processor.getPresets().presetTree, menu, 1, counter);
    return menu;
}

void HeaderView::handlePresetMenuResult (int result)
{
    // Menu ids start at 1 and preset indices at 0, so item 5 loads preset 4. A result of 0 means
    // the menu was dismissed.
    if (result > 0)
        processor.loadPreset (result - 1);
}

void HeaderView::runPresetMenu()
{
    auto menu = createPresetMenu(); // the lock is released before the menu shows
    const juce::Component::SafePointer<HeaderView> self (this);
    const auto result = runMenu (menu, presetButton);
    if (self != nullptr)
        handlePresetMenuResult (result);
}

HeaderView::InstrumentMenu HeaderView::createInstrumentMenu() const
{
    InstrumentMenu instruments;
    // A copy that travels with the menu: the chosen id is turned back into an index into this very
    // array, and the shared list may change while the menu is open.
    instruments.types = processor.getSettings().knownPluginList.getTypes();
    instruments.menu.addItem (1, "None", true, false);
    instruments.menu.addSeparator();
    juce::KnownPluginList::addToMenu (instruments.menu, instruments.types, juce::KnownPluginList::sortAlphabetically);
    return instruments;
}

void HeaderView::handleInstrumentMenuResult (const InstrumentMenu& instruments, int result)
{
    // "None" has to be caught before the result is decoded, since its id is not one that
    // KnownPluginList handed out.
    if (result == 1)
    {
        processor.loadHostedPlugin (nullptr, true, nullptr, 0);
        followHostedPlugin();
        return;
    }

    const auto index = juce::KnownPluginList::getIndexChosenByMenu (instruments.types, result);
    // Covers a dismissed menu as well as an id that matches no plug-in, for which the index is -1.
    if (result == 0 || ! juce::isPositiveAndBelow (index, instruments.types.size()))
        return;

    processor.loadHostedPlugin (&instruments.types.getReference (index), true, nullptr, 0);
    // Showing the window waits until the current message has been dealt with. The header may be
    // gone by then, hence the SafePointer, and with nothing hosted showPluginWindow() just
    // returns.
    juce::MessageManager::callAsync ([self = juce::Component::SafePointer<HeaderView> (this)]
                                     {
                                         if (self != nullptr)
                                             self->showPluginWindow();
                                     });
}

void HeaderView::runInstrumentMenu()
{
    // The window closes before the menu opens and is not reopened if the menu is dismissed; the
    // view button brings it back.
    deletePluginWindow();
    auto instruments = createInstrumentMenu();
    const juce::Component::SafePointer<HeaderView> self (this);
    const auto result = runMenu (instruments.menu, pluginSelectButton);
    if (self != nullptr)
        handleInstrumentMenuResult (instruments, result);
}

//==============================================================================
HeaderView::SaveAnswer HeaderView::handleSaveDialogResult (int result, const juce::String& typedName)
{
    // Zero comes from Cancel, and also from the destructor when it ends the dialog. There is no
    // error to show.
    if (result == 0)
        return {};

    if (typedName.trim().isEmpty())
        return { pleaseEnterName, true };

    // The name is refused only if nothing usable is left of it. What was typed then decides the
    // message: a slash, a backslash or ".." gets the first, anything else the second.
    if (PresetsManager::makeLegalPresetName (typedName).isEmpty())
    {
        if (typedName.containsAnyOf ("/\\") || typedName.contains (".."))
            return { "A preset name can't contain \"/\", \"\\\" or \"..\":\nplease choose another name.", true };
        return { "A preset name needs a character a file name can hold:\nplease choose another name.", true };
    }

    if (const auto program = processor.getModel().createProgramXml (true))
    {
        const auto saved = processor.getPresets().savePreset (typedName, *program);
        if (saved.wasOk())
        {
            // Current under the name it was stored as, the one the preset menu lists.
            processor.applyPreset (*program, saved.presetName, true);
            return {};
        }
    }
    // Reached when no program could be created as well as when writing failed. Typing another name
    // would not help, so the dialog is not shown again.
    return { couldNotSave, false };
}

int HeaderView::runMenu (juce::PopupMenu& menu, juce::Component& button)
{
    const juce::Component::SafePointer<HeaderView> self (this);
    // Tells the destructor that a menu is open and has to be dismissed. After showMenu() the flag
    // may be written only if the header still exists.
    menuRunning = true;
    const auto result = menu.showMenu (juce::PopupMenu::Options().withTargetComponent (&button));
    if (self != nullptr)
        menuRunning = false;
    return result;
}

int HeaderView::runModal (juce::AlertWindow& window)
{
    // Lets the destructor find and end this loop. Afterwards only the local result is used,
    // because the header may already be gone.
    openDialog = &window;
    const auto result = window.runModalLoop();
    return result;
}

void HeaderView::showError (const juce::String& text)
{
    juce::AlertWindow box ("Error...", text, juce::MessageBoxIconType::WarningIcon, this);
    // Return and Escape both press OK. The header can be deleted while the box is open, so a
    // caller has to check its SafePointer before going on.
    box.addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    runModal (box);
}

void HeaderView::runSaveDialog()
{
    const juce::Component::SafePointer<HeaderView> self (this);
    // Kept outside the loop, so a refused name is offered again for correction in the next round.
    juce::String typed = "NewProgram";

    for (;;)
    {
        juce::AlertWindow window ("Choose preset name...", "Type in the name for this preset:",
                                  juce::MessageBoxIconType::QuestionIcon, this);
        window.setLookAndFeel (&settingsLookAndFeel);
        window.addTextEditor ("name", typed, {});
        window.addButton ("Ok", 1);
        window.addButton ("Cancel", 0);

        // A new window is run in each round. The header check has to come before anything else,
        // since the handler and the error box below both use members.
        const auto result = runModal (window);
        if (self == nullptr)
            return;
        typed = window.getTextEditorContents ("name");
        window.setLookAndFeel (nullptr);

        const auto answer = handleSaveDialogResult (result, typed);
        if (answer.error.isNotEmpty())
        {
            showError (answer.error);
            if (self == nullptr)
                return;
        }
        // Only a refused name goes round again; a cancelled, finished or failed save ends here.
        if (! answer.askAgain)
            return;
    }
}

juce::String HeaderView::handleOpenDialogResult (const juce::File& chosen)
{
    // A default File stands for a cancelled chooser. An empty string tells the caller there is
    // nothing to report, the same as after a successful load.
    if (chosen == juce::File())
        return {};
    return processor.loadPresetFile (chosen.getFullPathName()) ? juce::String() : juce::String (couldNotLoad);
}

void HeaderView::runOpenDialog()
{
    const juce::Component::SafePointer<HeaderView> self (this);
    juce::FileChooser chooser ("Load Preset File", PresetsManager::getPresetsFolder(), juce::String ("*") + ".xml");
    // Blocks until the chooser closes and maps a cancel to the default File that
    // handleOpenDialogResult() ignores.
    const auto chosen = chooser.browseForFileToOpen() ? chooser.getResult() : juce::File();
    if (self == nullptr)
        return;

    const auto error = handleOpenDialogResult (chosen);
    if (error.isNotEmpty())
        showError (error);
}
