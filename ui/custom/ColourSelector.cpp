/*
 * Shows one current colour and lets a click on a swatch replace it. The number and colours of the
 * swatches come from virtual methods, which here give none and black, so a derived class supplies
 * them. resized() builds the swatches; a click reads the colour from the owner and hands it to
 * setCurrentColour, which updates the preview and tells the change listeners.
 */
#include "ui/custom/ColourSelector.h"

namespace custom
{
namespace
{
// Colour is laid over both squares, so the pattern shows only through a colour that is not opaque.
void fillCheckerboard (juce::Graphics& g, juce::Rectangle<float> area, float cellSize, juce::Colour colour)
{
    g.fillCheckerBoard (area, cellSize, cellSize,
                        juce::Colour (0xffdddddd).overlaidWith (colour),
                        juce::Colour (0xffffffff).overlaidWith (colour));
}
} // namespace

// Keeps an index instead of a colour and asks the owner at each paint and click, so a repaint is
// enough to show a changed swatch colour.
class ColourSelector::SwatchComponent : public juce::Component
{
public:
    SwatchComponent (ColourSelector& o, int i) : owner (o), index (i) {}

    void paint (juce::Graphics& g) override
    {
        fillCheckerboard (g, getLocalBounds().toFloat(), 6.0f, owner.getSwatchColour (index));
    }

    void mouseDown (const juce::MouseEvent&) override
    {
        owner.setCurrentColour (owner.getSwatchColour (index));
    }

private:
    ColourSelector& owner;
    const int index;
};

ColourSelector::ColourSelector (int, int, int)
{
    colour.getHSB (h, s, v);
}

ColourSelector::~ColourSelector() = default;

juce::Colour ColourSelector::getSwatchColour (int) const
{
    return juce::Colours::black;
}

void ColourSelector::setSwatchColour (int, const juce::Colour&) {}

juce::Component* ColourSelector::getSwatch (int index) const
{
    // Null for an index out of range, which includes any index before resized() has made the
    // swatches.
    return swatches[index];
}

void ColourSelector::setCurrentColour (juce::Colour newColour, juce::NotificationType notification)
{
    // Alpha is forced before the comparison, so 80ff0000 counts as equal to a current ffff0000 and
    // sends no message.
    newColour = newColour.withAlpha ((juce::uint8) 0xff);
    if (newColour == colour)
        return;

    colour = newColour;
    colour.getHSB (h, s, v);
    repaint (previewArea);

    if (notification != juce::dontSendNotification)
        sendChangeMessage();
    // sendChangeMessage only posts; a synchronous request has to flush that message before
    // returning.
    if (notification == juce::sendNotificationSync)
        dispatchPendingMessages();
}

void ColourSelector::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ColourSelector::backgroundColourId));
    fillCheckerboard (g, previewArea.toFloat(), 10.0f, colour);
}

void ColourSelector::resized()
{
    // A fifth of the height, but at most 38: a height of 300 gives 38 and a preview 30 high, a
    // height of 100 gives 20 and 12.
    const auto topSpace = juce::jmin (30 + 2 * edgeGap, juce::roundToInt ((float) getHeight() * 0.2f));
    previewArea = { edgeGap, edgeGap, getWidth() - edgeGap * 2, topSpace - edgeGap * 2 };

    const auto numSwatches = getNumSwatches();
    // Rebuilt only when the count changes; otherwise the existing swatches are just moved.
    if (numSwatches != swatches.size())
    {
        swatches.clear();
        for (int i = 0; i < numSwatches; ++i)
            addAndMakeVisible (swatches.add (new SwatchComponent (*this, i)));
    }

    constexpr int perRow = 8, rowStep = 22, cellHeight = 18;
    // A width of 200 gives columns of (200 - 16) / 8 = 23 pixels and swatches 19 wide.
    const auto column = (getWidth() - 16) / perRow;
    const auto startX = 8 + 2;
    auto x = startX, y = topSpace + edgeGap + 2;

    for (int i = 0; i < swatches.size(); ++i)
    {
        swatches[i]->setBounds (x, y, column - 4, cellHeight);
        if ((i + 1) % perRow == 0)
        {
            x = startX;
            y += rowStep;
        }
        else
        {
            x += column;
        }
    }
}
} // namespace custom
