/*
 * Draws a piano keyboard over a shared MidiKeyboardState and plays it from the computer's keys.
 * Mouse presses go to overridable hooks, which in this class sound nothing. Note callbacks only
 * raise a flag; the next clock tick compares the state with the channels last shown and repaints
 * the keys that differ. resized() works out the black key depth, the scroll buttons and xOffset,
 * and both painting and hit-testing rely on these, so a change of range, key width, orientation or
 * first key has to pass through it.
 */
#include "ui/custom/MidiKeyboardComponent.h"

#include "engine/theory/ScaleTable.h"
#include "ui/custom/MidiKeyboardUpDownButton.h"
#include "ui/widgets/PrescaledDrawableImage.h"

namespace custom
{
namespace
{
// Starts and lengths along the keyboard in units of one white key, indexed by note % 12. Black
// keys overlap their neighbours: note 1 runs from 0.532 to 1.312, across the border at 1.
constexpr float keyPositions[12] = { 0.0f, 0.532f, 1.0f, 1.688f, 2.0f, 3.0f, 3.454f, 4.0f, 4.61f, 5.0f, 5.766f, 6.0f };
constexpr float keySizes[12] = { 1.0f, 0.78f, 1.0f, 0.78f, 1.0f, 1.0f, 0.78f, 1.0f, 0.78f, 1.0f, 0.78f, 1.0f };
constexpr int whiteNotes[] = { 0, 2, 4, 5, 7, 9, 11 };
constexpr int blackNotes[] = { 1, 3, 6, 8, 10 };
constexpr float blackKeyLengthRatio = 0.578f;
constexpr int maxScrollButtonSize = 12;

} // namespace

MidiKeyboardComponent::MidiKeyboardComponent (juce::MidiKeyboardState& s)
    : MessageThreadClock::Client (50),
      state (s),
      scrollDown (std::make_unique<MidiKeyboardUpDownButton> (*this, -1)),
      scrollUp (std::make_unique<MidiKeyboardUpDownButton> (*this, 1))
{
    // Added hidden; resized() decides whether they are shown.
    addChildComponent (*scrollDown);
    addChildComponent (*scrollUp);

    // A character's index is its distance in semitones from the base octave: 'a' is 0, 'w' is 1
    // and 'k' is 12.
    const juce::String keys ("awsedftgyhujkolp;");
    for (int i = 0; i < keys.length(); ++i)
    {
        keyPresses.add (juce::KeyPress (keys[i], juce::ModifierKeys(), 0));
        keyPressNotes.add (i);
    }

    // One hover slot per mouse source, where -1 means no key.
    mouseOverNotes.insertMultiple (0, -1, numMouseSources);

    setOpaque (false);
    setWantsKeyboardFocus (true);
    // Listening starts before the snapshot below, so a note that changes during the loop raises
    // stateChanged and the first tick catches it.
    state.addListener (this);
    for (int note = 0; note < 128; ++note)
        shownDown[(size_t) note] = channelsDown (note); // keys already down when the editor opens
    startTicking();
}

MidiKeyboardComponent::~MidiKeyboardComponent()
{
    state.removeListener (this);
    stopTicking();
}

// Geometry ---------------------------------------------------------------------

juce::Range<float> MidiKeyboardComponent::getKeyPosition (int note, float width) const
{
    // An octave spans seven white keys. With a width of 20, note 61 starts at 5 * 7 * 20 + 0.532 *
    // 20 = 710.64 and is 15.6 long.
    const int octave = note / 12;
    const int pc = note % 12;
    const float start = (float) octave * 7.0f * width + keyPositions[pc] * width;
    return { start, start + keySizes[pc] * width };
}

float MidiKeyboardComponent::keyStartFromRangeStart (int note) const
{
    // Measured from the lowest available key, which is therefore at 0 even if the range starts in
    // mid-octave.
    return getKeyPosition (note, keyWidth).getStart() - getKeyPosition (rangeStart, keyWidth).getStart();
}

juce::Rectangle<float> MidiKeyboardComponent::getRectangleForKey (int note) const
{
    const auto pos = getKeyPosition (note, keyWidth);
    const float start = keyStartFromRangeStart (note) - xOffset;
    const float length = pos.getLength();
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    // Low notes lie at the left, at the top when facing left, and at the bottom when facing right,
    // where positions are counted back from the height. Black keys get the full depth here;
    // paint() shortens them.
    switch (orientation)
    {
        case verticalKeyboardFacingLeft: return { 0.0f, start, w, length };
        case verticalKeyboardFacingRight: return { 0.0f, h - start - length, w, length };
        case horizontalKeyboard:
        default: return { start, 0.0f, length, h };
    }
}

// Takes a distance along the keys, scroll included, and a depth from the edge where the black keys
// begin. Returns -1 if no key of the range is there.
int MidiKeyboardComponent::noteAtKeyboardPosition (float along, float across) const
{
    auto scan = [&] (const auto& pitchClasses) {
        // Starts at the octave that holds rangeStart, so a range from 21 begins at 12 and the test
        // below skips 12 to 20.
        for (int octave = (rangeStart / 12) * 12; octave <= rangeEnd; octave += 12)
        {
            for (const int pc : pitchClasses)
            {
                const int note = octave + pc;
                if (note < rangeStart || note > rangeEnd)
                    continue;

                const float start = keyStartFromRangeStart (note);
                const float length = getKeyPosition (note, keyWidth).getLength();
                if (along >= start && along < start + length)
                    return note;
            }
        }
        return -1;
    };

    // Black keys lie on top, so they are asked first; in the gaps between them the white key still
    // gets the hit.
    if (across < blackNoteLength)
        if (const int note = scan (blackNotes); note >= 0)
            return note;

    return scan (whiteNotes);
}

int MidiKeyboardComponent::getNoteAtPosition (juce::Point<float> p)
{
    // With false, a point over a child does not count, so a scroll button hides the keys beneath
    // it.
    if (! reallyContains (p, false))
        return -1;

    float along = p.x, across = p.y;
    // Turns the point into the along and across that the search expects. Facing left, the black
    // keys hang from the right edge, so depth is counted from there; this has to match the
    // rectangles in paint().
    if (orientation == verticalKeyboardFacingLeft)
    {
        along = p.y;
        across = (float) getWidth() - p.x;
    }
    else if (orientation == verticalKeyboardFacingRight)
    {
        along = (float) getHeight() - p.y;
        across = p.x;
    }

    return noteAtKeyboardPosition (along + (float) juce::roundToInt (xOffset), across);
}

int MidiKeyboardComponent::getNoteUnderMouse (int sourceIndex) const noexcept
{
    return juce::isPositiveAndBelow (sourceIndex, mouseOverNotes.size()) ? mouseOverNotes.getUnchecked (sourceIndex) : -1;
}

juce::Button& MidiKeyboardComponent::getScrollDownButton() noexcept { return *scrollDown; }
juce::Button& MidiKeyboardComponent::getScrollUpButton() noexcept { return *scrollUp; }

// Settings ---------------------------------------------------------------------

void MidiKeyboardComponent::setAvailableRange (int lowestNote, int highestNote)
{
    lowestNote = juce::jlimit (0, 127, lowestNote);
    // The upper limit cannot fall below the lower: 60 and 40 become 60 and 60.
    highestNote = juce::jlimit (lowestNote, 127, highestNote);

    if (lowestNote == rangeStart && highestNote == rangeEnd)
        return;

    rangeStart = lowestNote;
    rangeEnd = highestNote;
    // Brings firstKey into the new range. It lays out only if the whole key changes, so resized()
    // is still called after it.
    setLowestVisibleKey (firstKey);
    resized();
}

void MidiKeyboardComponent::setScrollButtonsVisible (bool shouldBeVisible)
{
    if (canScroll != shouldBeVisible)
    {
        canScroll = shouldBeVisible;
        resized();
    }
}

void MidiKeyboardComponent::setLowestVisibleKey (float noteNumber)
{
    noteNumber = juce::jlimit ((float) rangeStart, (float) rangeEnd, noteNumber);

    if (noteNumber == firstKey)
        return;

    // Fractions are kept so that small wheel steps add up, but layout and listeners follow whole
    // keys: 36.0 to 36.4 only stores the number, 36.4 to 37.1 scrolls.
    const bool wholeKeyChanged = (int) noteNumber != (int) firstKey;
    firstKey = noteNumber;

    if (wholeKeyChanged)
    {
        sendChangeMessage();
        resized();
    }
}

void MidiKeyboardComponent::setKeyWidth (float widthInPixels)
{
    jassert (widthInPixels > 0.0f);
    if (widthInPixels > 0.0f && widthInPixels != keyWidth)
    {
        keyWidth = widthInPixels;
        resized();
    }
}

void MidiKeyboardComponent::setOrientation (Orientation newOrientation)
{
    if (orientation != newOrientation)
    {
        orientation = newOrientation;
        resized();
    }
}

void MidiKeyboardComponent::setMidiChannel (int channel)
{
    jassert (channel >= 1 && channel <= 16);
    midiChannel = juce::jlimit (1, 16, channel);
}

void MidiKeyboardComponent::setMidiChannelsToDisplay (int mask)
{
    // The mask decides which channels light a key in paint(), so the whole strip is redrawn.
    midiInChannelMask = mask;
    repaint();
}

void MidiKeyboardComponent::setVelocity (float v) { velocity = v; }
void MidiKeyboardComponent::setKeyPressBaseOctave (int octave) { keyMappingOctave = octave; }
void MidiKeyboardComponent::setOctaveForMiddleC (int octave) { octaveNumForMiddleC = octave; }

// Layout -----------------------------------------------------------------------

void MidiKeyboardComponent::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    if (w <= 0 || h <= 0)
        return;

