/*
 * Sets up the window around a main view and keeps it in step with three sources: the settings, the
 * view's size and the model's state tree. The constructor registers as a listener on each and then
 * calls the matching handler by hand where a starting value is needed, so first set-up and later
 * changes share one path. Track colours go from the tree through valueTreePropertyChanged into
 * this editor's own look-and-feel. The destructor undoes the registrations before the view and the
 * look-and-feel go.
 */
#include "ui/QuorvaneAudioProcessorEditor.h"

#include "core/ParameterIds.h"
#include "core/QuorvaneAudioProcessor.h"
#include "ui/lookandfeel/ComponentProperties.h"
#include "ui/lookandfeel/DefaultLookAndFeel.h"
#include "ui/views/MainView.h"

namespace
{
// Lives until the plug-in is unloaded: menus and dialogs may outlive an editor.
DefaultLookAndFeel& processDefaultLookAndFeel()
{
    // Made at the first call; later calls return the same object, so its address can serve to tell
    // whether it is already installed.
    static DefaultLookAndFeel instance;
    return instance;
}
} // namespace

QuorvaneAudioProcessorEditor::QuorvaneAudioProcessorEditor (QuorvaneAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner), quorvane (owner), model (&owner.getModel())
{
    if (&juce::LookAndFeel::getDefaultLookAndFeel() != &processDefaultLookAndFeel())
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&processDefaultLookAndFeel());
        // The framework caches typefaces by name as the look before resolved
        // them: without this, text measured before the first editor opened
        // stays in that look's typeface.
        juce::Typeface::clearTypefaceCache();
    }
    // Windows already on the desktop are told as well, since they may still show what they took
    // from the earlier default look.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* component = desktop.getComponent (i))
            component->sendLookAndFeelChange();

    setLookAndFeel (&lookAndFeel);

    // The view comes before setSize because resized() passes the window's bounds on to it.
    // Listening starts only after that, so this first sizing does not come back through
    // componentMovedOrResized.
    mainView = std::make_unique<MainView> (owner);
    setSize (mainView->getWidth(), mainView->getHeight());
    // Removing first keeps the registration single; removing a listener that is not there does
    // nothing.
    mainView->removeComponentListener (this);
    mainView->addComponentListener (this);
    addAndMakeVisible (*mainView);
    mainView->setComponentID ("main");

    quorvane.getSettings().removeListener (this);
    quorvane.getSettings().addListener (this);
    // The listener reports only later changes, so the present preferences are copied into the
    // model here.
    settingsChanged (quorvane.getSettings());

    if (! quorvane.isHostPlaying())
        quorvane.resetCurrentChords();

    // The labels of the keys, without rebuilding the chord that sounds.
    quorvane.refreshChordKeyLabels();

    // The weak reference's shared part is made here, on the message thread,
    // before any other thread asks for it.
    { juce::Component::SafePointer<QuorvaneAudioProcessorEditor> warmUp (this); }

    // The registration belongs to this ValueTree object, not to the data it points at. It
    // therefore outlasts a state replaced by assignment, which arrives as valueTreeRedirected.
    model->state.state.addListener (this);
    valueTreeRedirected (model->state.state);
}

QuorvaneAudioProcessorEditor::~QuorvaneAudioProcessorEditor()
{
    model->state.state.removeListener (this);

    removeKeyListener (quorvane.getSettings().getCommandManager().getKeyMappings());
    quorvane.getSettings().removeListener (this);

    // A component must let go of its look-and-feel before that object dies, and lookAndFeel is a
    // member of this editor.
    setLookAndFeel (nullptr);

    mainView->removeComponentListener (this);
    mainView.reset();
}

void QuorvaneAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0x00000000));
}

void QuorvaneAudioProcessorEditor::resized()
{
    if (mainView != nullptr)
        mainView->setBounds (0, 0, getWidth(), getHeight());
}

void QuorvaneAudioProcessorEditor::settingsChanged (Settings& settings)
{
    model->keyShifterToggle = (bool) settings.getKeyShifterFormat().getValue();
    model->blackKeysSelectChordGroups = (bool) settings.getBlackKeysFunction().getValue();
}

void QuorvaneAudioProcessorEditor::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    // The window follows the view, and resized() then gives the view the same size again. That
    // changes nothing, so the exchange ends there.
    if (wasResized && &component == mainView.get())
        setSize (component.getWidth(), component.getHeight());
}

juce::Colour QuorvaneAudioProcessorEditor::parseTrackColour (const juce::String& text)
{
    // The digits are read as alpha, red, green, blue: "ff00ff00" is opaque green, while "00ff00"
    // has alpha 0.
    return juce::Colour ((juce::uint32) text.getHexValue32());
}

void QuorvaneAudioProcessorEditor::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A tree's listeners also hear of changes in its children; only properties of the root matter
    // here.
    if (tree != model->state.state)
        return;

    for (int i = 0; i < 2; ++i)
    {
        if (property != StateIds::trackColor (i))
            continue;
        lookAndFeel.setColour (ComponentProperties::trackColourIds[(size_t) i], parseTrackColour (model->getTrackColour (i)));
        sendLookAndFeelChange();
    }
}

void QuorvaneAudioProcessorEditor::valueTreeRedirected (juce::ValueTree& tree)
{
    if (tree != model->state.state)
        return;

    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        applyTrackColours();
        return;
    }

    // The posted call may run after the editor is deleted; the weak pointer is then null and the
    // call does nothing.
    juce::Component::SafePointer<QuorvaneAudioProcessorEditor> editor (this);
    juce::MessageManager::callAsync ([editor]
                                     {
                                         if (editor != nullptr)
                                             editor->applyTrackColours();
                                     });
}

void QuorvaneAudioProcessorEditor::applyTrackColours()
{
    // Runs both colours through the ordinary change handler, as if each property had just been
    // set.
    for (int i = 0; i < 2; ++i)
        valueTreePropertyChanged (model->state.state, StateIds::trackColor (i));
}
