/*
 * Draws a one-octave piano and reports mouse actions on it by pitch class. The owner fills the
 * labels and the two rows of marks and repaints; the drawing methods read them back with note %
 * 12. Presses, drags and exits go through `heldKey`, so a key left by dragging is released before
 * the next one is pressed. Text layouts are kept between paints and rebuilt when text, area or
 * font differ.
 */
#include "ui/views/KeyboardView.h"

#include "engine/theory/NameLists.h"
#include "ui/lookandfeel/ComponentProperties.h"
#include "ui/lookandfeel/EmbeddedResources.h"

namespace
{
constexpr float cornerRadius = 6.0f;
constexpr float squareCornersAbove = 4.0f; // only the lowest 4 px keep round corners
// Cut from the right of a white key, so a strip between neighbouring keys stays unpainted by the
// key body.
constexpr float whiteKeyGap = 2.5f;
constexpr float blackKeyRim = 1.8f;

/** A key with rounded bottom corners only. */
void fillKeyShape (juce::Graphics& g, juce::Rectangle<float> r)
{
    g.fillRoundedRectangle (r, cornerRadius);
    // The square fill covers the upper part of the rounded one. An 8 px mark gets its top 4 px
    // squared; below 4 px of height this rectangle is empty.
    g.fillRect (r.withTrimmedBottom (juce::jmin (squareCornersAbove, r.getHeight())));
}

juce::Image loadIcon (EmbeddedResources::Data data)
{
    // An absent resource gives an invalid image, which the constructor doesn't store, so that
    // label is drawn as text.
    if (data.data == nullptr || data.size <= 0)
        return {};

    return juce::ImageCache::getFromMemory (data.data, data.size);
}

} // namespace

void KeyboardView::Listener::pianoKeyRightClicked (KeyboardView*, int, bool) {}

KeyboardView::KeyboardView (juce::MidiKeyboardState& s)
    : custom::MidiKeyboardComponent (s)
{
    // Starts at a multiple of 12, so 36 to 47 map to pitch classes 0 to 11 in order.
    setAvailableRange (36, 47);
    setLowestVisibleKey (36.0f);
    setScrollButtonsVisible (false);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);

    const auto& patterns = getArpPatternNames();
    // Pattern 0 is left out, and the list may be shorter than 13 names. The two icons of a pattern
    // are stored independently, so one can exist without the other.
    for (int i = 1; i <= 12 && i < patterns.size(); ++i)
    {
        const auto& name = patterns[i];
        if (auto down = loadIcon (EmbeddedResources::arpIconKeyDownPng (name)); down.isValid())
            keyDownIcons.set (name, down);
        if (auto up = loadIcon (EmbeddedResources::arpIconKeyUpPng (name)); up.isValid())
            keyUpIcons.set (name, up);
    }
}

KeyboardView::~KeyboardView() = default;

void KeyboardView::addListener (Listener* listener)
{
    // Adding a listener twice makes it hear each event twice, until both entries are removed.
    listeners.add (listener);
}

void KeyboardView::removeListener (Listener* listener)
{
    listeners.removeFirstMatchingValue (listener);
}

template <typename Call>
void KeyboardView::callListeners (Call&& call)
{
    // Last added first; a listener may remove itself (or others) while called.
    for (int i = listeners.size(); --i >= 0;)
        if (i < listeners.size())
            call (*listeners.getUnchecked (i));
}