    const bool horizontal = orientation == horizontalKeyboard;
    const int length = horizontal ? w : h;
    blackNoteLength = (float) (horizontal ? h : w) * blackKeyLengthRatio;

    // The far end of the highest key, which is the length needed to show the range without
    // scrolling.
    const float rangeLength = keyStartFromRangeStart (rangeEnd) + getKeyPosition (rangeEnd, keyWidth).getLength();
    const bool wholeRangeFits = (float) length >= rangeLength;

    // With room for the whole range, any scroll position is dropped.
    if ((int) firstKey != rangeStart && wholeRangeFits)
    {
        firstKey = (float) rangeStart;
        sendChangeMessage();
        repaint();
    }

    // Shown exactly when the range does not fit, whatever the previous scroll offset was.
    const bool show = canScroll && ! wholeRangeFits;
    scrollDown->setVisible (show);
    scrollUp->setVisible (show);

    xOffset = 0.0f;

    if (show)
    {
        // The buttons take at most 12 pixels each and at most half of the length, so the two
        // cannot overlap.
        const int s = juce::jmin (length / 2, maxScrollButtonSize);
        auto r = getLocalBounds();

        if (horizontal)
        {
            scrollDown->setBounds (r.removeFromLeft (s));
            scrollUp->setBounds (r.removeFromRight (s));
        }
        else if (orientation == verticalKeyboardFacingLeft)
        {
            // The down button sits at the low-note end, which is the top here and the bottom when
            // facing right.
            scrollDown->setBounds (r.removeFromTop (s));
            scrollUp->setBounds (r.removeFromBottom (s));
        }
        else
        {
            scrollDown->setBounds (r.removeFromBottom (s));
            scrollUp->setBounds (r.removeFromTop (s));
        }

        // Finds the furthest useful scroll, so that no gap opens after the last key. For notes 0
        // to 88 at width 20 the range is 1040 long; a length of 524 less two 12-pixel buttons
        // leaves 500. Position 540 hits black note 46, so 47 is the last start key, and it begins
        // at exactly 540.
        const int lastStartKey = noteAtKeyboardPosition ((float) juce::roundToInt (rangeLength - (float) (length - 2 * s)), 0.0f) + 1;
        if (lastStartKey >= 0 && lastStartKey < (int) firstKey)
        {
            firstKey = (float) juce::jlimit (rangeStart, rangeEnd, lastStartKey);
            sendChangeMessage();
        }

        // Puts the start of the first visible key right after the button: 540 - 12 = 528 in that
        // example.
        xOffset = keyStartFromRangeStart ((int) firstKey) - (float) s;
    }
    else if (firstKey != (float) rangeStart)
    {
        // Without buttons the offset stays 0, so firstKey must return to the start of the range.
        // Listeners hear of it only if the whole key differs, not when just a fraction is dropped.
        const bool wholeKeyChanged = (int) firstKey != rangeStart;
        firstKey = (float) rangeStart;
        if (wholeKeyChanged)
            sendChangeMessage();
    }

