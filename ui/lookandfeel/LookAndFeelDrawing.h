#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Drawing that LookAndFeelGlobal and DefaultLookAndFeel share: pop-up menus
    and call-out boxes look the same inside and outside the editor. */
namespace LookAndFeelDrawing
{
/** A new typeface over the embedded font data. */
juce::Typeface::Ptr createUiTypeface();

juce::Font popupMenuFont();
void preparePopupMenuWindow (juce::Component& window);
void drawPopupMenuBackground (juce::LookAndFeel& lf, juce::Graphics& g, int width, int height);
void drawPopupMenuItem (juce::LookAndFeel& lf, juce::Graphics& g, const juce::Rectangle<int>& area,
                        bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                        const juce::String& text, const juce::String& shortcutKeyText,
                        const juce::Drawable* icon, const juce::Colour* textColour);
void drawCallOutBoxBackground (juce::CallOutBox& box, juce::Graphics& g, const juce::Path& path,
                               juce::Image& cachedImage);
} // namespace LookAndFeelDrawing
