/*
 * Checks that the embedded images, icons, paths and font decode, and that they have the sizes and
 * colours their users rely on. Each resource is a pointer with a byte count. Small helpers turn
 * that into an image or an XML tree, and the tests probe the result. SVG colours are checked
 * twice, as written in the markup and as held by the parsed drawable, since code that swaps a
 * colour depends on both. A lookup that finds nothing is expected to give size 0.
 */
#include "ui/lookandfeel/EmbeddedResources.h"

#include "engine/theory/NameLists.h"
#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <set>

namespace
{
using Data = EmbeddedResources::Data;

// The format is recognised from the bytes. Data that cannot be decoded gives an invalid image,
// which callers test for before probing pixels.
juce::Image decode (Data d)
{
    return juce::ImageFileFormat::loadFrom (d.data, (size_t) d.size);
}

// The byte count is passed on, so the data needs no terminating zero. The result is null if the
// text is not well-formed XML.
std::unique_ptr<juce::XmlElement> parseSvg (Data d)
{
    return juce::parseXML (juce::String::fromUTF8 (d.data, d.size));
}

// Searches depth first, starting with the element itself, and returns the first match or null. The
// pointer belongs to the tree and is valid as long as the tree lives.
const juce::XmlElement* findElementById (const juce::XmlElement& e, const juce::String& id)
{
    if (e.getStringAttribute ("id") == id)
        return &e;

    for (auto* child : e.getChildIterator())
        if (auto* found = findElementById (*child, id))
            return found;

    return nullptr;
}

// Every colour an SVG paints with, from fill/stroke attributes and styles.
std::set<juce::String> paintColours (const juce::XmlElement& svg)
{
    // Attributes of the element passed in are not collected, just those of its descendants. Values
    // go in as whole lower-case strings, so a style attribute or a fill of "none" counts as an
    // entry of its own.
    std::set<juce::String> colours;

    for (auto* e : svg.getChildIterator())
    {
        for (int i = 0; i < e->getNumAttributes(); ++i)
        {
            const auto name = e->getAttributeName (i);
            if (name == "fill" || name == "stroke" || name == "style" || name == "stop-color")
                colours.insert (e->getAttributeValue (i).toLowerCase());
        }

        for (const auto& c : paintColours (*e))
            colours.insert (c);
    }

    return colours;
}

// The colours the drawable's paths really use once parsed (the header swaps one).
std::set<juce::uint32> drawnColours (const juce::Drawable& d)
{
    // Walks the children recursively, since a parsed SVG is a composite with nested groups.
    // Invisible fills and strokes without thickness are left out, as they put nothing on screen.
    std::set<juce::uint32> colours;

    for (auto* child : d.getChildren())
    {
        if (auto* shape = dynamic_cast<const juce::DrawableShape*> (child))
        {
            if (! shape->getFill().isInvisible())
                colours.insert (shape->getFill().colour.getARGB());
            if (! shape->getStrokeFill().isInvisible() && shape->getStrokeType().getStrokeThickness() > 0.0f)
                colours.insert (shape->getStrokeFill().colour.getARGB());
        }

        if (auto* drawable = dynamic_cast<const juce::Drawable*> (child))
            for (auto c : drawnColours (*drawable))
                colours.insert (c);
    }

    return colours;
}
} // namespace

TEST (EmbeddedResources, EveryImageDecodesToItsSize)
{
    struct Case
    {
        const char* name;
        Data data;
        int width, height;
    };

    // A vector, because the arp icons are appended below: two for each of 12 patterns, making 28
    // cases in all.
    std::vector<Case> cases {
        { "mainBackgroundPng", EmbeddedResources::mainBackgroundPng(), 1984, 1062 },
        { "fxChainBackgroundChordPng", EmbeddedResources::fxChainBackgroundChordPng(), 802, 216 },
        { "fxChainBackgroundMelodyPng", EmbeddedResources::fxChainBackgroundMelodyPng(), 804, 216 },
        { "settingsPageIconPng", EmbeddedResources::settingsPageIconPng(), 79, 71 },
    };

    const auto& patterns = getArpPatternNames();
    // Counting starts at 1: entry 0 of the name list is not given an icon here.
    for (int i = 1; i <= 12; ++i)
    {
        cases.push_back ({ "arpIconKeyUpPng", EmbeddedResources::arpIconKeyUpPng (patterns[i]), 44, 22 });
        cases.push_back ({ "arpIconKeyDownPng", EmbeddedResources::arpIconKeyDownPng (patterns[i]), 44, 22 });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_GT (c.data.size, 0);
        const auto image = decode (c.data);
        // Stops here on a failed decode, so that the sizes are not read from an invalid image.
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);
    }
}