    repaint();
}

void MidiKeyboardComponent::scrollByOctave (int direction)
{
    const int k = (int) firstKey;
    // Goes to the nearest C beyond the present key: down from 62 gives 60, down from 60 gives 48,
    // up from either gives 72. At 0 the result is -12, which setLowestVisibleKey limits to the
    // range.
    const int octave = direction < 0 ? (k > 0 ? (k - 1) / 12 : -1) : k / 12 + 1;
    setLowestVisibleKey ((float) (12 * octave));
}

// Painting ---------------------------------------------------------------------

void MidiKeyboardComponent::setBackdrop (PrescaledDrawableImage* picture)
{
    backdrop = picture;
    // An opaque component must fill all its pixels, since nothing behind it is painted. With a
    // picture set, paint() does so by drawing it wherever no key covers.
    setOpaque (picture != nullptr);
    repaint();
}

void MidiKeyboardComponent::paint (juce::Graphics& g)
{
    const auto lineColour = findColour (keySeparatorLineColourId);
    const auto textColour = findColour (textLabelColourId);
    const auto blackColour = findColour (blackNoteColourId);
    const auto clip = g.getClipBounds().toFloat();

    // True if any mouse source hovers over the key.
    auto isOver = [this] (int note) { return mouseOverNotes.contains (note); };
    auto isDown = [this] (int note) { return state.isNoteOnForChannels (midiInChannelMask, note); };
    // Visits only white keys that touch the clip. Both passes below use it, so the areas cut from
    // the backdrop belong to keys that are then drawn.
    auto forEachWhiteNoteInClip = [&] (auto&& call) {
        for (int octave = (rangeStart / 12) * 12; octave <= rangeEnd; octave += 12)
            for (const int pc : whiteNotes)
                if (const int note = octave + pc; note >= rangeStart && note <= rangeEnd)
                    if (const auto r = getRectangleForKey (note); r.intersects (clip))
                        call (note, r);
    };

    // The backdrop only where no key covers it (most of the area is keys),
    // a rectangle at a time: one image drawn through a clip with holes
    // costs the renderer a pass over every row of it per hole.
    if (backdrop != nullptr)
    {
        juce::RectangleList<int> uncovered (g.getClipBounds());
        forEachWhiteNoteInClip ([&] (int note, juce::Rectangle<float> r) {
            uncovered.subtract (getCoveredArea (note, r, isDown (note), isOver (note)));
        });
        for (const auto& r : uncovered)
        {
            // Restores the clip after each rectangle; otherwise the next one would be cut by the
            // last.
            juce::Graphics::ScopedSaveState saved (g);
            if (g.reduceClipRegion (r))
                backdrop->paintUnder (g, *this);
        }
    }

    // White keys go first, because the black ones are drawn over them.
    forEachWhiteNoteInClip ([&] (int note, juce::Rectangle<float> r) {
        drawWhiteNote (note, g, r, isDown (note), isOver (note), lineColour, textColour);
    });

    for (int octave = (rangeStart / 12) * 12; octave <= rangeEnd; octave += 12)
    {
        for (const int pc : blackNotes)
        {
            const int note = octave + pc;
            if (note < rangeStart || note > rangeEnd)
                continue;

            auto r = getRectangleForKey (note);
            // The black key keeps the full-depth rectangle's rear edge: top, right or left,
            // depending on the orientation.
            if (orientation == horizontalKeyboard)
                r = r.withHeight (blackNoteLength);
            else if (orientation == verticalKeyboardFacingLeft)
                r = r.withLeft (r.getRight() - blackNoteLength);
            else
                r = r.withWidth (blackNoteLength);

            if (r.intersects (clip))
                drawBlackNote (note, g, r, isDown (note), isOver (note), blackColour);
        }
    }
}

