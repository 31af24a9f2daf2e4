/*
 * Supplies one typeface for all text and hands the drawing of pop-up menus and call-out boxes to
 * the shared functions in LookAndFeelDrawing. The framework calls these overrides while it builds
 * and paints such windows. What is kept here is the typeface, created once, and four menu colours;
 * the rest comes from the grey scheme.
 */
#include "ui/lookandfeel/DefaultLookAndFeel.h"

#include "ui/lookandfeel/LookAndFeelDrawing.h"

DefaultLookAndFeel::DefaultLookAndFeel()
    : juce::LookAndFeel_V4 (juce::LookAndFeel_V4::getGreyColourScheme()),
      typeface (LookAndFeelDrawing::createUiTypeface())
{
    // The base constructor has already filled in the scheme's colours, so these replace them. A
    // later setColourScheme would overwrite all four again.
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff2e272e));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xffc4c4c4));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xffffffff));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xff000000));
}

DefaultLookAndFeel::~DefaultLookAndFeel() = default;

juce::Typeface::Ptr DefaultLookAndFeel::getTypefaceForFont (const juce::Font&)
{
    // The requested font's name and style are ignored, so bold text gets this same typeface; the
    // height still comes from the font.
    return typeface;
}

void DefaultLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    LookAndFeelDrawing::drawPopupMenuBackground (*this, g, width, height);
}

void DefaultLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                            bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                            const juce::String& text, const juce::String& shortcutKeyText,
                                            const juce::Drawable* icon, const juce::Colour* textColour)
{
    LookAndFeelDrawing::drawPopupMenuItem (*this, g, area, isSeparator, isActive, isHighlighted, isTicked,
                                           hasSubMenu, text, shortcutKeyText, icon, textColour);
}

juce::Font DefaultLookAndFeel::getPopupMenuFont()
{
    return LookAndFeelDrawing::popupMenuFont();
}

void DefaultLookAndFeel::preparePopupMenuWindow (juce::Component& window)
{
    LookAndFeelDrawing::preparePopupMenuWindow (window);
}

void DefaultLookAndFeel::drawCallOutBoxBackground (juce::CallOutBox& box, juce::Graphics& g,
                                                   const juce::Path& path, juce::Image& cachedImage)
{
    // The box owns cachedImage and passes it by reference, so a picture stored in it can serve
    // later paints.
    LookAndFeelDrawing::drawCallOutBoxBackground (box, g, path, cachedImage);
}
