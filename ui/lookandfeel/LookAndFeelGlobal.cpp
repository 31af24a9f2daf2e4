/*
 * Supplies the editor's palette and paints its widgets when JUCE calls back. The constructor loads
 * the typeface and the knob's hover mark and registers the colours; the drawing methods then read
 * these, the component's own state and its properties. Accent colours come from
 * ComponentProperties, and most size or position tweaks are properties with a default worked out
 * here. Layout and painting depend on each other: the combo box label leaves room for the caption
 * drawComboBox paints, and the slider layout gives the knob the whole component. Menus and
 * call-outs are handed to LookAndFeelDrawing.
 */
#include "ui/lookandfeel/LookAndFeelGlobal.h"

#include "ui/lookandfeel/ComponentProperties.h"
#include "ui/lookandfeel/EmbeddedResources.h"
#include "ui/lookandfeel/LookAndFeelDrawing.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace
{
namespace props = ComponentProperties;

const juce::Colour mouseOverMarkColour { 0xff6e6e6e };
const juce::Colour buttonFrameColour { 0xff484848 };
const juce::Colour comboCaptionColour { 0xffb3b3b3 };

// A factor to multiply into a colour's alpha, so a colour that is already translucent keeps its
// proportion: 0.8 becomes 0.4 when disabled.
float disabledAlpha (const juce::Component& c)
{
    return c.isEnabled() ? 1.0f : 0.5f;
}

// Components without the property get the hover mark; they must set it to false to opt out. The
// callers check the mouse themselves.
bool showsMouseOverShape (const juce::Component& c)
{
    return (bool) c.getProperties().getWithDefault (props::showMouseOverShape, true);
}
} // namespace

// The typeface and the mark are loaded once here, so painting does not have to decode them again.
LookAndFeelGlobal::LookAndFeelGlobal()
    : typeface (LookAndFeelDrawing::createUiTypeface()),
      rotaryMouseOverMark (EmbeddedResources::loadPath (EmbeddedResources::rotarySliderMouseOverPathData()))
{
    // Colours are ARGB, so 0x80000000 is half-transparent black and 0x00000000 draws nothing. A
    // colour set on a component itself still takes precedence over these.
    setColour (juce::ComboBox::textColourId, juce::Colour (0xffb3b3b3));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff3f3b40));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0x80000000));
    setColour (juce::Label::textColourId, juce::Colour (0xffb3b3b3));
    setColour (juce::TextEditor::textColourId, juce::Colour (0xffb3b3b3));
    setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff3f3b40));
    setColour (juce::ToggleButton::textColourId, juce::Colour (0xff464646));
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2b292b));
    setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff211f21));
    setColour (juce::TextButton::textColourOffId, juce::Colour (0xff6e6e6e));
    setColour (juce::TextButton::textColourOnId, juce::Colour (0xffb3b3b3));
    setColour (juce::Slider::backgroundColourId, juce::Colour (0xff6e6e6e));
    setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xfff6b26b));
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0x00000000));
    setColour (juce::Slider::thumbColourId, juce::Colour (0xffb3b3b3));
    setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0xffffffff));
    setColour (juce::MidiKeyboardComponent::keySeparatorLineColourId, juce::Colour (0xff272328));
    setColour (juce::MidiKeyboardComponent::whiteNoteColourId, juce::Colour (0xfff2f2f2));
    setColour (juce::MidiKeyboardComponent::blackNoteColourId, juce::Colour (0xff2b292b));
    setColour (juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId, juce::Colour (0xffcccccc));
    setColour (juce::MidiKeyboardComponent::textLabelColourId, juce::Colour (0xff272727));
    setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (0xff222123));
    setColour (juce::TooltipWindow::textColourId, juce::Colour (0xffcccccc));
    setColour (juce::TooltipWindow::backgroundColourId, juce::Colour (0xff171517));
    setColour (juce::TooltipWindow::outlineColourId, juce::Colour (0xff3f3b40));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff2e272e));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xffc4c4c4));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xffffffff));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xff000000));

    // Gives each track colour id a value, so that findColour can resolve it before any other
    // colour is chosen. The start value is the orange also used for slider text.
    for (auto id : props::trackColourIds)
        setColour (id, juce::Colour (0xfff6b26b));
}

LookAndFeelGlobal::~LookAndFeelGlobal() = default;

// The requested font is ignored, so its name, bold and italic make no difference to the typeface
// returned.
juce::Typeface::Ptr LookAndFeelGlobal::getTypefaceForFont (const juce::Font&)
{
    return typeface;
}

