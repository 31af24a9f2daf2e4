#pragma once

#include "core/MessageThreadClock.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <bitset>
#include <atomic>
#include <memory>

class PrescaledDrawableImage;

namespace custom
{
class MidiKeyboardUpDownButton;

/** The piano keyboard both editor keyboards derive from.

    Draws the keys of a keyboard state it listens to but never owns, tracks
    the key under each mouse source, scrolls with two arrow buttons and the
    wheel, and reports clicks only through the virtual hooks: the mouse never
    changes the state. Computer keys (while focused) are the one thing that
    plays notes on it.

    Message thread, except the state's note callbacks: those may come from the
    audio thread and only raise a flag, which a 50 ms tick of the MessageThreadClock turns into a
    repaint of the keys whose channels changed. */
class MidiKeyboardComponent : public juce::Component,
                              public juce::MidiKeyboardState::Listener,
                              public juce::ChangeBroadcaster,
                              private MessageThreadClock::Client,
                              public juce::TooltipClient
{
public:
    enum Orientation
    {
        horizontalKeyboard,
        verticalKeyboardFacingLeft,
        verticalKeyboardFacingRight
    };

    // The framework keyboard's numbers, so look-and-feels colour both alike.
    enum ColourIds
    {
        whiteNoteColourId = 0x1005000,
        blackNoteColourId = 0x1005001,
        keySeparatorLineColourId = 0x1005002,
        mouseOverKeyOverlayColourId = 0x1005003,
        keyDownOverlayColourId = 0x1005004,
        textLabelColourId = 0x1005005,
        upDownButtonBackgroundColourId = 0x1005006,
        upDownButtonArrowColourId = 0x1005007
    };

    static constexpr int numMouseSources = 32;

    explicit MidiKeyboardComponent (juce::MidiKeyboardState& state);
    ~MidiKeyboardComponent() override;

    // Drawing and mouse hooks, in this order for the subclasses.
    virtual void drawWhiteNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area,
                                bool isDown, bool isOver, juce::Colour lineColour, juce::Colour textColour);
    virtual void drawUpDownButton (juce::Graphics& g, int w, int h, bool isMouseOver, bool isButtonDown,
                                   bool movesOctavesUp);
    virtual void drawBlackNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area,
                                bool isDown, bool isOver, juce::Colour noteFillColour);
    virtual juce::String getWhiteNoteText (int midiNoteNumber);
    /** The pixels of a white key's area that drawWhiteNote covers with
        opaque colour (empty when unsure): no backdrop is drawn there. */
    virtual juce::Rectangle<int> getCoveredArea (int midiNoteNumber, juce::Rectangle<float> area, bool isDown, bool isOver);
    virtual bool mouseDownOnKey (int midiNoteNumber, const juce::MouseEvent& e);
    virtual void mouseDraggedToKey (int midiNoteNumber, const juce::MouseEvent& e);
    virtual void mouseExitedKeyboard (const juce::MouseEvent& e);
    virtual void mouseUpOnKey (int midiNoteNumber, const juce::MouseEvent& e);
    /** Start and width of a key, in pixels from the C of octave 0. */
    virtual juce::Range<float> getKeyPosition (int midiNoteNumber, float keyWidth) const;

    // Settings -----------------------------------------------------------------

    /** Clamps the lowest visible key into the range and lays out again. */
    void setAvailableRange (int lowestNote, int highestNote);
    int getRangeStart() const noexcept { return rangeStart; }
    int getRangeEnd() const noexcept { return rangeEnd; }

    void setScrollButtonsVisible (bool canScroll);

    /** Clamped into the range; a change message only when the whole key changes. */
    void setLowestVisibleKey (float noteNumber);
    float getLowestVisibleKey() const noexcept { return firstKey; }

    void setKeyWidth (float widthInPixels);
    float getKeyWidth() const noexcept { return keyWidth; }
    float getBlackNoteLength() const noexcept { return blackNoteLength; }

    void setOrientation (Orientation newOrientation);
    Orientation getOrientation() const noexcept { return orientation; }

    void setMidiChannel (int midiChannelNumber);
    void setMidiChannelsToDisplay (int midiChannelMask);
    void setVelocity (float velocity);
    void setKeyPressBaseOctave (int octaveNumber);
    void setOctaveForMiddleC (int octaveNumForMiddleC);

    /** The picture that lies under the keyboard in its parent, drawn where
        the keys leave it showing. With one the keyboard is opaque, so
        nothing behind it is drawn again when a key is; without one (as
        built) it is not opaque and what lies behind shows in its gaps. */
    void setBackdrop (PrescaledDrawableImage* picture);

    void setBlackKeyHelpText (const juce::String& text) { blackKeyHelpText = text; }
    void setWhiteKeyHelpText (const juce::String& text) { whiteKeyHelpText = text; }

    /** The note at a point of this component (black keys first), −1 for none
        or where another component lies on top. */
    int getNoteAtPosition (juce::Point<float> position);

    /** Where a key lies in this component, along its whole length across. */
    juce::Rectangle<float> getRectangleForKey (int midiNoteNumber) const;

    /** Repaints one key (and the edges its neighbours draw over it), when in range. */
    void repaintNote (int midiNoteNumber);

    /** The same at the next tick, with the keys the state changed meanwhile:
        what an owner changes of the keys' looks (labels, marks) is then
        drawn in the one pass that draws the keys played with it. */
    void repaintNoteAtTick (int midiNoteNumber);

    /** The note under a mouse source, −1 for none. */
    int getNoteUnderMouse (int sourceIndex) const noexcept;

    juce::Button& getScrollDownButton() noexcept;
    juce::Button& getScrollUpButton() noexcept;

    // juce::Component ----------------------------------------------------------
    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    bool keyStateChanged (bool isKeyDown) override;
    void focusLost (FocusChangeType cause) override;

    // juce::MidiKeyboardState::Listener (any thread) ---------------------------
    void handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;

    juce::String getTooltip() override;