// As Graphics::drawText lays out and draws one line, with the layout kept
// per key and line: the shared cache of layouts is searched by font and
// text on every call, which cost about as much as drawing the glyphs.
void KeyboardView::drawTextLine (juce::Graphics& g, TextLine& line, const juce::String& text, juce::Rectangle<float> area)
{
    // Leaving early when the line is outside the clip also keeps its stored layout for a later
    // paint.
    if (text.isEmpty() || ! g.clipRegionIntersects (area.getSmallestIntegerContainer()))
        return;

    const auto& font = g.getCurrentFont();
    if (line.text != text || line.area != area || line.font != font)
    {
        line.text = text;
        line.area = area;
        line.font = font;
        line.glyphs.clear();
        // Laid out at the origin and cut to the area's width, then moved into place; the stored
        // glyphs thus hold final positions, and `draw` needs no offset.
        line.glyphs.addCurtailedLineOfText (font, text, 0.0f, 0.0f, area.getWidth(), false);
        line.glyphs.justifyGlyphs (0, line.glyphs.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                   juce::Justification::centredBottom);
    }
    line.glyphs.draw (g, {});
}

void KeyboardView::drawLabelLines (juce::Graphics& g, int pitchClass, const juce::String& label,
                                   float upperScale, juce::Rectangle<float> upperArea,
                                   float mainScale, juce::Rectangle<float> mainArea)
{
    // "a\tb" gives the main line "a" and the upper line "b". Without a tab the upper line is empty
    // and the main line is the whole label.
    const auto upper = label.fromFirstOccurrenceOf ("\t", false, false);
    const auto main = label.upToFirstOccurrenceOf ("\t", false, false);
    const int style = juce::Font::bold | juce::Font::italic;
    auto& lines = textLines[(size_t) pitchClass];

    if (upper.isNotEmpty())
    {
        // The text scales with the keys: at a key width of 67, a scale of 0.18 gives a height of
        // about 12 px.
        g.setFont (juce::Font (getKeyWidth() * upperScale, style));
        drawTextLine (g, lines[0], upper, upperArea);
    }

    g.setFont (juce::Font (getKeyWidth() * mainScale, style));
    drawTextLine (g, lines[1], main, mainArea);
}

juce::String KeyboardView::getWhiteNoteText (int note)
{
    // `StringArray` returns an empty string for an index out of range, so keys without a label yet
    // draw no text.
    return keyLabels[note % 12];
}

juce::Colour KeyboardView::whiteBodyColour (bool isDown, bool isOver) const
{
    return isDown ? ComponentProperties::getAccentColour (*this) : (isOver ? juce::Colour (0xffcccccc) : juce::Colour (0xfff2f2f2));
}

// The body above its rounded bottom corners.
juce::Rectangle<int> KeyboardView::getCoveredArea (int, juce::Rectangle<float> area, bool isDown, bool isOver)
{
    // A translucent accent colour lets what lies below show through, so such a key covers nothing.
    if (! whiteBodyColour (isDown, isOver).isOpaque())
        return {};
    const auto body = area.withTrimmedRight (whiteKeyGap);
    // Has to stay within what `drawWhiteNote` fills: the same gap on the right, and without the 4
    // px that hold the rounded corners.
    return wholePixelsOf (body.withTrimmedBottom (juce::jmin (squareCornersAbove, body.getHeight())));
}

void KeyboardView::drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area,
                                  bool isDown, bool isOver, juce::Colour, juce::Colour textColour)
{
    const int pc = note % 12;
    const auto track = ComponentProperties::getAccentColour (*this);

    g.setColour (whiteBodyColour (isDown, isOver));
    const auto body = area.withTrimmedRight (whiteKeyGap);
    fillKeyShape (g, body);

    g.setColour (track);
    if (chordToneKeys[(size_t) pc])
        fillKeyShape (g, body.withTop (body.getBottom() - juce::jmin (body.getHeight(), 8.0f)));
    if (selectedKeys[(size_t) pc])
        g.fillRect (body.withHeight (juce::jmin (body.getHeight(), 8.0f)));

    if (const auto label = getWhiteNoteText (note); label.isNotEmpty())
    {
        g.setColour (textColour);
        // The text sits at the bottom centre of its area, so moving the areas up by 34 and 17 px
        // stacks the two lines above the key's lower edge.
        drawLabelLines (g, pc, label, 0.18f, area.translated (0.0f, -34.0f),
                        0.24f, area.translated (0.0f, -17.0f));
    }
}

