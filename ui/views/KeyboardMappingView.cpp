/*
 * Wraps one piano view together with the note state it draws, and turns the view's key events into
 * events of the panel. A click reaches `KeyboardView` first, which calls the pianoKey methods
 * here; these pass it on with the panel as source, so a listener on two panels can tell them
 * apart. Notes go the other way: the owner writes them to the keyboard state.
 */
#include "ui/views/KeyboardMappingView.h"

namespace
{
// The double spaces and trailing blanks are part of the texts.
const char* const chordWhiteKeyHelp = "Left click on a white piano key to play assigned chord.  Right click on a Roman numeral to change the chord root of that key.  Right click on the chord definition to change the chord type of that key.";
const char* const chordBlackKeyHelp = "Left click on a black piano key to shift either the Chord Groups parameter, or the Key/Scale of the song.  Within preferences you can choose between the two functions.  Right click on a black piano key to change the value of the shifter.       ";
const char* const melodyWhiteKeyHelp = "Left click on a white piano key to play the assigned tone.  Piano keys with a colored bottom edge represent chord tones.  Right click on a white key to display Note Repeat functions in the Arpeggiator below.";
const char* const melodyBlackKeyHelp = "Left click on a black piano key to play an Arpeggio of the current Chord Generator selection.  Right click on a black piano key to make its parameters actively displayed in the Arp effects chain below. ";
} // namespace

// `keyboardState` is declared before `keyboardView`, so it exists when the view takes its
// reference and is destroyed after the view.
KeyboardMappingView::KeyboardMappingView (const juce::String& title)
    : keyboardView (std::make_unique<KeyboardView> (keyboardState))
{
    addAndMakeVisible (*keyboardView);
    keyboardView->addListener (this);
    keyboardView->setColour (custom::MidiKeyboardComponent::blackNoteColourId, juce::Colour (0xff111111));

    // The match is case-sensitive. "MELODY LOCK" doesn't contain the word and so gets the melody
    // texts.
    const bool chord = title.contains ("CHORD");
    keyboardView->setWhiteKeyHelpText (chord ? chordWhiteKeyHelp : melodyWhiteKeyHelp);
    keyboardView->setBlackKeyHelpText (chord ? chordBlackKeyHelp : melodyBlackKeyHelp);

    // Runs `resized()`, so the view has to exist by now.
    setSize (926, 337);
}

KeyboardMappingView::~KeyboardMappingView()
{
    keyboardView->removeListener (this);
}

void KeyboardMappingView::addListener (Listener* listener)
{
    listeners.add (listener);
}

void KeyboardMappingView::removeListener (Listener* listener)
{
    listeners.removeFirstMatchingValue (listener);
}

template <typename Call>
void KeyboardMappingView::callListeners (Call&& call)
{
    // Backwards with a second bounds check, because a called listener may remove entries.
    for (int i = listeners.size(); --i >= 0;)
        if (i < listeners.size())
            call (*listeners.getUnchecked (i));
}

void KeyboardMappingView::setBackdrop (PrescaledDrawableImage* picture)
{
    keyboardView->setBackdrop (picture);
    setOpaque (keyboardView->isOpaque());
}

void KeyboardMappingView::resized()
{
    // JUCE calls `resized()` from `setBounds` when the size changes; the explicit call applies the
    // key width in the other case too.
    keyboardView->setKeyWidth (keyWidth);
    keyboardView->resized();
    keyboardView->setBounds (getLocalBounds());
}

void KeyboardMappingView::pianoKeyPressed (KeyboardView*, int pitchClass)
{
    callListeners ([&] (Listener& l) { l.mappingKeyPressed (this, pitchClass); });
}

void KeyboardMappingView::pianoKeyReleased (KeyboardView*, int pitchClass)
{
    callListeners ([&] (Listener& l) { l.mappingKeyReleased (this, pitchClass); });
}

void KeyboardMappingView::pianoKeyRightClicked (KeyboardView*, int pitchClass, bool inUpperArea)
{
    callListeners ([&] (Listener& l) { l.mappingKeyRightClicked (this, pitchClass, inUpperArea); });
}
