/*
 * Checks what the looks return when asked for typefaces, fonts, slider layouts and colours, and
 * how component properties steer those answers. Size and colour settings travel in a component's
 * property set: a test or a helper writes them there, and the look reads them back when it is
 * queried. Most tests call a look directly, but the text-measuring one has to install it on the
 * desktop first, because a plain font resolves its typeface there. Track colours are stored as
 * colour ids and not as colours, so they follow later changes to the look.
 */
#include "tests/support/ScopedDefaultLook.h"
#include "ui/lookandfeel/ComponentProperties.h"
#include "ui/lookandfeel/DefaultLookAndFeel.h"
#include "ui/lookandfeel/EmbeddedResources.h"
#include "ui/lookandfeel/LookAndFeelGlobal.h"
#include "ui/lookandfeel/SettingsLookAndFeel.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace props = ComponentProperties;

TEST (LookAndFeels, EveryFontGetsTheEmbeddedTypeface)
{
    LookAndFeelGlobal global;
    DefaultLookAndFeel fallback;
    SettingsLookAndFeel settings;

    const juce::Font fonts[] {
        juce::Font (12.0f),
        juce::Font ("Ubuntu", 14.0f, juce::Font::plain),
        juce::Font ("DejaVu Sans", 14.0f, juce::Font::bold),
        juce::Font ("No Such Family", 20.0f, juce::Font::italic),
        juce::Font (juce::Font::getDefaultMonospacedFontName(), 9.0f, juce::Font::bold | juce::Font::italic),
    };

    // The casts give the three looks a common type, so that one loop can hold them.
    for (juce::LookAndFeel* lf : { (juce::LookAndFeel*) &global, (juce::LookAndFeel*) &fallback, (juce::LookAndFeel*) &settings })
    {
        // The typeface returned for a plain font serves as the reference. The fonts below,
        // whatever their family, style or size, must return this same object, so bold and italic
        // requests also end up with the regular face.
        const auto first = lf->getTypefaceForFont (fonts[0]);
        ASSERT_NE (first, nullptr);
        EXPECT_EQ (first->getName(), "Ubuntu");
        EXPECT_EQ (first->getStyle(), "Regular");

        for (const auto& f : fonts)
        {
            SCOPED_TRACE ((f.getTypefaceName() + " " + f.getTypefaceStyle()).toStdString());
            EXPECT_EQ (lf->getTypefaceForFont (f), first);
        }
    }
}

TEST (LookAndFeels, TextIsMeasuredInTheEmbeddedTypefaceOnceTheDesktopLookIsInstalled)
{
    // The framework resolves typefaces through the desktop's look, so this is
    // what the editor's static default look achieves for every text drawn.
    const auto data = EmbeddedResources::uiTypefaceTtf();
    // Built straight from the font bytes without involving a look, as an independent reference for
    // the widths.
    const juce::Font embedded (juce::Typeface::createSystemTypefaceFor (data.data, (size_t) data.size));

    DefaultLookAndFeel fallback;
    // Has to be in place before the fonts below are made and measured. It is declared after the
    // look so that it goes first at the end of the test.
    const GuiTest::ScopedDefaultLook installed (&fallback);

    for (const auto& f : { juce::Font ("DejaVu Sans", 20.0f, juce::Font::bold), juce::Font (20.0f, juce::Font::italic),
                           juce::Font ("DejaVu Serif", 20.0f, juce::Font::plain) })
        EXPECT_FLOAT_EQ (f.getStringWidthFloat ("Quorvane Chord Generator"),
                         embedded.withHeight (20.0f).getStringWidthFloat ("Quorvane Chord Generator"))
            << f.getTypefaceName();
}