juce::Rectangle<int> MidiKeyboardComponent::wholePixelsOf (juce::Rectangle<float> area) noexcept
{
    // Rounds inwards, so a pixel that the key covers only in part still gets backdrop: 10.64 to
    // 26.24 becomes 11 to 26.
    const auto left = (int) std::ceil (area.getX()), top = (int) std::ceil (area.getY());
    const auto right = (int) std::floor (area.getRight()), bottom = (int) std::floor (area.getBottom());
    return right > left && bottom > top ? juce::Rectangle<int> (left, top, right - left, bottom - top) : juce::Rectangle<int>();
}

juce::Rectangle<int> MidiKeyboardComponent::getCoveredArea (int, juce::Rectangle<float> area, bool isDown, bool isOver)
{
    // The same mix as in drawWhiteNote, and the two must stay alike: an area reported here gets no
    // backdrop. If the mix lets anything through, the result is empty and the picture is drawn
    // beneath the key.
    auto c = findColour (whiteNoteColourId);
    if (isDown)
        c = c.overlaidWith (findColour (keyDownOverlayColourId));
    if (isOver)
        c = c.overlaidWith (findColour (mouseOverKeyOverlayColourId));
    return c.isOpaque() ? wholePixelsOf (area) : juce::Rectangle<int>();
}