//==============================================================================
void LookAndFeelGlobal::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto w = button.getWidth();
    const auto h = button.getHeight();
    // A toggle that is on looks the same as a button held down.
    const auto onOrDown = shouldDrawButtonAsDown || button.getToggleState();
    const auto accent = props::getAccentColour (button);

    auto fill = button.findColour (onOrDown ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId);

    // Hover brightening is left out while on or down, so it cannot hide that state. For the
    // default fill the strongest channel, 0x2b (43), rises to about 56.
    if (! onOrDown && (shouldDrawButtonAsHighlighted || button.getState() != juce::Button::buttonNormal))
        fill = fill.withMultipliedSaturation (0.83f).withMultipliedBrightness (1.3f);

    g.setColour (fill);
    g.fillRect (0, 0, w, h);
    g.setColour (buttonFrameColour);
    g.drawRect (0, 0, w, h, 1);

    // The accent strip sits just inside the frame: with a height of 20 it covers rows 17 and 18,
    // and the frame keeps row 19. It is painted after the frame and starts one pixel in to leave
    // the sides visible.
    if (onOrDown)
    {
        g.setColour (accent.withMultipliedAlpha (disabledAlpha (button)));
        g.fillRect (1, h - 3, w - 2, 2);
    }

    // Opt-in line along the top. A thickness of 2 centred on y = 1 covers rows 0 and 1, and so the
    // top of the frame.
    if ((bool) button.getProperties().getWithDefault (props::btnUpLineOn, false))
    {
        g.setColour (accent);
        g.drawLine (0.0f, 1.0f, (float) w, 1.0f, 2.0f);
    }
}

juce::Font LookAndFeelGlobal::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    // Without a font size property the text is half the button's height, so 30 gives 15. The limit
    // below keeps a zero height or a bad property from producing an empty font.
    const auto height = (float) button.getProperties().getWithDefault (props::fontSize, 0.5 * buttonHeight);
    return juce::Font (juce::jlimit (0.1f, 10000.0f, height), juce::Font::italic);
}

void LookAndFeelGlobal::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool,
                                        bool shouldDrawButtonAsDown)
{
    const auto w = button.getWidth();
    const auto h = button.getHeight();
    // Uses the same getter JUCE calls, so measured and painted text agree in size.
    const auto font = getTextButtonFont (button, h);
    g.setFont (font);

    const auto lit = button.getToggleState() || shouldDrawButtonAsDown || button.getState() == juce::Button::buttonDown;
    const auto colour = lit ? props::getAccentColour (button) : button.findColour (juce::TextButton::textColourOffId);
    g.setColour (colour.withMultipliedAlpha (disabledAlpha (button)));

    // Low buttons give up less height to the margin: 4 pixels from a height of 12 or so upwards, 3
    // for a height of 10.
    const auto yIndent = juce::jmin (4, juce::roundToInt ((float) h * 0.3f));
    const auto cornerSize = juce::jmin (w, h) / 2;
    const auto fontHeight = juce::roundToInt (font.getHeight() * 0.4f);
    // A side joined to a neighbour may get a smaller margin. At 100 x 40 with the default font,
    // the font limit is 8: a free side gets min (8, 2 + 20 / 2) = 8, a joined one min (8, 2 + 20 /
    // 4) = 7.
    const auto leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const auto rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));

    g.drawText (button.getButtonText(),
                juce::Rectangle<int> (leftIndent, yIndent - 1, w - leftIndent - rightIndent, h - 2 * yIndent),
                juce::Justification::centred, false);
}

void LookAndFeelGlobal::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                          bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto w = button.getWidth();
    const auto h = button.getHeight();

    if (button.hasKeyboardFocus (true))
    {
        g.setColour (button.findColour (juce::TextEditor::focusedOutlineColourId));
        g.drawRect (0, 0, w, h);
    }

    juce::Font font ((float) h * 0.9f, juce::Font::bold | juce::Font::italic);

    // Text that does not fit with 8 pixels to spare drops from 90% to half of the height, for
    // example from 18 to 10 in a button 20 high. The smaller size is not measured again, so a very
    // long text can still be cut off.
    if (std::ceil (font.getStringWidthFloat (button.getButtonText())) > (float) (w - 8))
        font.setHeight ((float) h * 0.5f);

    drawTickBox (g, button, 0.0f, 0.0f, (float) w, (float) h, button.getToggleState(), button.isEnabled(),
                 shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    const auto colour = button.getToggleState() ? props::getAccentColour (button)
                                                : button.findColour (juce::TextButton::textColourOffId);
    g.setColour (colour.withMultipliedAlpha (disabledAlpha (button)));
    g.setFont (font);
    g.drawText (button.getButtonText(), juce::Rectangle<int> (0, 0, w, h), juce::Justification::centred, false);
}

