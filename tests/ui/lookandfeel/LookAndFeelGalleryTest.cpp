// Renders of every widget state the editor's look draws, written as PNGs on
// every run, with probes of what the drawing rules fix. Routines are called
// on an image's graphics where no window is needed; hover states go through
// a real window and the pointer.

#include "ui/lookandfeel/ComponentProperties.h"
#include "ui/lookandfeel/DefaultLookAndFeel.h"
#include "ui/lookandfeel/LookAndFeelGlobal.h"

#include "tests/support/GuiTestSupport.h"
#include "tests/support/ScopedDefaultLook.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <optional>

namespace
{
namespace props = ComponentProperties;

const juce::Colour accent { 0xfff6b26b };   // every track colour of the editor's look
const juce::Colour frame { 0xff484848 };
const juce::Colour buttonFill { 0xff2b292b };
const juce::Colour buttonOnFill { 0xff211f21 };
const juce::Colour markColour { 0xff6e6e6e };
const juce::Colour menuRim { 0xff8b8b8b };
const juce::Colour menuFill { 0xff2e272e };
const juce::Colour backdrop { 0xff222123 };

// Text is resolved through the desktop's look, as in the plug-in, whose
// editor installs a DefaultLookAndFeel there.
class LookAndFeelGallery : public ::testing::Test
{
protected:
    // The optional delays installation until the fixture's members exist, and TearDown ends it
    // while they are all still alive.
    void SetUp() override { installed.emplace (&desktopLook); }
    void TearDown() override { installed.reset(); }

    // Runs a drawing routine on an off-screen image without a window. The background is filled in
    // first, so a test can work out the expected result of a translucent colour by laying it over
    // that background. With a transparent background the image stays clear, and alpha itself can
    // be probed.
    template <typename Draw>
    static juce::Image draw (int w, int h, Draw&& drawing, juce::Colour background = backdrop)
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        g.fillAll (background);
        drawing (g);
        return image;
    }

    // A strip of renders side by side, for one PNG per test.
    static juce::Image strip (const std::vector<juce::Image>& images)
    {
        // The first pass measures: widths add up with a gap of 4 pixels after each image, and the
        // tallest image sets the height. Three 24 x 24 renders give an 84 x 24 strip.
        int w = 0, h = 0;
        for (const auto& i : images)
        {
            w += i.getWidth() + 4;
            h = juce::jmax (h, i.getHeight());
        }

        // An empty list would ask for a 0 x 0 image, which JUCE does not accept, so both sides are
        // at least 1.
        juce::Image out (juce::Image::ARGB, juce::jmax (1, w), juce::jmax (1, h), true);
        juce::Graphics g (out);
        int x = 0;
        for (const auto& i : images)
        {
            g.drawImageAt (i, x, 0);
            x += i.getWidth() + 4;
        }
        return out;
    }

    // Declared before the installer: members are destroyed in reverse order, so the look outlives
    // the object that points the desktop at it.
    DefaultLookAndFeel desktopLook;
    std::optional<GuiTest::ScopedDefaultLook> installed;
    LookAndFeelGlobal look;
};

// False means that neither the component nor its children take the mouse, so hovering or dragging
// over a text label reaches the control that holds it.
bool interceptsClicks (const juce::Component& c)
{
    bool self = false, children = false;
    c.getInterceptsMouseClicks (self, children);
    return self || children;
}

// The opaque colour that appears when a translucent one is painted on the default background,
// since pixels are compared after blending.
juce::Colour onBackdrop (juce::Colour c)
{
    return backdrop.overlaidWith (c);
}
} // namespace