TEST (EmbeddedResources, ArpIconsAreLookedUpByPatternNameAndDifferPerPattern)
{
    const auto& patterns = getArpPatternNames();
    std::set<std::string> seen;

    for (int i = 1; i <= 12; ++i)
    {
        SCOPED_TRACE (patterns[i]);
        const auto up = EmbeddedResources::arpIconKeyUpPng (patterns[i]);
        const auto down = EmbeddedResources::arpIconKeyDownPng (patterns[i]);
        // The set compares the bytes themselves, so two patterns that share a picture fail here
        // even if it is stored twice.
        EXPECT_TRUE (seen.insert (std::string (up.data, (size_t) up.size)).second);
        // This compares addresses: the two states of a key must not return the same data.
        EXPECT_NE (up.data, down.data);

        // Transparent around the picture, light on the raised key, dark on the track colour.
        const auto upImage = decode (up);
        const auto downImage = decode (down);
        EXPECT_EQ (upImage.getPixelAt (0, 0).getAlpha(), 0);
        // The share is of all 44 x 22 = 968 pixels, so at least 20 must be close to the light
        // colour.
        EXPECT_GT (GuiTest::shareNear (upImage, upImage.getBounds(), juce::Colour (0xffd0d0d0), 40), 0.02f);
        EXPECT_GT (GuiTest::shareNear (downImage, downImage.getBounds(), juce::Colour (0xff1e1c1f), 40), 0.02f);
    }

    // Other names, the empty one and an all-lower-case one must give empty data and not some
    // fallback picture.
    for (const auto* none : { "Off", "Note Repeat", "", "linear up" })
    {
        SCOPED_TRACE (none);
        EXPECT_EQ (EmbeddedResources::arpIconKeyUpPng (none).size, 0);
        EXPECT_EQ (EmbeddedResources::arpIconKeyDownPng (none).size, 0);
    }
}

TEST (EmbeddedResources, SvgIconsParseWithTheirSizesIdsAndOneColour)
{
    struct Case
    {
        const char* name;
        Data data;
        const char* width; // as written: the users place them by these sizes
        const char* height;
        const char* elementId; // nullptr: none required
        juce::uint32 onlyColour; // 0: any (the logo)
    };

    const Case cases[] {
        { "powerIconSvg", EmbeddedResources::powerIconSvg(), "12.001", "13", "Power_Icon", 0xff000000 },
        { "savePresetIconSvg", EmbeddedResources::savePresetIconSvg(), "16", "15", nullptr, 0xff6e6e6e },
        { "openPresetIconSvg", EmbeddedResources::openPresetIconSvg(), "16.357", "14", "pressetOpen", 0xff6e6e6e },
        { "presetPreviousIconSvg", EmbeddedResources::presetPreviousIconSvg(), "7.75", "16", nullptr, 0xff6e6e6e },
        { "presetNextIconSvg", EmbeddedResources::presetNextIconSvg(), "7.75", "16", nullptr, 0xff6e6e6e },
        { "viewPluginIconSvg", EmbeddedResources::viewPluginIconSvg(), "18", "15.999", nullptr, 0xff6e6e6e },
        { "pluginLibraryIconSvg", EmbeddedResources::pluginLibraryIconSvg(), "18", "16", nullptr, 0xff6e6e6e },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto svg = parseSvg (c.data);
        ASSERT_NE (svg, nullptr);
        // Compared as text, so rewriting "12.001" as "12.0010" would fail although the number is
        // equal.
        EXPECT_EQ (svg->getStringAttribute ("width"), c.width);
        EXPECT_EQ (svg->getStringAttribute ("height"), c.height);

        if (c.elementId != nullptr)
        {
            EXPECT_NE (findElementById (*svg, c.elementId), nullptr);
        }

        const auto drawable = juce::Drawable::createFromSVG (*svg);
        ASSERT_NE (drawable, nullptr);
        const auto bounds = drawable->getDrawableBounds();
        EXPECT_FALSE (bounds.isEmpty());
        // The drawing may not reach beyond the stated size; 0.01 leaves room for rounding.
        EXPECT_LE (bounds.getRight(), svg->getDoubleAttribute ("width") + 0.01);
        EXPECT_LE (bounds.getBottom(), svg->getDoubleAttribute ("height") + 0.01);

        const auto colours = drawnColours (*drawable);
        // Set equality demands that the expected colour is drawn and that no second one is.
        EXPECT_EQ (colours, (std::set<juce::uint32> { c.onlyColour }));
        // Each written value must be the plain colour without alpha: 0xff6e6e6e becomes "#6e6e6e".
        // A style string or "none" on an inner element would therefore fail even if the icon
        // looked right.
        for (const auto& written : paintColours (*svg))
            EXPECT_EQ (written, "#" + juce::Colour (c.onlyColour).toDisplayString (false).toLowerCase());
    }
}