protected:
    /** The pixels a rectangle covers whole, for getCoveredArea. */
    static juce::Rectangle<int> wholePixelsOf (juce::Rectangle<float> area) noexcept;

    juce::MidiKeyboardState& state;

private:
    friend class MidiKeyboardUpDownButton;

    void clockTicked() override;

    /** Keyboard coordinates: along the keys from the lowest note's start, across from the black keys' end. */
    int noteAtKeyboardPosition (float along, float across) const;
    float keyStartFromRangeStart (int note) const;
    void updateNoteUnderMouse (const juce::MouseEvent& e);
    void updateNoteUnderMouse (juce::Point<float> position, int sourceIndex);
    juce::uint16 channelsDown (int note) const noexcept;
    juce::Rectangle<int> getRepaintAreaOfKey (int note) const;
    void repaintChangedKeys();
    void scrollByOctave (int direction);

    float xOffset = 0.0f;
    float blackNoteLength = 1.0f;
    float keyWidth = 16.0f;
    Orientation orientation = horizontalKeyboard;

    int midiChannel = 1;
    int midiInChannelMask = 0xffff;
    float velocity = 1.0f;

    juce::Array<int> mouseOverNotes;
    juce::BigInteger keysPressed;
    std::atomic<bool> stateChanged { false };
    std::array<juce::uint16, 128> shownDown {}; // per note, the channels last seen on
    std::bitset<128> keysForTick;                // by repaintNoteAtTick

    int rangeStart = 0;
    int rangeEnd = 127;
    float firstKey = 48.0f;
    bool canScroll = true;
    bool shouldCheckMousePos = false;

    std::unique_ptr<MidiKeyboardUpDownButton> scrollDown, scrollUp;
    juce::Component::SafePointer<PrescaledDrawableImage> backdrop;

    juce::Array<juce::KeyPress> keyPresses;
    juce::Array<int> keyPressNotes;
    int keyMappingOctave = 6;
    int octaveNumForMiddleC = 3;

    juce::String blackKeyHelpText, whiteKeyHelpText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiKeyboardComponent)
};
} // namespace custom
