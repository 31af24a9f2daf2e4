/*
 * Declares the callbacks through which JUCE asks for fonts, layout and painting. The font getters
 * serve both JUCE and the painting here: drawButtonText uses getTextButtonFont, and
 * positionComboBoxText uses getComboBoxFont, so a size changed in one place carries over. The two
 * members are filled on construction and only read afterwards; per-widget differences come from
 * the component being drawn.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The look of the whole editor window: the dark palette, the track colours
    and the drawing of its widgets, all in the one embedded typeface. The
    editor owns one and sets it on itself. Message thread only. Components
    steer the drawing through their ComponentProperties. */
class LookAndFeelGlobal : public juce::LookAndFeel_V3
{
public:
    LookAndFeelGlobal();
    ~LookAndFeelGlobal() override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    /* The backgroundColour argument is ignored; the fill comes from the button's own on and off
       colour ids. */
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    /* Ignores the given rectangle and works on the component's full local bounds, so it cannot
       draw a small box beside a text. */
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    void preparePopupMenuWindow (juce::Component&) override;

    /* The arrow button's state and rectangle are ignored. */
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    /* Returns a new object, owned by the caller. */
    juce::Button* createSliderButton (juce::Slider&, bool isIncrement) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    /* Tip text and mouse position play no part: the result is the parent area itself. */
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&,
                                   juce::Image& cachedImage) override;

private:
    /* Reference-counted, so fonts still holding it keep it alive after this object is gone. */
    juce::Typeface::Ptr typeface;
    /* Kept in its own coordinates and moved into place at each paint. */
    juce::Path rotaryMouseOverMark;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeelGlobal)
};