TEST (EmbeddedResources, LogoFillsItsViewBox)
{
    const auto svg = parseSvg (EmbeddedResources::logoSvg());
    ASSERT_NE (svg, nullptr);
    EXPECT_EQ (svg->getStringAttribute ("viewBox"), "0 0 880.848 109.32");

    const auto drawable = juce::Drawable::createFromSVG (*svg);
    ASSERT_NE (drawable, nullptr);
    const auto bounds = drawable->getDrawableBounds();
    // The header stretches the view box into 303 x 30: the word must use it.
    EXPECT_GT (bounds.getWidth(), 0.8f * 880.848f);
    // The two limits come to about 705 x 66 units, so wide empty margins inside the view box fail
    // the test.
    EXPECT_GT (bounds.getHeight(), 0.6f * 109.32f);
    EXPECT_TRUE (juce::Rectangle<float> (0.0f, 0.0f, 880.848f, 109.32f).contains (bounds));
}

TEST (EmbeddedResources, IconPathsLoadInTheirComponentsCoordinates)
{
    struct Case
    {
        const char* name;
        Data data;
        juce::Rectangle<float> within; // where the user draws the path
    };

    // The effect-chain buttons are 61 x 52 with their text in the lower half,
    // so their icons stay in the upper half; the export icon is scaled to
    // fit; the mouse-over mark is drawn from (width - 11, 4) and must stay
    // inside a 58-pixel slider.
    const Case cases[] {
        { "editorIconPathData", EmbeddedResources::editorIconPathData(), { 0, 0, 61, 26 } },
        { "inversionsIconPathData", EmbeddedResources::inversionsIconPathData(), { 0, 0, 61, 26 } },
        { "holdIconPathData", EmbeddedResources::holdIconPathData(), { 0, 0, 61, 26 } },
        { "midiExportIconPathData", EmbeddedResources::midiExportIconPathData(), { 0, 0, 1000, 1000 } },
        { "rotarySliderMouseOverPathData", EmbeddedResources::rotarySliderMouseOverPathData(), { 0, 0, 11, 12 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Guards the two reads that follow.
        ASSERT_GE (c.data.size, 2);
        // In JUCE's stored path format 'n' selects non-zero winding and 'm' starts a sub-path. The
        // winding check below confirms that the first marker was understood.
        EXPECT_EQ (c.data.data[0], 'n');
        EXPECT_EQ (c.data.data[1], 'm');

        const auto path = EmbeddedResources::loadPath (c.data);
        EXPECT_TRUE (path.isUsingNonZeroWinding());
        const auto bounds = path.getBounds();
        EXPECT_FALSE (bounds.isEmpty());
        // The coordinates are used as stored, so an icon shifted or scaled in its data fails here.
        // For the mouse-over mark, 47 + 11 = 58 just reaches the slider's right edge.
        EXPECT_TRUE (c.within.contains (bounds)) << bounds.toString();
    }

    // Comparing bounds ties the two ready-made path functions to the same data as the loader.
    EXPECT_EQ (EmbeddedResources::createEditorIconPath().getBounds(),
               EmbeddedResources::loadPath (EmbeddedResources::editorIconPathData()).getBounds());
    EXPECT_EQ (EmbeddedResources::createInversionsIconPath().getBounds(),
               EmbeddedResources::loadPath (EmbeddedResources::inversionsIconPathData()).getBounds());
    // Empty data gives an empty path, so a caller can draw the result without a check of its own.
    EXPECT_TRUE (EmbeddedResources::loadPath ({}).isEmpty());
}

TEST (EmbeddedResources, FontIsUbuntuRegular)
{
    const auto font = EmbeddedResources::uiTypefaceTtf();
    ASSERT_GT (font.size, 0);
    // The names are read from the font data, so replacing it with another family or weight is
    // noticed here.
    const auto typeface = juce::Typeface::createSystemTypefaceFor (font.data, (size_t) font.size);
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), "Ubuntu");
    EXPECT_EQ (typeface->getStyle(), "Regular");
}
