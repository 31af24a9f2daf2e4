// Draws the plug-in's raster art, its word mark and its icon paths, and writes
// them into the resources folder, where they are committed beside this source.
// Run it after changing a drawing: QuorvaneArtGen <path to resources/>
// The vector icons in resources/icons/ other than the logo are written by hand.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <iostream>

namespace
{
using juce::Colour;
using juce::Rectangle;

// Opaque ARGB values shared by the drawings below; the chain backgrounds are filled with
// panelColour so that they match the panels on the main background.
const Colour windowColour { 0xff222123 };
const Colour headerColour { 0xff1b1a1c };
const Colour panelColour { 0xff29272a };
const Colour wellColour { 0xff201f21 };
const Colour rimColour { 0xff3f3b40 };
const Colour captionColour { 0xff8e8a8f };
const Colour titleColour { 0xffb3b3b3 };

struct Caption
{
    const char* text;
    Rectangle<float> control; // the control the caption names, in editor pixels
};

// Each uiFont call reads this, so main must load it before anything with text is drawn.
juce::Typeface::Ptr typeface;

juce::Font uiFont (float height)
{
    return juce::Font (typeface).withHeight (height);
}

// Creates missing parent folders first; a folder that already exists counts as success. The false
// returned on failure is what stops the chain of writes in main.
bool writeFile (const juce::File& file, const juce::MemoryBlock& data)
{
    if (! file.getParentDirectory().createDirectory() || ! file.replaceWithData (data.getData(), data.getSize()))
    {
        std::cerr << "cannot write " << file.getFullPathName() << "\n";
        return false;
    }
    std::cout << file.getFullPathName() << " (" << data.getSize() << " bytes)\n";
    return true;
}

// Encodes the whole PNG in memory and leaves the disk to writeFile.
bool writePng (const juce::File& file, const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return writeFile (file, out.getMemoryBlock());
}

// Backgrounds are drawn in editor pixels onto an image twice that size.
juce::Image drawScaled (int width, int height, float logicalWidth, float logicalHeight,
                        const std::function<void (juce::Graphics&)>& draw)
{
    // The last argument clears the image, so pixels the callback doesn't paint stay transparent.
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    // Each axis has its own factor: 1984 / 992 and 1062 / 531 both give 2, while the melody
    // chain's 804 / 401 gives about 2.005 across against 2 down.
    g.addTransform (juce::AffineTransform::scale ((float) width / logicalWidth, (float) height / logicalHeight));
    draw (g);
    return image;
}

void drawPanel (juce::Graphics& g, Rectangle<float> r)
{
    g.setColour (panelColour);
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (rimColour);
    // A stroke is centred on its path, so the half-pixel inset keeps the 1-pixel rim inside r: a
    // panel starting at x 11 gets its left rim from 11 to 12, not from 10.5 to 11.5.
    g.drawRoundedRectangle (r.reduced (0.5f), 4.0f, 1.0f);
}

void drawCaption (juce::Graphics& g, const juce::String& text, Rectangle<float> area, float height,
                  Colour colour, juce::Justification justification)
{
    g.setColour (colour);
    g.setFont (uiFont (height));
    // The false turns ellipses off, so text too wide for its area loses its end without a mark; an
    // area must be wide enough for its caption.
    g.drawText (text, area, justification, false);
}

// Captions sit in the 16 pixels above each control of a row.
void drawControlRow (juce::Graphics& g, std::initializer_list<Caption> captions)
{
    for (const auto& c : captions)
    {
        g.setColour (wellColour);
        g.fillRoundedRectangle (c.control, 3.0f);
        // A control at y 21 gets its caption from 5 to 20, one pixel clear of the well. A control
        // nearer than 16 pixels to the top would push its caption off the image.
        drawCaption (g, c.text, c.control.withY (c.control.getY() - 16.0f).withHeight (15.0f), 11.0f,
                     captionColour, juce::Justification::centred);
    }
}

juce::Image mainBackground()
{
    // Painted back to front: each fill covers what lies under it, so a panel has to be drawn
    // before the captions that sit on it.
    return drawScaled (1984, 1062, 992.0f, 531.0f, [] (juce::Graphics& g) {
        g.fillAll (windowColour);

        g.setColour (headerColour);
        g.fillRect (0.0f, 0.0f, 992.0f, 52.0f);
        g.setColour (rimColour);
        g.fillRect (0.0f, 52.0f, 992.0f, 1.0f);

        drawCaption (g, "CHORD GENERATOR", { 14.0f, 58.0f, 150.0f, 24.0f }, 14.0f, titleColour,
                     juce::Justification::centredLeft);
        drawCaption (g, "SMART SCALE / MULTI ARP", { 510.0f, 58.0f, 270.0f, 24.0f }, 14.0f, titleColour,
                     juce::Justification::centredLeft);

        // Both halves use one size and differ only in x. The panel starts 3 pixels left of x, so
        // 14 gives 11 to 484 and 510 gives 507 to 980.
        for (auto x : { 14.0f, 510.0f })
            drawPanel (g, { x - 3.0f, 93.0f, 473.0f, 134.0f });   // keyboard and mapping
        // Here the margin is 4 pixels, which gives panels from 11 to 486 and from 506 to 981.
        for (auto x : { 15.0f, 510.0f })
            drawPanel (g, { x - 4.0f, 232.0f, 475.0f, 117.0f });  // effect chain or chord editor

        // This time x is the panel's own left edge, and the captions are offset from it so that
        // both halves stay alike: "SWING" starts at 278 on the left and at 773 on the right.
        for (auto x : { 12.0f, 507.0f })
        {
            drawPanel (g, { x, 356.0f, 473.0f, 85.0f });
            drawCaption (g, "STEP SEQUENCER", { x + 8.0f, 362.0f, 138.0f, 24.0f }, 12.0f, titleColour,
                         juce::Justification::centredLeft);
            drawCaption (g, "SWING", { x + 266.0f, 362.0f, 38.0f, 24.0f }, 10.0f, captionColour,
                         juce::Justification::centredRight);
            drawCaption (g, "GATE", { x + 340.0f, 362.0f, 36.0f, 24.0f }, 10.0f, captionColour,
                         juce::Justification::centredRight);
        }

        drawPanel (g, { 12.0f, 447.0f, 968.0f, 38.0f }); // tooltip strip

        g.setColour (headerColour);
        // 492 + 39 reaches 531, the bottom edge of the logical canvas.
        g.fillRect (0.0f, 492.0f, 992.0f, 39.0f);         // black-key keyboard
    });
}

juce::Image chordChainBackground()
{
    return drawScaled (802, 216, 401.0f, 108.0f, [] (juce::Graphics& g) {
        g.fillAll (panelColour);
        drawControlRow (g, { { "CHORD GROUP", { 4, 21, 125, 31 } },
                             { "STRUM", { 140, 21, 58, 31 } },
                             { "RATE", { 205, 21, 58, 31 } },
                             { "REPEAT", { 274, 21, 58, 31 } },
                             { "GATE", { 339, 21, 58, 31 } } });
        // Captions of this row take y 61 to 76, below the first row's wells, which end at 52.
        drawControlRow (g, { { "OCTAVE", { 4, 77, 59, 31 } },
                             { "STACK", { 70, 77, 59, 31 } },
                             { "VELOCITY", { 140, 77, 127, 31 } },
                             { "PEAK", { 274, 77, 58, 31 } },
                             { "RANGE", { 339, 77, 58, 31 } } });
    });
}

juce::Image melodyChainBackground()
{
    return drawScaled (804, 216, 401.0f, 108.0f, [] (juce::Graphics& g) {
        g.fillAll (panelColour);
        // The columns are not those of the chord chain (the second starts at 141, not 140), so the
        // two tables have to be kept separately.
        drawControlRow (g, { { "ARP ALGORITHM", { 4, 21, 130, 31 } },
                             { "CHORD", { 141, 21, 59, 31 } },
                             { "RATE", { 207, 21, 59, 31 } },
                             { "RANGE", { 273, 21, 59, 31 } },
                             { "GATE", { 339, 21, 59, 31 } } });
        drawControlRow (g, { { "OCTAVE", { 4, 77, 59, 31 } },
                             { "STACK", { 70, 77, 59, 31 } },
                             { "VELOCITY", { 141, 77, 125, 31 } },
                             { "PEAK", { 273, 77, 59, 31 } },
                             { "RANGE", { 339, 77, 59, 31 } } });
    });
}

// Note order of one cycle of each arpeggio pattern over four chord tones,
// 0 the lowest; in the order of the pattern list, "Linear Down" first.
const std::vector<std::vector<int>>& arpOrders()
{
    // A row's position plus one becomes the file number in main, so moving or inserting a row
    // renumbers the icons. Tones must stay within 0 to 3: a 4 would put its bar partly above the
    // top of the icon in arpIcon.
    static const std::vector<std::vector<int>> orders {
        { 3, 2, 1, 0 },             // Linear Down
        { 3, 0, 2, 1 },             // Converge Down
        { 2, 1, 3, 0 },             // Diverge Down
        { 3, 3, 2, 2, 1, 1, 0, 0 }, // Stutter Down
        { 3, 1, 2, 0 },             // Zigzag Down
        { 0, 1, 2, 3, 2, 1 },       // Boomerang Out
        { 3, 2, 1, 0, 1, 2 },       // Boomerang In
        { 0, 2, 1, 3 },             // Zigzag Up
        { 0, 0, 1, 1, 2, 2, 3, 3 }, // Stutter Up
        { 1, 2, 0, 3 },             // Diverge Up
        { 0, 3, 1, 2 },             // Converge Up
        { 0, 1, 2, 3 },             // Linear Up
    };
    return orders;
}

// Draws one bar per step from left to right, higher tones higher up, and collects the bar centres
// in a path that is stroked over them at the end.
juce::Image arpIcon (const std::vector<int>& order, Colour colour)
{
    juce::Image image (juce::Image::ARGB, 44, 22, true);
    juce::Graphics g (image);
    g.setColour (colour);

    const auto steps = (int) order.size();
    // The steps share the 34 pixels between two 5-pixel margins. Four steps are 8.5 wide with the
    // first centre at 9.25; eight are 4.25 wide, which just keeps the 4-pixel bars apart. With
    // nine or more, neighbouring bars could overlap.
    const auto stepWidth = 34.0f / (float) steps;
    juce::Path line;

    for (int i = 0; i < steps; ++i)
    {
        const auto x = 5.0f + stepWidth * ((float) i + 0.5f);
        // y grows downwards: tone 0 lies at 17 and tone 3 at 5. Tones are 4 pixels apart and bars
        // 3 high, which leaves a gap of one pixel.
        const auto y = 17.0f - 4.0f * (float) order[(size_t) i];
        g.fillRoundedRectangle (x - 2.0f, y - 1.5f, 4.0f, 3.0f, 1.0f);

        if (i == 0)
            line.startNewSubPath (x, y);
        else
            line.lineTo (x, y);
    }

    // Changes only the alpha of the current colour, so the line takes the bars' colour at 60%. It
    // has to follow the loop, or the bars would be faded too.
    g.setOpacity (0.6f);
    g.strokePath (line, juce::PathStrokeType (1.0f));
    return image;
}

juce::Image settingsPageIcon()
{
    juce::Image image (juce::Image::ARGB, 79, 71, true);
    juce::Graphics g (image);

    const juce::Point<float> centre { 39.5f, 35.5f };
    juce::Path gear;
    constexpr int teeth = 8;

    for (int i = 0; i < teeth * 4; ++i)
    {
        // Each tooth: two points on the outer radius, two on the root radius.
        const auto radius = (i % 4 < 2) ? 27.0f : 21.0f;
        // The 32 points lie 11.25 degrees apart, measured clockwise from the top. The half-step
        // shift puts points 0 and 1 at -5.625 and +5.625 degrees, so the first tooth stands
        // centred at the top; points 2 and 3 follow on the root radius at 16.875 and 28.125.
        const auto angle = juce::MathConstants<float>::twoPi * ((float) i - 0.5f) / (float) (teeth * 4);
        const auto p = centre.getPointOnCircumference (radius, angle);

        if (i == 0)
            gear.startNewSubPath (p);
        else
            gear.lineTo (p);
    }

    // Joins the last root point to the first tooth before the ellipse begins a sub-path of its
    // own.
    gear.closeSubPath();
    gear.addEllipse (centre.x - 9.0f, centre.y - 9.0f, 18.0f, 18.0f);
    // With even-odd filling the inner circle becomes a hole whichever way it was drawn; non-zero
    // winding would make that depend on its direction.
    gear.setUsingNonZeroWinding (false);

    g.setColour (titleColour);
    g.fillPath (gear);
    return image;
}

juce::String svgNumber (float v)
{
    // Zeros go first, then the point they leave bare: "12.50" becomes "12.5" and "3.00" becomes
    // "3." and then "3". The point stops the first trim, so "100.00" keeps its whole part and ends
    // as "100".
    return juce::String (v, 2).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}

// Writes each element as one absolute SVG command, with one point for a move or line, two for a
// quadratic curve and three for a cubic. A line to (12.5, 3) becomes "L12.5 3 ".
juce::String toSvgPath (const juce::Path& path)
{
    juce::String d;
    // The space after each number separates it from the next one; the trim at the end removes the
    // last.
    auto point = [] (float x, float y) { return svgNumber (x) + " " + svgNumber (y) + " "; };

    for (juce::Path::Iterator i (path); i.next();)
    {
        switch (i.elementType)
        {
            case juce::Path::Iterator::startNewSubPath: d << "M" << point (i.x1, i.y1); break;
            case juce::Path::Iterator::lineTo: d << "L" << point (i.x1, i.y1); break;
            case juce::Path::Iterator::quadraticTo: d << "Q" << point (i.x1, i.y1) << point (i.x2, i.y2); break;
            case juce::Path::Iterator::cubicTo:
                d << "C" << point (i.x1, i.y1) << point (i.x2, i.y2) << point (i.x3, i.y3);
                break;
            case juce::Path::Iterator::closePath: d << "Z "; break;
            default: break;
        }
    }

    return d.trim();
}

// Converts the word to outlines, so the SVG shows the same letters where the font is not
// installed.
juce::MemoryBlock logoSvg()
{
    // The size only sets the precision of the outlines, since the word is scaled to the view box
    // afterwards.
    auto font = uiFont (100.0f);
    // Extra spacing is a proportion of the font height, here 20 units at height 100, and so scales
    // along with the letters.
    font.setExtraKerningFactor (0.2f);

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, "QUORVANE", 0.0f, 100.0f);
    juce::Path word;
    glyphs.createPath (word);