void KeyboardView::drawBlackNote (int note, juce::Graphics& g, juce::Rectangle<float> area,
                                  bool isDown, bool isOver, juce::Colour)
{
    const int pc = note % 12;
    const auto track = ComponentProperties::getAccentColour (*this);

    g.setColour (findColour (keySeparatorLineColourId));
    fillKeyShape (g, area);

    // Leaves a rim at the left, right and bottom but none at the top: a key 80 px high gets a face
    // of 78.2 px.
    const juce::Rectangle<float> face (area.getX() + blackKeyRim, area.getY(),
                                       area.getWidth() - 2.0f * blackKeyRim,
                                       area.getHeight() - 2.0f * blackKeyRim + blackKeyRim);
    g.setColour (isDown ? track : (isOver ? juce::Colour (0xff111116) : juce::Colour (0xff2e272e)));
    fillKeyShape (g, face);

    g.setColour (track);
    if (selectedKeys[(size_t) pc])
        g.fillRect (face.withHeight (juce::jmin (face.getHeight(), 4.0f)));
    if (chordToneKeys[(size_t) pc])
        fillKeyShape (g, face.withTop (face.getBottom() - juce::jmin (face.getHeight(), 8.0f)));

    const auto label = getWhiteNoteText (note);
    auto& icons = isDown ? keyDownIcons : keyUpIcons;

    // The whole label has to equal a pattern name. The icon then replaces the text, hence the
    // return below.
    if (icons.contains (label))
    {
        // Images are drawn with the current opacity, which the colour set above may have lowered.
        g.setOpacity (1.0f);
        g.drawImageAt (icons[label], juce::roundToInt (area.getX()) + 4, juce::roundToInt (area.getY()) + 38);
        return;
    }

    if (label.isEmpty())
        return;

    g.setColour (isDown ? juce::Colour (0xff000000) : juce::Colour (0xffcccccc));
    const auto w = area.getWidth() - 4.0f;
    const auto h = area.getHeight() - 12.0f;
    drawLabelLines (g, pc, label,
                    0.18f, { area.getX() + 2.0f, area.getY() - 23.0f, w, h },
                    0.22f, { area.getX() + 2.0f, area.getY() - 7.0f, w, h });
}

bool KeyboardView::mouseDownOnKey (int note, const juce::MouseEvent& e)
{
    const int pc = note % 12;

    // A right press leaves `heldKey` alone, so it starts no drag and needs no release.
    if (e.mods.isRightButtonDown())
    {
        const bool upper = e.position.y < upperAreaHeight;
        callListeners ([&] (Listener& l) { l.pianoKeyRightClicked (this, pc, upper); });
    }
    else
    {
        heldKey = note;
        callListeners ([&] (Listener& l) { l.pianoKeyPressed (this, pc); });
    }

    return true;
}

void KeyboardView::mouseUpOnKey (int note, const juce::MouseEvent& e)
{
    // JUCE still reports the released button here, so the end of a right click sends no release
    // for a press that never happened.
    if (e.mods.isRightButtonDown())
        return;

    // Cleared before the listeners run, so `getHeldKey` already gives -1 during their release
    // call.
    heldKey = -1;
    const int pc = note % 12;
    callListeners ([&] (Listener& l) { l.pianoKeyReleased (this, pc); });
}

void KeyboardView::mouseDraggedToKey (int note, const juce::MouseEvent& e)
{
    // Dragging from 36 to 38 releases pitch class 0, then presses 2. With nothing held, as after a
    // right press or after leaving the keyboard, dragging does nothing.
    if (heldKey >= 0 && note != heldKey)
    {
        mouseUpOnKey (heldKey, e);
        mouseDownOnKey (note, e);
    }
}

void KeyboardView::mouseExitedKeyboard (const juce::MouseEvent& e)
{
    if (heldKey >= 0)
        mouseUpOnKey (heldKey, e);
}