void MidiKeyboardComponent::drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area,
                                           bool isDown, bool isOver, juce::Colour lineColour, juce::Colour textColour)
{
    auto c = findColour (whiteNoteColourId);
    if (isDown)
        c = c.overlaidWith (findColour (keyDownOverlayColourId));
    if (isOver)
        c = c.overlaidWith (findColour (mouseOverKeyOverlayColourId));

    g.setColour (c);
    g.fillRect (area);

    if (const auto text = getWhiteNoteText (note); text.isNotEmpty())
    {
        g.setColour (textColour);
        g.setFont (juce::Font (juce::jmin (12.0f, keyWidth * 0.9f)));
        g.drawText (text, area.reduced (1.0f, 2.0f), juce::Justification::centredBottom, false);
    }

    // One pixel at the key's leading edge, drawn last so that fill and text do not cover it.
    g.setColour (lineColour);
    if (orientation == horizontalKeyboard)
        g.fillRect (area.withWidth (1.0f));
    else
        g.fillRect (area.withHeight (1.0f));
}

void MidiKeyboardComponent::drawBlackNote (int, juce::Graphics& g, juce::Rectangle<float> area,
                                           bool isDown, bool isOver, juce::Colour noteFillColour)
{
    auto c = noteFillColour;
    if (isDown)
        c = c.overlaidWith (findColour (keyDownOverlayColourId));
    if (isOver)
        c = c.overlaidWith (findColour (mouseOverKeyOverlayColourId));

    g.setColour (c);
    g.fillRect (area);

    // A raised key gets a brighter face inset by an eighth of its width and a tenth of its height
    // on each side; a pressed one stays flat.
    if (! isDown)
    {
        g.setColour (c.brighter());
        g.fillRect (area.reduced (area.getWidth() * 0.125f, area.getHeight() * 0.1f));
    }
}

void MidiKeyboardComponent::drawUpDownButton (juce::Graphics& g, int w, int h, bool isMouseOver,
                                              bool isButtonDown, bool movesOctavesUp)
{
    g.fillAll (findColour (upDownButtonBackgroundColourId));

    // In turns, clockwise, for a triangle that points right. Facing left, high notes are at the
    // bottom, so the up button's quarter turn points down.
    float angle = 0.0f;
    switch (orientation)
    {
        case horizontalKeyboard: angle = movesOctavesUp ? 0.0f : 0.5f; break;
        case verticalKeyboardFacingLeft: angle = movesOctavesUp ? 0.25f : 0.75f; break;
        case verticalKeyboardFacingRight: angle = movesOctavesUp ? 0.75f : 0.25f; break;
        default: break;
    }

    juce::Path path;
    path.addTriangle (0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.5f);
    path.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::twoPi * angle, 0.5f, 0.5f));

    g.setColour (findColour (upDownButtonArrowColourId)
                     .withAlpha (isButtonDown ? 1.0f : (isMouseOver ? 0.6f : 0.4f)));
    g.fillPath (path, path.getTransformToScaleToFit (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f, true));
}

juce::String MidiKeyboardComponent::getWhiteNoteText (int note)
{
    // Only the C keys are labelled, and only when wider than 14 pixels.
    if (keyWidth > 14.0f && note % 12 == 0)
        return juce::MidiMessage::getMidiNoteName (note, true, true, octaveNumForMiddleC);

    return {};
}

// Mouse ------------------------------------------------------------------------

bool MidiKeyboardComponent::mouseDownOnKey (int, const juce::MouseEvent&) { return true; }
// The mouse hooks do nothing here; a note reaches the state from the mouse only if an override
// sends it.
void MidiKeyboardComponent::mouseDraggedToKey (int, const juce::MouseEvent&) {}
void MidiKeyboardComponent::mouseExitedKeyboard (const juce::MouseEvent&) {}
void MidiKeyboardComponent::mouseUpOnKey (int, const juce::MouseEvent&) {}