    const Rectangle<float> viewBox { 0.0f, 0.0f, 880.848f, 109.32f };
    // The word is fitted into 872.848 x 93.32, the view box less its margins, with its proportions
    // kept and centred along the axis that has room left.
    word.applyTransform (word.getTransformToScaleToFit (viewBox.reduced (4.0f, 8.0f), true));

    // The header below repeats the size of viewBox as text, so the two must be changed together.
    juce::String svg;
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<!-- Written by resources/generator/ArtGenerator.cpp from the embedded font. -->\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"880.848\" height=\"109.32\" viewBox=\"0 0 880.848 109.32\">\n"
        << "  <path id=\"Logo\" fill=\"#cccccc\" d=\"" << toSvgPath (word) << "\"/>\n"
        << "</svg>\n";
    // The byte count leaves out the terminating null, and the block takes its own copy, so it
    // outlives the string.
    return { svg.toRawUTF8(), svg.getNumBytesAsUTF8() };
}

struct IconPath
{
    // File name inside the folder passed to writeIconPaths.
    const char* file;
    // In the editor icon, for example, the frame runs right, down and left, while its opening runs
    // down, right and up.
    const char* svgPath; // non-zero winding: holes run against their outline
};

// Coordinates are those of the component the icon sits on: the effect-chain
// buttons are 61 x 52 with their text in the lower half, so their icons stay
// above y 24; the export icon is scaled to its box; the mouse-over mark is
// drawn at the slider's top right.
const IconPath iconPaths[] {
    { "editor_icon.path",
      "M20 6 H41 V24 H20 Z M21.5 7.5 V22.5 H39.5 V7.5 Z "
      "M24 10 H31 V12.5 H24 Z M28 14 H37 V16.5 H28 Z M25 18 H33 V20.5 H25 Z" },
    { "inversions_icon.path",
      "M20 19 H25 V24 H20 Z M27.5 13.5 H32.5 V18.5 H27.5 Z M35 8 H40 V13 H35 Z "
      "M21 14 C21 9 25 6.5 30 6.5 L30 4 L34 8 L30 12 L30 9.5 C26.5 9.5 24 11 24 14 Z" },
    { "hold_icon.path",
      "M24 14 H37 V24 H24 Z M26.5 14 V10 C26.5 7 28.5 5 30.5 5 C32.5 5 34.5 7 34.5 10 V14 "
      "H32.5 V10 C32.5 8.2 31.6 7 30.5 7 C29.4 7 28.5 8.2 28.5 10 V14 Z" },
    { "midi_export_icon.path",
      "M0 9 H2 V13 H13 V9 H15 V15 H0 Z M6.5 10 V4.5 H3.5 L7.5 0 L11.5 4.5 H8.5 V10 Z" },
    { "rotary_slider_mouse_over.path", "M0 0 H7 L3.5 4 Z" },
};