TEST (LookAndFeels, FontsFollowTheFontSizeProperty)
{
    LookAndFeelGlobal look;
    juce::ComboBox box;
    box.setSize (58, 31);
    juce::TextButton button;
    button.setSize (61, 24);
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    slider.setSize (58, 31);

    struct Case
    {
        const char* name;
        juce::var fontSize; // void: property not set
        // The query is stored as a function because it must run after the property has been set
        // for its case.
        std::function<juce::Font()> font;
        float height;
        bool italic;
    };

    // Without the property each control has its own default: 0.45 of the combo box's height of 31
    // gives 13.95, and a button 24 high gets 12. A size of 0 ends up as 0.1, the smallest height a
    // JUCE font takes. Slider text boxes are returned as raw pointers that the caller owns, hence
    // the unique_ptr.
    const Case cases[] {
        { "combo default", {}, [&] { return look.getComboBoxFont (box); }, 0.45f * 31.0f, false },
        { "combo 13", 13, [&] { return look.getComboBoxFont (box); }, 13.0f, false },
        { "button default", {}, [&] { return look.getTextButtonFont (button, 24); }, 12.0f, true },
        { "button 14", 14, [&] { return look.getTextButtonFont (button, 24); }, 14.0f, true },
        { "button 0 is limited", 0, [&] { return look.getTextButtonFont (button, 24); }, 0.1f, true },
        { "popup menu", {}, [&] { return look.getPopupMenuFont(); }, 14.0f, false },
        { "slider text default", {}, [&] { std::unique_ptr<juce::Label> l (look.createSliderTextBox (slider)); return l->getFont(); }, 14.0f, false },
        { "slider text 13", 13, [&] { std::unique_ptr<juce::Label> l (look.createSliderTextBox (slider)); return l->getFont(); }, 13.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // All three components are set, so a case need not say which one it reads. Removing the
        // property for a void size keeps the 13 of "combo 13" from leaking into later defaults.
        for (juce::Component* comp : { (juce::Component*) &box, (juce::Component*) &button, (juce::Component*) &slider })
        {
            if (c.fontSize.isVoid())
                comp->getProperties().remove (props::fontSize);
            else
                comp->getProperties().set (props::fontSize, c.fontSize);
        }

        const auto font = c.font();
        EXPECT_NEAR (font.getHeight(), c.height, 0.001f);
        EXPECT_EQ (font.isItalic(), c.italic);
        EXPECT_FALSE (font.isBold());
    }
}

TEST (LookAndFeels, SliderFillsItsComponentAndButtonsTakeTheAccent)
{
    LookAndFeelGlobal look;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    slider.setLookAndFeel (&look);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 58, 14);
    slider.setSize (58, 31);
    // A green unlike the default accent shows that the buttons take the colour by its id from the
    // look.
    look.setColour (props::trackColourIds[1], juce::Colour (0xff00b050));
    props::setTrackColourIndex (slider, 1);

    const auto layout = look.getSliderLayout (slider);
    EXPECT_EQ (layout.sliderBounds, slider.getLocalBounds());
    // The text box sits at the bottom, 31 - 14 = 17 pixels down, and overlaps the slider's own
    // bounds, which are not reduced to make room for it.
    EXPECT_EQ (layout.textBoxBounds, juce::Rectangle<int> (0, 17, 58, 14));

    for (const auto increment : { true, false })
    {
        std::unique_ptr<juce::Button> b (look.createSliderButton (slider, increment));
        EXPECT_EQ (b->getButtonText(), increment ? "+" : "-");
        EXPECT_EQ (b->findColour (juce::TextButton::buttonOnColourId), juce::Colour (0xff00b050));
    }

    slider.setLookAndFeel (nullptr);
}

TEST (ComponentProperties, TrackColourIndexSetsTheColourIdOfTheComponentOrItsChildren)
{
    juce::Component parent, a, b, grandChild;
    parent.addChildComponent (a);
    parent.addChildComponent (b);
    a.addChildComponent (grandChild);

    for (int n = 0; n < 8; ++n)
    {
        // The property holds the id 0x2000100 plus the index, for the eight indices 0 to 7.
        props::setTrackColourIndex (a, n);
        EXPECT_EQ ((int) a.getProperties()[props::colour], 0x2000100 + n);
    }

    // Reaches direct children and goes no further: the parent itself and the grandchild stay
    // without the property.
    props::setTrackColourIndexOnChildren (parent, 3);
    EXPECT_EQ ((int) a.getProperties()[props::colour], 0x2000103);
    EXPECT_EQ ((int) b.getProperties()[props::colour], 0x2000103);
    EXPECT_FALSE (parent.getProperties().contains (props::colour));
    EXPECT_FALSE (grandChild.getProperties().contains (props::colour));

    // Outside the table: refused, nothing changes.
    for (int bad : { -1, 8, 1000 })
    {
        // -1 and 8 are the nearest values outside the range. The ids must still be those of index
        // 3, set above.
        props::setTrackColourIndex (a, bad);
        props::setTrackColourIndexOnChildren (parent, bad);
        EXPECT_EQ ((int) a.getProperties()[props::colour], 0x2000103);
        EXPECT_EQ ((int) b.getProperties()[props::colour], 0x2000103);
    }
}

TEST (ComponentProperties, AccentColourIsTheColourOfTheIdInColour)
{
    LookAndFeelGlobal look;
    juce::TextButton button;
    button.setLookAndFeel (&look);

    // Without a colour id, the accent falls back to the look's text colour for a button that is
    // on.
    EXPECT_EQ (props::getAccentColour (button), juce::Colour (0xffb3b3b3)) << "default: text colour on";

    props::setTrackColourIndex (button, 0);
    EXPECT_EQ (props::getAccentColour (button), juce::Colour (0xfff6b26b));

    // The editor later sets ids 0 and 1 to the model's track colours.
    look.setColour (props::trackColourIds[0], juce::Colour (0xfff73838));
    // The button was not touched in between, so the accent is looked up through the stored id on
    // each call.
    EXPECT_EQ (props::getAccentColour (button), juce::Colour (0xfff73838));

    button.setLookAndFeel (nullptr);
}