juce::Rectangle<int> MidiKeyboardComponent::getRepaintAreaOfKey (int note) const
{
    // A little wider than the key: the neighbours then draw their separator
    // lines, which overhang their own keys.
    if (note < rangeStart || note > rangeEnd)
        return {};
    return getRectangleForKey (note).expanded (4.0f).getSmallestIntegerContainer().getIntersection (getLocalBounds());
}

void MidiKeyboardComponent::repaintNote (int note)
{
    // A note of -1, used for no key, gives an empty area, so callers need not test for it.
    if (const auto area = getRepaintAreaOfKey (note); ! area.isEmpty())
        repaint (area);
}

void MidiKeyboardComponent::repaintNoteAtTick (int note)
{
    // Only marks the key; repaintChangedKeys joins the marked keys with the changed ones in a
    // single repaint.
    if (juce::isPositiveAndBelow (note, 128))
        keysForTick.set ((size_t) note);
}

void MidiKeyboardComponent::updateNoteUnderMouse (const juce::MouseEvent& e)
{
    updateNoteUnderMouse (e.position, e.source.getIndex());
}

void MidiKeyboardComponent::updateNoteUnderMouse (juce::Point<float> position, int sourceIndex)
{
    if (! juce::isPositiveAndBelow (sourceIndex, mouseOverNotes.size()))
        return;

    const int note = getNoteAtPosition (position);
    const int previous = mouseOverNotes.getUnchecked (sourceIndex);

    // The old key has to lose its highlight and the new one gain it, so both are repainted, and
    // neither while the pointer stays on one key.
    if (note != previous)
    {
        repaintNote (previous);
        repaintNote (note);
        mouseOverNotes.set (sourceIndex, note);
    }
}

void MidiKeyboardComponent::mouseMove (const juce::MouseEvent& e)
{
    updateNoteUnderMouse (e);
    shouldCheckMousePos = false;
}

void MidiKeyboardComponent::mouseEnter (const juce::MouseEvent& e)
{
    updateNoteUnderMouse (e);
}

void MidiKeyboardComponent::mouseExit (const juce::MouseEvent& e)
{
    updateNoteUnderMouse (e);
    mouseExitedKeyboard (e);
}

void MidiKeyboardComponent::mouseDown (const juce::MouseEvent& e)
{
    const int note = getNoteAtPosition (e.position);
    // The hook can refuse the press by returning false; then the hover is left alone and the tick
    // does not start to follow the pointer.
    if (note >= 0 && mouseDownOnKey (note, e))
    {
        updateNoteUnderMouse (e);
        // Until the button is released or the pointer moves without it, each tick looks up the key
        // under the pointer, because the keys can scroll beneath a resting mouse.
        shouldCheckMousePos = true;
    }
}

void MidiKeyboardComponent::mouseDrag (const juce::MouseEvent& e)
{
    const int note = getNoteAtPosition (e.position);
    if (note >= 0)
        mouseDraggedToKey (note, e);

    updateNoteUnderMouse (e);
}

void MidiKeyboardComponent::mouseUp (const juce::MouseEvent& e)
{
    updateNoteUnderMouse (e);
    shouldCheckMousePos = false;

    // Looked up afresh: the key released on may differ from the one pressed, and off the keys the
    // hook is not called.
    const int note = getNoteAtPosition (e.position);
    if (note >= 0)
        mouseUpOnKey (note, e);
}

void MidiKeyboardComponent::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Sideways movement counts only for a horizontal keyboard. There a plain wheel step of 0.1 at
    // width 20 gives -0.1, and firstKey goes from 36 to 38.
    const float amount = (orientation == horizontalKeyboard && wheel.deltaX != 0.0f)
                             ? wheel.deltaX
                             : (orientation == verticalKeyboardFacingLeft ? wheel.deltaY : -wheel.deltaY);

    setLowestVisibleKey (firstKey - keyWidth * amount);
}

// Timer, state and keys ----------------------------------------------------------

void MidiKeyboardComponent::handleNoteOn (juce::MidiKeyboardState*, int, int, float)
{
    // The state calls this on whichever thread changed the note, so nothing of the component is
    // touched. The flag carries no note; the tick reads the state itself.
    stateChanged.store (true, std::memory_order_relaxed);
}

