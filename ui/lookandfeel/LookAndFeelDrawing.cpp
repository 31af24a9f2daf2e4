/*
 * Paints pop-up menus and call-out boxes as free functions that keep no state of their own. The
 * menu drawing takes the calling look-and-feel as a parameter and asks it for colours and the menu
 * font, so a palette change there shows here without edits. The call-out shadow is the one result
 * kept between paints, in an image the caller passes in.
 */
#include "ui/lookandfeel/LookAndFeelDrawing.h"

#include "ui/lookandfeel/EmbeddedResources.h"

namespace LookAndFeelDrawing
{
namespace
{
// Shared by the menu border and the call-out outline.
const juce::Colour menuRimColour { 0xff8b8b8b };
// Equal to the menu background that LookAndFeelGlobal sets, so the two must be changed together to
// keep matching.
const juce::Colour calloutFillColour { 0xff2e272e };
} // namespace

juce::Typeface::Ptr createUiTypeface()
{
    const auto font = EmbeddedResources::uiTypefaceTtf();
    return juce::Typeface::createSystemTypefaceFor (font.data, (size_t) font.size);
}

juce::Font popupMenuFont()
{
    return juce::Font (14.0f, juce::Font::plain);
}

void preparePopupMenuWindow (juce::Component& window)
{
    // The rounded corners must show what lies behind the menu.
    window.setOpaque (false);
    window.repaint();
}

void drawPopupMenuBackground (juce::LookAndFeel& lf, juce::Graphics& g, int width, int height)
{
    // The rim is not stroked: the whole shape is filled in the rim colour, then covered by the
    // background inset by one pixel, so this order matters.
    g.setColour (menuRimColour);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 4.0f);
    g.setColour (lf.findColour (juce::PopupMenu::backgroundColourId));
    g.fillRoundedRectangle (1.0f, 1.0f, (float) juce::jmax (0, width - 2), (float) juce::jmax (0, height - 2), 4.0f);
}

void drawPopupMenuItem (juce::LookAndFeel& lf, juce::Graphics& g, const juce::Rectangle<int>& area,
                        bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                        const juce::String& text, const juce::String& shortcutKeyText,
                        const juce::Drawable* icon, const juce::Colour* textColour)
{
    // A separator is two one-pixel lines, dark above light, around the middle: in a row 10 high, 4
    // rows are skipped and rows 4 and 5 are drawn.
    if (isSeparator)
    {
        auto r = area.reduced (5, 0);
        r.removeFromTop (r.getHeight() / 2 - 1);
        g.setColour (juce::Colour (0x33000000));
        g.fillRect (r.removeFromTop (1));
        g.setColour (juce::Colour (0x66ffffff));
        g.fillRect (r.removeFromTop (1));
        return;
    }

    auto r = area.reduced (1);
    // An item's own colour wins over the menu's text colour, but the highlight below replaces
    // both.
    auto colour = textColour != nullptr ? *textColour : lf.findColour (juce::PopupMenu::textColourId);

    if (isHighlighted)
    {
        g.setColour (lf.findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (area.getX() + 5, area.getY() + 1, juce::jmax (0, area.getWidth() - 10), juce::jmax (0, area.getHeight() - 2));
        colour = lf.findColour (juce::PopupMenu::highlightedTextColourId);
    }

    g.setColour (colour);

    // Must follow setColour, which would reset the opacity.
    if (! isActive)
        g.setOpacity (0.3f);

    auto font = lf.getPopupMenuFont();
    const auto maxFontHeight = (float) area.getHeight() / 1.3f;

    // Rows of 18 pixels or less shrink the 14-pixel menu font: 18 / 1.3 gives about 13.8.
    if (font.getHeight() > maxFontHeight)
        font.setHeight (maxFontHeight);

    g.setFont (font);

    // The column is taken off even without icon or tick, so the text area is the same for both. A
    // row 22 high leaves 20, hence a column 25 wide and an icon area of 19 x 14.
    const auto iconArea = r.removeFromLeft (juce::jmin (r.getWidth(), r.getHeight() * 5 / 4)).reduced (3).toFloat();

    // An icon takes the place of the tick, so a ticked item with an icon shows just the icon.
    if (icon != nullptr)
    {
        icon->drawWithin (g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
    }
    else if (isTicked)
    {
        const auto tick = lf.getTickShape (1.0f);
        g.fillPath (tick, tick.getTransformToScaleToFit (iconArea, true));
    }

    if (hasSubMenu)
    {
        // Sized from the menu font before any shrinking. Taking the strip off the right also keeps
        // the text clear of it.
        const auto arrowH = 0.6f * lf.getPopupMenuFont().getAscent();
        const auto x = (float) r.removeFromRight ((int) arrowH).getX() - 4.0f;
        const auto halfH = (float) r.getCentreY();

        juce::Path arrow;
        arrow.addTriangle (x, halfH - arrowH * 0.5f, x, halfH + arrowH * 0.5f, x + arrowH * 0.6f, halfH);
        g.fillPath (arrow);
    }

    r.removeFromRight (3);
    g.drawFittedText (text, r, juce::Justification::centred, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        auto shortcutFont = font;
        shortcutFont.setHeight (font.getHeight() * 0.75f);
        shortcutFont.setHorizontalScale (0.95f);
        g.setFont (shortcutFont);
        g.drawText (shortcutKeyText, r, juce::Justification::centredRight, true);
    }
}

void drawCallOutBoxBackground (juce::CallOutBox& box, juce::Graphics& g, const juce::Path& path,
                               juce::Image& cachedImage)
{
    // The blurred shadow is rendered once and reused until the caller passes a null image again.
    if (cachedImage.isNull())
    {
        cachedImage = { juce::Image::ARGB, box.getWidth(), box.getHeight(), true };
        juce::Graphics shadowGraphics (cachedImage);
        juce::DropShadow (juce::Colour ((juce::uint8) 0, 0, 0, (juce::uint8) 178), 8, { 0, 2 })
            .drawForPath (shadowGraphics, path);
    }

    // Images are drawn with the current opacity, so an opaque colour is set first.
    g.setColour (juce::Colours::black);
    g.drawImageAt (cachedImage, 0, 0);
    g.setColour (calloutFillColour);
    g.fillPath (path);
    g.setColour (menuRimColour);
    g.strokePath (path, juce::PathStrokeType (1.0f));
}
} // namespace LookAndFeelDrawing