// Hover and press are passed as arguments, so no pointer is needed, while the toggle, enabled and
// up-line states are read from the button itself. Background and text are drawn in the same order
// as in a real paint, and the pixels are then probed from the frame inwards.
TEST_F (LookAndFeelGallery, TextButtonStates)
{
    struct Case
    {
        const char* name;
        bool highlighted, down, toggled, upLine, enabled;
        juce::Colour fill;
        // Expected features: the track-coloured bar along the bottom, the track-coloured line
        // along the top, and text in the track colour instead of grey.
        bool bar, line, accentText;
    };

    // Hover keeps the hue, mutes the saturation and lifts the brightness: the largest channel of
    // the fill goes from 43 to about 56.
    const auto overFill = buttonFill.withMultipliedSaturation (0.83f).withMultipliedBrightness (1.3f);
    const Case cases[] {
        { "normal", false, false, false, false, true, buttonFill, false, false, false },
        { "over", true, false, false, false, true, overFill, false, false, false },
        { "down", true, true, false, false, true, buttonOnFill, true, false, true },
        { "on", false, false, true, false, true, buttonOnFill, true, false, true },
        { "upLine", false, false, false, true, true, buttonFill, false, true, false },
        { "onUpLine", false, false, true, true, true, buttonOnFill, true, true, true },
        { "disabledOn", false, false, true, false, false, buttonOnFill, true, false, true },
    };

    std::vector<juce::Image> renders;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Component parent;
        juce::TextButton button ("Hold");
        parent.addAndMakeVisible (button);
        // The look is a fixture member and so outlives this local button, which is what JUCE asks
        // of a look that components refer to.
        button.setLookAndFeel (&look);
        button.setBounds (0, 0, 61, 52);
        props::setTrackColourIndex (button, 0);
        button.setToggleState (c.toggled, juce::dontSendNotification);
        button.getProperties().set (props::btnUpLineOn, c.upLine);
        button.getProperties().set (props::fontSize, 13);
        parent.setEnabled (c.enabled); // disabled through its parent counts too

        // Red occurs in none of the expected colours, so a routine that painted with the colour
        // argument would fail the fill probe below.
        const auto image = draw (61, 52, [&] (juce::Graphics& g) {
            look.drawButtonBackground (g, button, juce::Colours::red, c.highlighted, c.down);
            look.drawButtonText (g, button, c.highlighted, c.down);
        });
        renders.push_back (image);

        // The frame is probed on the first and last columns and the last row. The top row is left
        // out here because the up-line covers it in some cases.
        EXPECT_TRUE (GuiTest::pixelNear (image, 0, 30, frame));
        EXPECT_TRUE (GuiTest::pixelNear (image, 60, 30, frame));
        EXPECT_TRUE (GuiTest::pixelNear (image, 30, 51, frame));
        EXPECT_TRUE (GuiTest::pixelNear (image, 5, 10, c.fill)) << "the colour argument is ignored";

        // The bar of a disabled button is the accent at half opacity over the fill. For
        // disabledOn, red 246 over 33 comes out near 140.
        const auto barColour = c.fill.overlaidWith (accent.withMultipliedAlpha (c.enabled ? 1.0f : 0.5f));
        // Comparing with the flag also proves that the bar is absent where none is expected.
        // Together with the fill at row 48 and the frame at row 51, this fixes the bar at exactly
        // two rows.
        for (int y : { 49, 50 })
            EXPECT_EQ (GuiTest::pixelNear (image, 30, y, barColour), c.bar) << "bar row " << y;
        EXPECT_TRUE (GuiTest::pixelNear (image, 30, 48, c.fill));

        // The same two-way check for the line, which covers rows 0 and 1 when it is on.
        for (int y : { 0, 1 })
            EXPECT_EQ (GuiTest::pixelNear (image, 30, y, accent), c.line) << "line row " << y;
        if (! c.line)
        {
            EXPECT_TRUE (GuiTest::pixelNear (image, 30, 1, c.fill));
        }

        // The text area keeps clear of the top line and the bottom bar, so accent pixels found in
        // it can come from the caption alone.
        const auto textArea = juce::Rectangle<int> (4, 8, 53, 36);
        // Glyph edges are blended, so a small share within a tolerance is enough: 0.002 of 53 x 36
        // pixels means at least four. The disabledOn case must match neither colour, as its accent
        // is too faint to count and grey is not used.
        EXPECT_EQ (GuiTest::shareNear (image, textArea, accent, 40) > 0.002f, c.accentText && c.enabled);
        EXPECT_EQ (GuiTest::shareNear (image, textArea, markColour, 20) > 0.002f, ! c.accentText);
    }

    GuiTest::savePng (strip (renders));
}