void LookAndFeelGlobal::drawTickBox (juce::Graphics& g, juce::Component& component, float, float, float, float,
                                     bool ticked, bool, bool shouldDrawButtonAsHighlighted, bool)
{
    // The "box" is the whole component: filled when ticked, outlined otherwise.
    const auto colour = (ticked || shouldDrawButtonAsHighlighted) ? props::getAccentColour (component)
                                                                  : component.findColour (juce::ToggleButton::textColourId);
    g.setColour (colour);
    const auto bounds = component.getLocalBounds();

    if (ticked)
        g.fillRect (bounds);
    else
        g.drawRect (bounds, 3);
}

//==============================================================================
void LookAndFeelGlobal::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // Passing this object lets the shared code look up the menu colours set in the constructor.
    LookAndFeelDrawing::drawPopupMenuBackground (*this, g, width, height);
}

void LookAndFeelGlobal::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                           bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                           const juce::String& text, const juce::String& shortcutKeyText,
                                           const juce::Drawable* icon, const juce::Colour* textColour)
{
    // The shared code calls back into getPopupMenuFont on this object, so an override of that font
    // also changes the items.
    LookAndFeelDrawing::drawPopupMenuItem (*this, g, area, isSeparator, isActive, isHighlighted, isTicked,
                                           hasSubMenu, text, shortcutKeyText, icon, textColour);
}

juce::Font LookAndFeelGlobal::getPopupMenuFont()
{
    return LookAndFeelDrawing::popupMenuFont();
}

void LookAndFeelGlobal::preparePopupMenuWindow (juce::Component& window)
{
    LookAndFeelDrawing::preparePopupMenuWindow (window);
}

//==============================================================================
void LookAndFeelGlobal::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                      juce::ComboBox& box)
{
    // Refreshed at each paint, so a changed accent reaches the box without extra wiring.
    // Component::setColour notifies only when the value differs, so this does not keep triggering
    // itself.
    box.setColour (juce::ComboBox::textColourId, props::getAccentColour (box));

    const auto& properties = box.getProperties();
    const auto named = box.getName().isNotEmpty();

    // Passing true counts child components too, so the mark stays while the mouse is over the text
    // label.
    if (box.isEnabled() && box.isMouseOver (true) && showsMouseOverShape (box))
    {
        // The x property is a distance from the right edge: at a width of 100 the default 6 puts
        // the centre at 94 and the dot from 91 to 97. The default y moves from 8 to 28 to clear a
        // caption.
        const auto centreX = (float) width - (float) (int) properties.getWithDefault (props::mouseOverShapeCenterX, 6);
        const auto centreY = (float) properties.getWithDefault (props::mouseOverShapeCenterY, named ? 28.0 : 8.0);
        g.setColour (mouseOverMarkColour);
        g.fillEllipse (centreX - 3.0f, centreY - 3.0f, 6.0f, 6.0f);
    }

    // The caption stays in the top 24 pixels: a box 50 high gets a text area from y = 4 to 20,
    // which is where positionComboBoxText starts the label. Change both together.
    if (named)
    {
        g.setColour (comboCaptionColour);
        g.setFont (juce::Font (11.5f));
        g.drawText (box.getName(),
                    juce::Rectangle<int> (4, 4, juce::jmax (0, width - 8), juce::jmax (0, juce::jmin (height, 24) - 8)),
                    juce::Justification::centred, true);
    }
}

juce::Font LookAndFeelGlobal::getComboBoxFont (juce::ComboBox& box)
{
    // The default is taken from the full height, caption included: 40 gives 18.
    const auto height = (float) box.getProperties().getWithDefault (props::fontSize, 0.45 * box.getHeight());
    return juce::Font (height, juce::Font::plain);
}

