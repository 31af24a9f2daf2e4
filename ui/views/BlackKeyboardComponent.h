#pragma once

#include "ui/custom/MidiKeyboardComponent.h"

/** The thin keyboard across the foot of the editor: it shows the notes the
    plug-in plays, each in the track colour of the MIDI channel that holds
    it, and ignores the mouse (only scrolling works).

    Owned by the main view, which gives it the processor's output keyboard
    state, its colours and its layout. Message thread. */
class BlackKeyboardComponent : public custom::MidiKeyboardComponent
{
public:
    explicit BlackKeyboardComponent (juce::MidiKeyboardState& state);

    /** Channels 9..16 win over 1..8; channels c and c + 8 share a colour.
        The key-down colour when no channel holds the note. */
    juce::Colour findHeldNoteColour (int midiNoteNumber) const;

    void drawWhiteNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area,
                        bool isDown, bool isOver, juce::Colour lineColour, juce::Colour textColour) override;
    juce::Rectangle<int> getCoveredArea (int midiNoteNumber, juce::Rectangle<float> area, bool isDown, bool isOver) override;
    void drawBlackNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area,
                        bool isDown, bool isOver, juce::Colour noteFillColour) override;

    void mouseMove (const juce::MouseEvent&) override {}
    void mouseEnter (const juce::MouseEvent&) override {}
    void mouseExit (const juce::MouseEvent&) override {}
    void mouseDown (const juce::MouseEvent&) override {}
    void mouseDrag (const juce::MouseEvent&) override {}
    void mouseUp (const juce::MouseEvent&) override {}

private:
    juce::Colour whiteKeyColour (int midiNoteNumber, bool isDown, bool isOver) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlackKeyboardComponent)
};