// The unticked box shows the backdrop through its middle, while the ticked one is the accent
// throughout. Track colour index 1 is used here and must give the same accent as index 0 does in
// the other tests.
TEST_F (LookAndFeelGallery, ToggleButtonFilledWhenTickedOutlinedOtherwise)
{
    std::vector<juce::Image> renders;

    for (const auto ticked : { false, true })
    {
        SCOPED_TRACE (ticked ? "ticked" : "not ticked");
        juce::ToggleButton button;
        button.setLookAndFeel (&look);
        button.setBounds (0, 0, 24, 24);
        props::setTrackColourIndex (button, 1);
        button.setToggleState (ticked, juce::dontSendNotification);

        const auto image = draw (24, 24, [&] (juce::Graphics& g) { look.drawToggleButton (g, button, false, false); });
        renders.push_back (image);

        const auto outline = ticked ? accent : juce::Colour (0xff464646);
        EXPECT_TRUE (GuiTest::pixelNear (image, 0, 12, outline));
        // Column 2 still belongs to the outline and column 3, probed below, is already interior,
        // so the outline is three pixels wide.
        EXPECT_TRUE (GuiTest::pixelNear (image, 2, 12, outline));
        EXPECT_TRUE (GuiTest::pixelNear (image, 12, 12, ticked ? accent : backdrop));
        EXPECT_TRUE (GuiTest::pixelNear (image, 3, 12, ticked ? accent : backdrop));
    }

    // The labelled button joins the PNG for viewing by eye, with no pixel expectations of its own.
    juce::ToggleButton labelled ("M");
    labelled.setLookAndFeel (&look);
    labelled.setBounds (0, 0, 24, 24);
    renders.push_back (draw (24, 24, [&] (juce::Graphics& g) { look.drawToggleButton (g, labelled, false, false); }));
    GuiTest::savePng (strip (renders));
}

// A box's component name doubles as its caption. With a name, the 40-pixel box splits into a
// caption half and a text half, and the mouse-over dot moves down with the text.
TEST_F (LookAndFeelGallery, ComboBoxCaptionTextAreaAndMouseOverDot)
{
    struct Case
    {
        const char* name;
        const char* boxName;
        bool showShape, enabled, mouseOver;
        juce::Point<int> dot; // where the dot is, or would be
        bool dotShown;
    };

    // The dot sits 6 pixels from the right edge at y 8, or 20 pixels lower when the caption takes
    // the top half. It needs three things at once: the property, an enabled box and the pointer
    // over it. The last two rows each remove one of them.
    const Case cases[] {
        { "unnamed", "", true, true, false, { 52, 8 }, false },
        { "unnamedOver", "", true, true, true, { 52, 8 }, true },
        { "namedOver", "RATE", true, true, true, { 52, 28 }, true },
        { "overWithoutShape", "", false, true, true, { 52, 8 }, false },
        { "disabledOver", "", true, false, true, { 52, 8 }, false },
    };

    std::vector<juce::Image> renders;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Component window;
        // The look is set on the window and the box inherits it through its parent, as child
        // components do in JUCE.
        window.setLookAndFeel (&look);
        window.setSize (58, 40);
        juce::ComboBox box (c.boxName);
        box.addItemList ({ "1/16", "1/8" }, 1);
        box.setSelectedId (1, juce::dontSendNotification);
        box.getProperties().set (props::showMouseOverShape, c.showShape);
        box.getProperties().set (props::fontSize, 13);
        props::setTrackColourIndex (box, 0);
        box.setEnabled (c.enabled);
        box.setBounds (0, 0, 58, 40);
        window.addAndMakeVisible (box);

        // Declared after the window and the box, so it is destroyed before either of them.
        std::unique_ptr<GuiTest::OnDesktop> shown;
        if (c.mouseOver)
        {
            shown = std::make_unique<GuiTest::OnDesktop> (window);
            ASSERT_TRUE (shown->isShowing());
            // The point lies in the text area of both layouts and well away from the dot. The
            // hover state is waited for instead of read at once, and the test stops if it does not
            // arrive, since the probes would then check the wrong state.
            GuiTest::Mouse (box).move ({ 20, 30 });
            ASSERT_TRUE (GuiTest::pumpUntil ([&] { return box.isMouseOver (true); }, 2000));
        }

        const auto image = GuiTest::render (box);
        renders.push_back (image);

        // The tolerance is tight here because the centre of the dot is solid colour. At its edge,
        // below, blending calls for a wider one.
        EXPECT_EQ (GuiTest::pixelNear (image, c.dot.x, c.dot.y, markColour, 8), c.dotShown);
        if (c.dotShown) // a 6-pixel dot centred there
        {
            // With a radius of 3, a pixel 2 away from the centre is inside the dot and one 5 away
            // is outside.
            EXPECT_TRUE (GuiTest::pixelNear (image, c.dot.x - 2, c.dot.y, markColour, 40));
            EXPECT_FALSE (GuiTest::pixelNear (image, c.dot.x - 5, c.dot.y, markColour, 40));
            EXPECT_FALSE (GuiTest::pixelNear (image, c.dot.x, c.dot.y + 5, markColour, 40));
        }

        // The text of a JUCE combo box is a label that it owns as its first child, and the look
        // decides where it goes.
        const auto* label = dynamic_cast<juce::Label*> (box.getChildComponent (0));
        ASSERT_NE (label, nullptr);
        const auto named = juce::String (c.boxName).isNotEmpty();
        // The label fills the whole box when there is no caption, and rows 20 to 39 when there is
        // one.
        EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (0, named ? 20 : 0, 58, named ? 20 : 40));
        // If the label took the mouse, clicks on the text would not go straight to the box.
        EXPECT_FALSE (interceptsClicks (*label));
        EXPECT_EQ (label->findColour (juce::Label::textColourId), accent);
        EXPECT_EQ (box.findColour (juce::ComboBox::textColourId), accent);

        // No background, outline or arrow: outside caption, dot and text the box is clear.
        EXPECT_EQ (image.getPixelAt (2, 38).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (56, 38).getAlpha(), 0);

        // The caption's area ends at row 20, where the label of a named box begins, and its light
        // grey differs from the accent, so item text is not mistaken for a caption.
        const auto caption = GuiTest::shareNear (image, { 4, 4, 50, 16 }, juce::Colour (0xffb3b3b3), 60);
        EXPECT_EQ (caption > 0.02f, named);
        // A disabled box is left out, as full-strength accent text is expected of enabled boxes.
        if (c.enabled)
        {
            EXPECT_GT (GuiTest::shareNear (image, label->getBounds(), accent, 60), 0.003f);
        }
    }

    GuiTest::savePng (strip (renders));
}