void LookAndFeelGlobal::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setColour (juce::Label::textColourId, props::getAccentColour (box));
    // Clicks must fall through to the box, which opens the menu.
    label.setInterceptsMouseClicks (false, false);

    // A named box shows its caption above the selected text.
    const auto top = box.getName().isNotEmpty() ? 20 : 0;
    // The label spans the full width, as no room is kept for an arrow; drawComboBox paints none.
    label.setBounds (0, top, box.getWidth(), box.getHeight() - top);
    label.setJustificationType (juce::Justification::centred);
    label.setFont (getComboBoxFont (box));
}

//==============================================================================
void LookAndFeelGlobal::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));
    const auto alpha = disabledAlpha (label);

    // While editing, the text editor shows the text, so only background and outline are drawn
    // here.
    if (! label.isBeingEdited())
    {
        const auto font = getLabelFont (label);
        g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
        g.setFont (font);

        // Allows as many lines as whole font heights fit, and at least one: an area 30 high with a
        // 14-pixel font gives two.
        const auto textArea = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
        // Never squeezed: a text too long for its box shows as too long.
        g.drawFittedText (label.getText(), textArea, label.getJustificationType(),
                          juce::jmax (1, (int) ((float) textArea.getHeight() / font.getHeight())), 1.0f);

        // Left as the current colour for the outline drawn at the end.
        g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    }
    else if (label.isEnabled())
    {
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }

    g.drawRect (label.getLocalBounds());
}

//==============================================================================
void LookAndFeelGlobal::drawRotarySlider (juce::Graphics& g, int, int, int width, int, float, float, float,
                                          juce::Slider& slider)
{
    // Only the text box shows the value; the mark says the knob can be dragged.
    slider.setColour (juce::Slider::textBoxTextColourId, props::getAccentColour (slider));

    // Dragging counts as well, so the mark does not vanish when the mouse leaves the knob during a
    // drag.
    if (slider.isMouseOverOrDragging (true) && showsMouseOverShape (slider))
    {
        g.setColour (mouseOverMarkColour);
        // The x and y arguments can be ignored because getSliderLayout starts the knob at the
        // component's origin. At a width of 60 the mark is moved to x = 49.
        g.fillPath (rotaryMouseOverMark, juce::AffineTransform::translation ((float) width - 11.0f, 4.0f));
    }
}

juce::Button* LookAndFeelGlobal::createSliderButton (juce::Slider& slider, bool isIncrement)
{
    // The slider that asked for the button takes ownership of it.
    auto* button = new juce::TextButton (isIncrement ? "+" : "-");
    // drawButtonBackground fills with this colour while the button is held down.
    button->setColour (juce::TextButton::buttonOnColourId, props::getAccentColour (slider));
    return button;
}

juce::Label* LookAndFeelGlobal::createSliderTextBox (juce::Slider& slider)
{
    auto* label = juce::LookAndFeel_V3::createSliderTextBox (slider);
    // Drags on the value text must reach the knob.
    label->setInterceptsMouseClicks (false, false);
    // Only the height changes; the rest of the font is the one the base class chose.
    label->setFont (label->getFont().withHeight ((float) slider.getProperties().getWithDefault (props::fontSize, 14.0)));
    return label;
}

juce::Slider::SliderLayout LookAndFeelGlobal::getSliderLayout (juce::Slider& slider)
{
    // The base class still places the text box; only the knob area is widened to the whole
    // component. The two overlap, which is why the text box lets the mouse through.
    auto layout = juce::LookAndFeel_V3::getSliderLayout (slider);
    layout.sliderBounds = slider.getLocalBounds();
    return layout;
}

//==============================================================================
juce::Rectangle<int> LookAndFeelGlobal::getTooltipBounds (const juce::String&, juce::Point<int>,
                                                          juce::Rectangle<int> parentArea)
{
    // The tooltip fills the strip it is shown in.
    return parentArea;
}

void LookAndFeelGlobal::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    // Only the text is painted, without fill or frame.
    juce::AttributedString s;
    s.setJustification (juce::Justification::centred);
    s.append (text, juce::Font (14.0f, juce::Font::italic), findColour (juce::TooltipWindow::textColourId));

    juce::TextLayout layout;
    // Lines wrap at the given width, and the centred justification then places the block in the
    // middle of the area in both directions.
    layout.createLayout (s, (float) width);
    layout.draw (g, juce::Rectangle<float> ((float) width, (float) height));
}

void LookAndFeelGlobal::drawCallOutBoxBackground (juce::CallOutBox& box, juce::Graphics& g, const juce::Path& path,
                                                  juce::Image& cachedImage)
{
    LookAndFeelDrawing::drawCallOutBoxBackground (box, g, path, cachedImage);
}