bool writeIconPaths (const juce::File& folder)
{
    for (const auto& icon : iconPaths)
    {
        const auto path = juce::Drawable::parseSVGPath (icon.svgPath);
        // The holes in the table depend on this rule, which the stream stores along with the
        // points. The check runs in debug builds only.
        jassert (path.isUsingNonZeroWinding());

        juce::MemoryOutputStream out;
        // This is JUCE's binary path format, not SVG text; Path::loadPathFromStream reads it back.
        path.writePathToStream (out);

        // Stops at the first failure; icons already written stay on disk.
        if (! writeFile (folder.getChildFile (icon.file), out.getMemoryBlock()))
            return false;
    }
    return true;
}
} // namespace

// Exits with 2 for a wrong argument count, 1 when the font can't be read or a file can't be
// written, and 0 once everything is written.
int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: QuorvaneArtGen <resources folder>\n";
        return 2;
    }

    // Resolves a relative argument against the working directory and takes an absolute one as it
    // is; the File constructor itself expects an absolute path.
    const juce::File resources (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    juce::MemoryBlock fontData;

    if (! resources.getChildFile ("fonts/Ubuntu-R.ttf").loadFileAsData (fontData))
    {
        std::cerr << "no font in " << resources.getFullPathName() << "\n";
        return 1;
    }

    typeface = juce::Typeface::createSystemTypefaceFor (fontData.getData(), fontData.getSize());
    const auto images = resources.getChildFile ("images");
    // The && chain draws each image only when its turn comes, and after a failed write nothing
    // more is drawn or written.
    bool ok = writePng (images.getChildFile ("main_background.png"), mainBackground())
              && writePng (images.getChildFile ("fx_chain_background_chord.png"), chordChainBackground())
              && writePng (images.getChildFile ("fx_chain_background_melody.png"), melodyChainBackground())
              && writePng (images.getChildFile ("settings_page_icon.png"), settingsPageIcon());

    for (size_t i = 0; ok && i < arpOrders().size(); ++i)
    {
        // Counts from one with two digits: index 0 gives "01" for "Linear Down" and index 11 gives
        // "12" for "Linear Up". Each pattern gets a light and a dark icon.
        const auto number = juce::String (i + 1).paddedLeft ('0', 2);
        ok = writePng (images.getChildFile ("arp/arp_key_up_" + number + ".png"), arpIcon (arpOrders()[i], Colour (0xffd0d0d0)))
             && writePng (images.getChildFile ("arp/arp_key_down_" + number + ".png"), arpIcon (arpOrders()[i], Colour (0xff1e1c1f)));
    }

    ok = ok && writeFile (resources.getChildFile ("icons/logo.svg"), logoSvg())
         && writeIconPaths (resources.getChildFile ("paths"));

    // Drops the reference here rather than in static destruction after main, when JUCE's own
    // statics may already be gone.
    typeface = nullptr;
    return ok ? 0 : 1;
}
