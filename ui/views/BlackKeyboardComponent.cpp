/*
 * Paints each key from the keyboard state: a key that is down takes the colour of the channel
 * holding its note, and the hover overlay goes on top. The covered area reported for a white key
 * depends on the same colour as its painting, so the two must change together.
 */
#include "ui/views/BlackKeyboardComponent.h"

#include "ui/lookandfeel/ComponentProperties.h"

BlackKeyboardComponent::BlackKeyboardComponent (juce::MidiKeyboardState& s)
    : custom::MidiKeyboardComponent (s)
{
}

juce::Colour BlackKeyboardComponent::findHeldNoteColour (int note) const
{
    // Notes outside 0..127 skip the search and get the fallback colour.
    if (juce::isPositiveAndBelow (note, 128))
    {
        for (int i = 0; i < 16; ++i)
        {
            const int channel = (i + 8) % 16 + 1; // 9..16, then 1..8
            // The first channel found wins, so the search order is the priority: with channels 2
            // and 10 both holding the note, 10 is met first. Both give colour index 1, as (2 - 1)
            // % 8 = (10 - 1) % 8 = 1.
            if (state.isNoteOn (channel, note))
                return findColour (ComponentProperties::trackColourIds[(size_t) ((channel - 1) % 8)]);
        }
    }

    return findColour (keyDownOverlayColourId);
}

juce::Colour BlackKeyboardComponent::whiteKeyColour (int note, bool isDown, bool isOver) const
{
    auto c = isDown ? findHeldNoteColour (note) : juce::Colours::white;
    return isOver ? c.overlaidWith (findColour (mouseOverKeyOverlayColourId)) : c;
}

juce::Rectangle<int> BlackKeyboardComponent::getCoveredArea (int note, juce::Rectangle<float> area, bool isDown, bool isOver)
{
    // A translucent fill lets the background show through, so no area is reported for it.
    return whiteKeyColour (note, isDown, isOver).isOpaque() ? wholePixelsOf (area) : juce::Rectangle<int>();
}

void BlackKeyboardComponent::drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area,
                                            bool isDown, bool isOver, juce::Colour lineColour, juce::Colour textColour)
{
    g.setColour (whiteKeyColour (note, isDown, isOver));
    g.fillRect (area);

    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    g.setColour (lineColour);
    // Four pixels thick and centred on y + 2, so it covers y to y + 4.
    g.drawLine (x, y + 2.0f, x + w + 1.0f, y + 2.0f, 4.0f);

    if (const auto text = getWhiteNoteText (note); text.isNotEmpty())
    {
        g.setColour (textColour);
        g.setFont (juce::Font (juce::jmin (getKeyWidth() * 0.9f, 12.0f)).withHorizontalScale (0.8f));
        g.drawText (text, juce::Rectangle<float> (x + 1.0f, y, w - 1.0f, h - 2.0f), juce::Justification::centredBottom, false);
    }

    g.setColour (lineColour);
    g.fillRect (x - 1.0f, y, 4.0f, h);
    // Each key draws only its left edge; the last one has no right neighbour, so it closes the row
    // itself.
    if (note == getRangeEnd())
        g.fillRect (x + w, y, 4.0f, h);
}

void BlackKeyboardComponent::drawBlackNote (int note, juce::Graphics& g, juce::Rectangle<float> area,
                                            bool isDown, bool isOver, juce::Colour)
{
    auto c = isDown ? findHeldNoteColour (note) : juce::Colours::black;
    if (isOver)
        c = c.overlaidWith (findColour (mouseOverKeyOverlayColourId));

    g.setColour (c);
    g.fillRect (area.getX() + 3.0f, area.getY() + 4.0f, area.getWidth() - 6.0f, area.getHeight() - 4.0f);
}