// The value text is the whole control: the slider draws no knob, just a small mark while the
// pointer is over it and the property allows it.
TEST_F (LookAndFeelGallery, RotarySliderShowsOnlyTheMarkAndItsText)
{
    struct Case
    {
        const char* name;
        bool showShape, mouseOver, markShown;
    };

    const Case cases[] {
        { "idle", true, false, false },
        { "over", true, true, true },
        { "overWithoutShape", false, true, false },
    };

    std::vector<juce::Image> renders;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Component window;
        window.setLookAndFeel (&look);
        window.setSize (58, 31);
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
        slider.getProperties().set (props::showMouseOverShape, c.showShape);
        slider.getProperties().set (props::fontSize, 13);
        // The text box is given the slider's full 58 x 31 size, so the value and the mark share
        // the same area.
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 58, 31);
        slider.setRange (0.0, 100.0, 1.0);
        slider.setValue (42.0, juce::dontSendNotification);
        slider.setBounds (0, 0, 58, 31);
        window.addAndMakeVisible (slider);
        props::setTrackColourIndex (slider, 0);

        std::unique_ptr<GuiTest::OnDesktop> shown;
        if (c.mouseOver)
        {
            shown = std::make_unique<GuiTest::OnDesktop> (window);
            ASSERT_TRUE (shown->isShowing());
            // Away from the mark at the top right, so its appearance shows that hovering anywhere
            // on the slider is enough.
            GuiTest::Mouse (slider).move ({ 10, 20 });
            ASSERT_TRUE (GuiTest::pumpUntil ([&] { return slider.isMouseOver (true); }, 2000));
        }

        GuiTest::render (slider); // the first paint sets the text colour
        const auto image = GuiTest::render (slider);
        renders.push_back (image);

        // The mark is the small path at (width - 11, 4).
        EXPECT_EQ (GuiTest::shareNear (image, { 47, 4, 7, 4 }, markColour, 30) > 0.2f, c.markShown);
        // Over the whole slider, a single grey pixel fails the cases without a mark, which would
        // expose a stray track or thumb in that colour.
        EXPECT_EQ (GuiTest::shareNear (image, { 0, 0, 58, 31 }, markColour, 30) > 0.0f, c.markShown)
            << "no track, arc or thumb";

        auto* text = dynamic_cast<juce::Label*> (slider.getChildComponent (0));
        ASSERT_NE (text, nullptr);
        // The text box covers the slider, so it has to let the mouse through or a drag could not
        // start.
        EXPECT_FALSE (interceptsClicks (*text));
        EXPECT_FLOAT_EQ (text->getFont().getHeight(), 13.0f);
        EXPECT_EQ (slider.findColour (juce::Slider::textBoxTextColourId), accent);
        EXPECT_GT (GuiTest::shareNear (image, text->getBounds(), accent, 60), 0.01f) << "the value shows as text";
    }

    GuiTest::savePng (strip (renders));
}