void MidiKeyboardComponent::handleNoteOff (juce::MidiKeyboardState*, int, int, float)
{
    stateChanged.store (true, std::memory_order_relaxed);
}

// Every channel, not only the displayed ones: a derived keyboard may colour
// a held key by its channel.
juce::uint16 MidiKeyboardComponent::channelsDown (int note) const noexcept
{
    // Bit 0 stands for channel 1: a note held on channels 1 and 3 gives 5.
    juce::uint16 channels = 0;
    for (int channel = 1; channel <= 16; ++channel)
        if (state.isNoteOn (channel, note))
            channels = (juce::uint16) (channels | (1 << (channel - 1)));
    return channels;
}

// One key lit among 46 repaints that key, not the strip. The keys of one
// tick go as one area: each rectangle of a repaint region costs every
// drawing call of the pass, which outweighs the few pixels it would spare.
void MidiKeyboardComponent::repaintChangedKeys()
{
    juce::Rectangle<int> area;
    for (int note = 0; note < 128; ++note)
    {
        const auto channels = channelsDown (note);
        // Compares channel sets, not just up or down, so a key that passes from one channel to
        // another is repainted too.
        const bool changed = channels != shownDown[(size_t) note];
        // Stored even for keys out of range, so the record stays right if the range later widens.
        shownDown[(size_t) note] = channels;
        if (changed || keysForTick[(size_t) note])
            if (const auto key = getRepaintAreaOfKey (note); ! key.isEmpty())
                area = area.isEmpty() ? key : area.getUnion (key);
    }
    keysForTick.reset();

    if (! area.isEmpty())
        repaint (area);
}

void MidiKeyboardComponent::clockTicked()
{
    // The flag is cleared before the state is read, so a note that arrives during the scan raises
    // it again for the next tick.
    if (stateChanged.exchange (false, std::memory_order_relaxed) || keysForTick.any())
        repaintChangedKeys();

    if (shouldCheckMousePos)
        for (auto& source : juce::Desktop::getInstance().getMouseSources())
            updateNoteUnderMouse (getLocalPoint (nullptr, source.getScreenPosition()), source.getIndex());
}

bool MidiKeyboardComponent::keyStateChanged (bool)
{
    // Keys typed elsewhere must not play; true means that this component or one of its children
    // has the focus.
    if (! hasKeyboardFocus (true))
        return false;

    bool used = false;

    for (int i = keyPresses.size(); --i >= 0;)
    {
        // With a base octave of 5, 'a' plays 60 and 'k' 72. Notes beyond 127 are skipped: at
        // octave 10, 'k' would be 132.
        const int note = 12 * keyMappingOctave + keyPressNotes.getUnchecked (i);
        if (! juce::isPositiveAndBelow (note, 128))
            continue;

        if (keyPresses.getReference (i).isCurrentlyDown())
        {
            // The system repeats a held key; keysPressed lets only the first press send a note-on.
            if (! keysPressed[note])
            {
                keysPressed.setBit (note);
                state.noteOn (midiChannel, note, velocity);
                used = true;
            }
        }
        else if (keysPressed[note])
        {
            keysPressed.clearBit (note);
            state.noteOff (midiChannel, note, 1.0f);
            used = true;
        }
    }

    // True only if a note started or stopped, so other keys pass on to whoever else wants them.
    return used;
}

void MidiKeyboardComponent::focusLost (FocusChangeType)
{
    // The release of a held key will go to another component, so its note must end here or it
    // would hang.
    for (int note = keysPressed.findNextSetBit (0); note >= 0; note = keysPressed.findNextSetBit (note + 1))
        state.noteOff (midiChannel, note, 1.0f);

    keysPressed.clear();

    // Hover is forgotten for all sources, and the full repaint below removes the highlights along
    // with the released keys.
    for (auto& note : mouseOverNotes)
        note = -1;

    repaint();
}

juce::String MidiKeyboardComponent::getTooltip()
{
    // The key under the pointer now, not the hover: a focus change forgets
    // that while the pointer rests, and nothing moves to set it again.
    const int note = getNoteAtPosition (getMouseXYRelative().toFloat());
    return isBlackKey (note) ? blackKeyHelpText : whiteKeyHelpText;
}
} // namespace custom