TEST_F (LookAndFeelGallery, LabelNormalAndDisabled)
{
    std::vector<juce::Image> renders;
    for (const auto enabled : { true, false })
    {
        juce::Label label ({}, "Swing");
        label.setLookAndFeel (&look);
        label.setBounds (0, 0, 60, 20);
        label.setEnabled (enabled);
        const auto image = draw (60, 20, [&] (juce::Graphics& g) { look.drawLabel (g, label); });
        renders.push_back (image);

        // Half opacity over the dark backdrop takes the text from 179 to about 106, far enough
        // apart for the tolerance of 20 to tell the two states from each other.
        const auto text = juce::Colour (0xffb3b3b3).withMultipliedAlpha (enabled ? 1.0f : 0.5f);
        EXPECT_GT (GuiTest::shareNear (image, image.getBounds(), onBackdrop (text), 20), 0.01f);
        EXPECT_TRUE (GuiTest::pixelNear (image, 0, 0, backdrop)) << "transparent outline and background";
    }
    GuiTest::savePng (strip (renders));
}

TEST_F (LookAndFeelGallery, TooltipTakesTheParentAreaAndLeavesTheBackground)
{
    // This local hides the fixture's strip helper, so the image is saved directly below.
    const juce::Rectangle<int> strip { 12, 447, 968, 38 };
    // The pointer position lies outside the area on purpose: the tip must return the given area
    // unchanged and not follow the mouse.
    EXPECT_EQ (look.getTooltipBounds ("a tip", { 500, 300 }, strip), strip);

    const juce::Colour stripColour { 0xff171517 };
    const auto image = draw (400, 38, [&] (juce::Graphics& g) {
        look.drawTooltip (g, "Strum Rate - Controls the time in between each note of the strum.", 400, 38);
    }, stripColour);
    GuiTest::savePng (image);

    // Zero tolerance: the routine may not tint the background at all, neither in the corners nor
    // just inside the top edge.
    for (auto p : { juce::Point<int> (0, 0), { 399, 0 }, { 0, 37 }, { 399, 37 }, { 200, 1 } })
        EXPECT_TRUE (GuiTest::pixelNear (image, p.x, p.y, stripColour, 0)) << p.toString();
    EXPECT_GT (GuiTest::shareNear (image, { 0, 8, 400, 22 }, juce::Colour (0xffcccccc), 40), 0.02f);
    // The wide tolerance also catches faint glyph edges. With rows 0 to 5 free of them and the
    // text found in rows 8 to 29, it sits around the middle of the 38 rows.
    EXPECT_EQ (GuiTest::shareNear (image, { 0, 0, 400, 6 }, juce::Colour (0xffcccccc), 120), 0.0f) << "centred";
}

// One menu is painted by hand, background first and then the items from top to bottom, on a
// transparent image so that the rounded corners show as missing alpha.
TEST_F (LookAndFeelGallery, PopupMenuBackgroundAndItems)
{
    constexpr int w = 180;
    struct Item
    {
        const char* text;
        bool separator, active, highlighted, ticked, subMenu;
        const char* shortcut;
        int height;
    };

    // The order matters, because the checks below pick items by index: 1 is highlighted, 2 ticked,
    // 3 inactive, 4 the separator, 5 the sub-menu and 6 the shortcut.
    const Item items[] {
        { "Linear Up", false, true, false, false, false, "", 20 },
        { "Highlighted", false, true, true, false, false, "", 20 },
        { "Ticked", false, true, false, true, false, "", 20 },
        { "Inactive", false, false, false, false, false, "", 20 },
        { "", true, true, false, false, false, "", 10 },
        { "Sub-menu", false, true, false, false, true, "", 20 },
        { "Shortcut", false, true, false, false, false, "Ctrl+S", 20 },
    };

    // Four pixels of margin above and four below the items: 8 + 130 = 138.
    int height = 8;
    for (const auto& i : items)
        height += i.height;

    std::vector<juce::Rectangle<int>> areas;
    const auto image = draw (w, height, [&] (juce::Graphics& g) {
        look.drawPopupMenuBackground (g, w, height);
        int y = 4;
        for (const auto& i : items)
        {
            // Each row's rectangle is kept for the probes. The drawing runs before draw returns,
            // so the list is filled by the time it is indexed.
            areas.push_back ({ 0, y, w, i.height });
            look.drawPopupMenuItem (g, areas.back(), i.separator, i.active, i.highlighted, i.ticked, i.subMenu,
                                    i.text, i.shortcut, nullptr, nullptr);
            y += i.height;
        }
    }, juce::Colours::transparentBlack);
    GuiTest::savePng (image);

    // A 1-pixel grey rim round the menu colour, rounded corners.
    EXPECT_TRUE (GuiTest::pixelNear (image, 0, height / 2, menuRim));
    EXPECT_TRUE (GuiTest::pixelNear (image, w - 1, height / 2, menuRim));
    EXPECT_TRUE (GuiTest::pixelNear (image, w / 2, 0, menuRim));
    EXPECT_TRUE (GuiTest::pixelNear (image, 1, height / 2, menuFill));
    EXPECT_TRUE (GuiTest::pixelNear (image, w / 2, 2, menuFill));
    EXPECT_LT (image.getPixelAt (0, 0).getAlpha(), 128);

    // The highlight is inset by 5 pixels left and right, 1 top and bottom.
    const auto hl = areas[1];
    // The highlighted row is 20 pixels high from y 24, so the first white pixel is at (5, 25) and
    // the last at (174, 42). The three probes after these two lie one pixel outside it.
    EXPECT_TRUE (GuiTest::pixelNear (image, 5, hl.getY() + 1, juce::Colours::white));
    EXPECT_TRUE (GuiTest::pixelNear (image, w - 6, hl.getBottom() - 2, juce::Colours::white));
    EXPECT_TRUE (GuiTest::pixelNear (image, 4, hl.getCentreY(), menuFill));
    EXPECT_TRUE (GuiTest::pixelNear (image, w - 5, hl.getCentreY(), menuFill));
    EXPECT_TRUE (GuiTest::pixelNear (image, w / 2, hl.getY(), menuFill));
    EXPECT_GT (GuiTest::shareNear (image, hl.reduced (5, 1), juce::Colours::black, 60), 0.005f) << "dark text";

    // Normal text in the menu's text colour, inactive at 0.3 opacity.
    const juce::Colour text { 0xffc4c4c4 };
    EXPECT_GT (GuiTest::shareNear (image, areas[0], text, 30), 0.004f);
    // No pixel may reach full text strength. The next check then looks for the blended colour,
    // whose red is 46 + 0.3 x 150 = 91.
    EXPECT_EQ (GuiTest::shareNear (image, areas[3], text, 30), 0.0f);
    EXPECT_GT (GuiTest::shareNear (image, areas[3], menuFill.overlaidWith (text.withAlpha (0.3f)), 12), 0.004f);

    // Tick in the icon area only of the ticked item.
    const auto iconArea = [] (juce::Rectangle<int> a) { return a.reduced (1).removeFromLeft (22).reduced (3); };
    // For the ticked row at y 44 the icon area works out as 16 x 12 pixels at (4, 48).
    EXPECT_GT (GuiTest::shareNear (image, iconArea (areas[2]), text, 40), 0.05f);
    EXPECT_EQ (GuiTest::shareNear (image, iconArea (areas[0]), text, 40), 0.0f);

    // Separator: a dark row, then a light row, 5 pixels in from each side.
    const auto sep = areas[4];
    // The separator covers y 84 to 93, so the dark row is 84 + 5 - 1 = 88 and the light one 89.
    const auto row = sep.getY() + sep.getHeight() / 2 - 1;
    EXPECT_TRUE (GuiTest::pixelNear (image, 90, row, menuFill.overlaidWith (juce::Colour (0x33000000))));
    EXPECT_TRUE (GuiTest::pixelNear (image, 90, row + 1, menuFill.overlaidWith (juce::Colour (0x66ffffff))));
    EXPECT_TRUE (GuiTest::pixelNear (image, 4, row + 1, menuFill));
    EXPECT_TRUE (GuiTest::pixelNear (image, 90, row - 1, menuFill));

    // Sub-menu arrow and shortcut text at the right end.
    const auto rightEnd = [] (juce::Rectangle<int> a) { return a.withLeft (a.getRight() - 40); };
    // The last 40 pixels of a row. The first item, with neither arrow nor shortcut, must leave
    // them empty.
    EXPECT_GT (GuiTest::shareNear (image, rightEnd (areas[5]), text, 40), 0.01f);
    EXPECT_EQ (GuiTest::shareNear (image, rightEnd (areas[0]), text, 40), 0.0f);
    EXPECT_GT (GuiTest::shareNear (image, rightEnd (areas[6]), text, 60), 0.01f);
}

// The routine is handed the outline and a cache image by the caller. It paints shadow, fill and
// rim, and keeps the shadow in the cache for the next paint.
TEST_F (LookAndFeelGallery, CallOutBoxBackgroundWithShadow)
{
    juce::Component parent;
    parent.setSize (200, 140);
    juce::Component content;
    content.setSize (100, 60);
    juce::CallOutBox box (content, { 90, 0, 20, 10 }, &parent);
    box.setLookAndFeel (&look);
    // Replaces the position that the box chose for itself on construction, so the expected size of
    // the cache is known.
    box.setBounds (0, 0, 200, 140);

    juce::Path shape;
    shape.addRoundedRectangle (20.5f, 20.5f, 160.0f, 90.0f, 6.0f); // edges on pixel centres: a crisp 1-pixel stroke
    // Starts as a null image, which makes the first paint create the shadow.
    juce::Image cache;

    const auto image = draw (200, 140, [&] (juce::Graphics& g) { look.drawCallOutBoxBackground (box, g, shape, cache); },
                             juce::Colours::white);
    GuiTest::savePng (image);

    ASSERT_TRUE (cache.isValid()) << "the shadow is cached";
    EXPECT_EQ (cache.getBounds(), box.getLocalBounds());
    EXPECT_TRUE (GuiTest::pixelNear (image, 100, 65, menuFill));
    EXPECT_TRUE (GuiTest::pixelNear (image, 100, 20, menuRim, 40));
    // The shape ends at y 110.5, so row 113 lies in the shadow, while row 135, some 24 pixels
    // below the edge, must be plain white again.
    EXPECT_LT (image.getPixelAt (100, 113).getBrightness(), 0.9f) << "shadow below the box";
    EXPECT_TRUE (GuiTest::pixelNear (image, 100, 135, juce::Colours::white, 4)) << "shadow radius 8";

    // A second paint reuses the cached shadow.
    const auto* cachedPixels = juce::Image::BitmapData (cache, juce::Image::BitmapData::readOnly).data;
    // The picture is dropped. What counts is that the cache still has its pixels at the same
    // address afterwards, as a rebuilt image would normally have storage of its own.
    draw (200, 140, [&] (juce::Graphics& g) { look.drawCallOutBoxBackground (box, g, shape, cache); });
    EXPECT_EQ (juce::Image::BitmapData (cache, juce::Image::BitmapData::readOnly).data, cachedPixels);
}

TEST_F (LookAndFeelGallery, DefaultLookDrawsTheSameMenusOnItsGreyScheme)
{
    // The fixture's desktop look is examined here against the global look, which the other tests
    // draw with.
    auto& grey = desktopLook;
    EXPECT_EQ (grey.getCurrentColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::windowBackground),
               juce::Colour (0xff505050));

    const auto fromGrey = draw (120, 40, [&] (juce::Graphics& g) {
        grey.drawPopupMenuBackground (g, 120, 40);
        grey.drawPopupMenuItem (g, { 0, 10, 120, 20 }, false, true, true, false, false, "Item", {}, nullptr, nullptr);
    });
    const auto fromGlobal = draw (120, 40, [&] (juce::Graphics& g) {
        look.drawPopupMenuBackground (g, 120, 40);
        look.drawPopupMenuItem (g, { 0, 10, 120, 20 }, false, true, true, false, false, "Item", {}, nullptr, nullptr);
    });
    GuiTest::savePng (fromGrey);

    // No pixel may differ, so a change to the menu drawing of one look has to be made in the other
    // as well.
    EXPECT_EQ (GuiTest::difference (fromGrey, fromGlobal, fromGrey.getBounds()).inside, 0);
    EXPECT_FLOAT_EQ (grey.getPopupMenuFont().getHeight(), 14.0f);
}
