/*
 * Checks the one-octave KeyboardView: its fixed range, the pitch classes it reports for mouse
 * input, and the pixels it paints for labels, marks, pattern icons and key states. Panel builds a
 * KeyboardMappingView with its look-and-feel and track colour at the size used in the main view,
 * and most tests reach the keyboard through it. The mouse tests put the panel on the desktop,
 * record callbacks as text and compare the whole log. The painting tests set the public label and
 * mark arrays or the keyboard state first, then render to an image and probe chosen areas.
 */
#include "tests/support/GuiTestSupport.h"
#include "ui/lookandfeel/ComponentProperties.h"
#include "ui/lookandfeel/EmbeddedResources.h"
#include "ui/lookandfeel/LookAndFeelGlobal.h"
#include "ui/views/KeyboardMappingView.h"
#include "ui/views/KeyboardView.h"

#include <gtest/gtest.h>

namespace
{
const juce::Colour track (0xff22a7f0);

// Turns callbacks into text lines in a log owned by the test, so sequence, pitch class and key
// area are checked with one array comparison.
struct Recorder : KeyboardView::Listener
{
    Recorder (juce::StringArray& l, const juce::String& n) : log (l), name (n) {}

    void pianoKeyPressed (KeyboardView*, int pc) override { log.add (name + "pressed " + juce::String (pc)); }
    void pianoKeyReleased (KeyboardView*, int pc) override { log.add (name + "released " + juce::String (pc)); }
    void pianoKeyRightClicked (KeyboardView*, int pc, bool upper) override
    {
        log.add (name + "right " + juce::String (pc) + (upper ? " upper" : " lower"));
    }

    juce::StringArray& log;
    juce::String name;
};

/** A panel as the main view lays it out: 467 x 128, key width 67. */
struct Panel
{
    explicit Panel (const juce::String& title) : view (title)
    {
        view.setLookAndFeel (&lookAndFeel);
        view.setSize (467, 128);
        // The keyboard gets a colour under the first track colour id and a property with the index
        // 0 that selects it. The painting tests expect this colour on held keys and marks.
        keys().setColour (ComponentProperties::trackColourIds[0], track);
        ComponentProperties::setTrackColourIndex (keys(), 0);
    }

    // Takes the look-and-feel off while both members still exist; JUCE requires that no component
    // uses a LookAndFeel when it is deleted.
    ~Panel() { view.setLookAndFeel (nullptr); }

    KeyboardView& keys() { return *view.keyboardView; }

    // The caller chooses y because a white key has zones: below about 74 it is clear of the black
    // keys, and from y 92 a right click counts as lower.
    juce::Point<int> whiteKey (int pc, int y) const
    {
        return { juce::roundToInt (view.keyboardView->getRectangleForKey (36 + pc).getCentreX()), y };
    }

    // y 20 is well inside the black keys, which reach down to about y 74.
    juce::Point<int> blackKey (int pc) const
    {
        return { juce::roundToInt (view.keyboardView->getRectangleForKey (36 + pc).getCentreX()), 20 };
    }

    // The rectangle is cut to the black key length and then grown to whole pixels, so its edge
    // pixels can be partly covered. The probes below therefore stay away from its edges.
    juce::Rectangle<int> blackKeyArea (int pc) const
    {
        auto r = view.keyboardView->getRectangleForKey (36 + pc);
        return r.withHeight (view.keyboardView->getBlackNoteLength()).getSmallestIntegerContainer();
    }

    // Declared before the view, so it is built first and destroyed last.
    LookAndFeelGlobal lookAndFeel;
    KeyboardMappingView view;
};

bool anyNoteOn (const juce::MidiKeyboardState& state)
{
    // The mask 0xffff has a bit for each of the 16 MIDI channels, so a note held on any channel is
    // found.
    for (int note = 0; note < 128; ++note)
        if (state.isNoteOnForChannels (0xffff, note))
            return true;
    return false;
}

/** Pixels near the colour (anti-aliased text counts) inside the area. */
bool hasInk (const juce::Image& image, juce::Rectangle<int> area, juce::Colour ink)
{
    // One pixel within the distance of 60 is enough. This shows that something is drawn in the ink
    // colour, not what it says.
    return GuiTest::shareNear (image, area, ink, 60) > 0.0f;
}
} // namespace

TEST (KeyboardView, IsOneOctaveWithoutScrollingOrFocus)
{
    juce::MidiKeyboardState state;
    KeyboardView view (state);
    // 469 is seven white keys of 67 pixels.
    view.setBounds (0, 0, 469, 128);

    EXPECT_EQ (view.getRangeStart(), 36);
    EXPECT_EQ (view.getRangeEnd(), 47);
    EXPECT_EQ (view.getLowestVisibleKey(), 36.0f);
    EXPECT_FALSE (view.getScrollUpButton().isVisible());
    EXPECT_FALSE (view.getWantsKeyboardFocus());
    EXPECT_FALSE (view.getMouseClickGrabsKeyboardFocus());
    EXPECT_EQ (view.getHeldKey(), -1);

    // Labels by pitch class; none outside the array.
    view.keyLabels.add ("Cmaj\tI");
    // Note 48 is outside the range of 36 to 47 but still maps to pitch class 0. Note 38 is pitch
    // class 2, past the end of a one-entry array, and gives an empty text.
    EXPECT_EQ (view.getWhiteNoteText (48), "Cmaj\tI");
    EXPECT_EQ (view.getWhiteNoteText (38), "");
}

TEST (KeyboardView, ReportsPitchClassesOfPressesReleasesAndDrags)
{
    Panel panel ("CHORD");
    GuiTest::OnDesktop window (panel.view);
    ASSERT_TRUE (window.isShowing());

    juce::StringArray log;
    Recorder recorder (log, {});
    panel.keys().addListener (&recorder);
    GuiTest::Mouse mouse (panel.keys());

    // A click on E: pressed then released, the state untouched.
    mouse.click (panel.whiteKey (4, 110));
    EXPECT_EQ (log, juce::StringArray ({ "pressed 4", "released 4" }));
    EXPECT_EQ (panel.keys().getHeldKey(), -1);
    // Clicks are reported to listeners and do not put notes into the MidiKeyboardState themselves.
    EXPECT_FALSE (anyNoteOn (panel.view.getKeyboardState()));

    // C to D, then out of the keyboard while D is held.
    log.clear();
    mouse.down (panel.whiteKey (0, 110));
    EXPECT_EQ (panel.keys().getHeldKey(), 36);
    // Sliding to another key releases the old one before pressing the new one, so the log reads
    // "released 0" and then "pressed 2".
    mouse.drag (panel.whiteKey (2, 110));
    EXPECT_EQ (panel.keys().getHeldKey(), 38);
    // y 200 is below the 128 pixel high keyboard. Leaving, letting go and the exit event together
    // must give a single "released 2".
    mouse.drag ({ 300, 200 }).up ({ 300, 200 });
    mouse.exit();
    EXPECT_EQ (log, juce::StringArray ({ "pressed 0", "released 0", "pressed 2", "released 2" }));
    EXPECT_EQ (panel.keys().getHeldKey(), -1);

    // Black keys report theirs.
    log.clear();
    mouse.click (panel.blackKey (6));
    EXPECT_EQ (log, juce::StringArray ({ "pressed 6", "released 6" }));

    panel.keys().removeListener (&recorder);
}

TEST (KeyboardView, RightClicksReportTheAreaAndHoldNothing)
{
    Panel panel ("CHORD");
    GuiTest::OnDesktop window (panel.view);
    ASSERT_TRUE (window.isShowing());

    juce::StringArray log;
    Recorder recorder (log, {});
    panel.keys().addListener (&recorder);
    GuiTest::Mouse mouse (panel.keys());

    mouse.click (panel.whiteKey (2, 91), GuiTest::Mouse::right());
    EXPECT_EQ (panel.keys().getHeldKey(), -1);
    mouse.click (panel.whiteKey (2, 92), GuiTest::Mouse::right());
    mouse.click (panel.blackKey (1), GuiTest::Mouse::right());
    // The zones of a white key meet between y 91 and y 92. The black key was hit at y 20 and
    // reports upper. No press or release entries appear among them.
    EXPECT_EQ (log, juce::StringArray ({ "right 2 upper", "right 2 lower", "right 1 upper" }));
    EXPECT_EQ (panel.keys().getHeldKey(), -1);

    panel.keys().removeListener (&recorder);
}

TEST (KeyboardView, ListenersAreCalledLastAddedFirst)
{
    Panel panel ("CHORD");
    GuiTest::OnDesktop window (panel.view);
    ASSERT_TRUE (window.isShowing());

    juce::StringArray log;
    Recorder first (log, "first "), second (log, "second ");
    panel.keys().addListener (&first);
    panel.keys().addListener (&second);

    GuiTest::Mouse (panel.keys()).click (panel.whiteKey (9, 110));
    // The press goes through the whole listener list before the release starts.
    EXPECT_EQ (log, juce::StringArray ({ "second pressed 9", "first pressed 9", "second released 9", "first released 9" }));

    panel.keys().removeListener (&second);
    panel.keys().removeListener (&first);
}

TEST (KeyboardView, ChordPanelPaintsLabelsMarksAndKeyStates)
{
    Panel panel ("CHORD");
    auto& keys = panel.keys();
    // A tab splits a label into two lines; "Am" without one makes a single line.
    keys.keyLabels = juce::StringArray ({ "Cmaj7\tIII", "", "Dm\tii", "", "Em", "", "", "G7\tV", "", "Am", "", "" });
    keys.chordToneKeys[0] = true; // C: bottom mark
    keys.selectedKeys[2] = true;  // D: top mark
    keys.selectedKeys[6] = true;  // F#: top mark
    keys.chordToneKeys[8] = true; // G#: bottom mark
    panel.view.getKeyboardState().noteOn (1, 40, 1.0f); // E down

    GuiTest::OnDesktop window (panel.view);
    ASSERT_TRUE (window.isShowing());
    GuiTest::Mouse (keys).move (panel.whiteKey (7, 120)); // G under the mouse
    // Confirms that the simulated move reached G (36 + 7) before the picture is taken, so a wrong
    // hover colour points at the painting and not at the mouse.
    ASSERT_EQ (keys.getNoteUnderMouse (0), 43);
    ASSERT_TRUE (GuiTest::pumpPollPeriod());

    const auto image = GuiTest::render (panel.view);
    GuiTest::savePng (image);

    const juce::Colour body (0xfff2f2f2), hover (0xffcccccc), face (0xff2e272e);
    const auto text = keys.findColour (custom::MidiKeyboardComponent::textLabelColourId);

    // White keys: plain F body, hovered G, E down in the track colour.
    EXPECT_GT (GuiTest::shareNear (image, { 203, 78, 6, 40 }, body), 0.99f);
    EXPECT_TRUE (GuiTest::pixelNear (image, 272, 100, hover));
    EXPECT_TRUE (GuiTest::pixelNear (image, 138, 100, track));
    // The 2.5 px gap on the right of each key shows what lies behind (nothing).
    EXPECT_EQ (image.getPixelAt (266, 100).getAlpha(), 0);

    // C's bottom mark covers its lowest 8 px only; D's top mark its top 8 px.
    EXPECT_GT (GuiTest::shareNear (image, { 10, 121, 40, 6 }, track), 0.99f);
    EXPECT_TRUE (GuiTest::pixelNear (image, 10, 118, body));
    // The area sits between C# and D#, where the top of D is not hidden by a black key.
    EXPECT_GT (GuiTest::shareNear (image, { 92, 1, 18, 6 }, track), 0.99f);
    EXPECT_TRUE (GuiTest::pixelNear (image, 100, 10, body));

    // Black keys: D# face; F#'s top mark 4 px; G#'s bottom mark the face's lowest 8 px.
    const auto dSharp = panel.blackKeyArea (3);
    EXPECT_TRUE (GuiTest::pixelNear (image, dSharp.getX() + 6, 20, face));
    const auto fSharp = panel.blackKeyArea (6);
    EXPECT_TRUE (GuiTest::pixelNear (image, fSharp.getCentreX(), 2, track));
    EXPECT_TRUE (GuiTest::pixelNear (image, fSharp.getCentreX(), 8, face));
    const auto gSharp = panel.blackKeyArea (8);
    // 0.578 x 128 - 1.8 is about 72.2, so faceBottom is 72. The mark then covers about y 64 to 72:
    // y 68 must be coloured and y 61 must be plain face.
    const int faceBottom = (int) (keys.getBlackNoteLength() - 1.8f);
    EXPECT_TRUE (GuiTest::pixelNear (image, gSharp.getCentreX(), faceBottom - 4, track));
    EXPECT_TRUE (GuiTest::pixelNear (image, gSharp.getCentreX(), faceBottom - 11, face));

    // Labels: two lines on C (upper band 82..94, main band 95..111), one on A, none on B.
    const auto band = [&] (int pc, int top, int bottom) {
        const auto r = keys.getRectangleForKey (36 + pc).getSmallestIntegerContainer();
        return juce::Rectangle<int> (r.getX() + 2, top, r.getWidth() - 6, bottom - top);
    };
    EXPECT_TRUE (hasInk (image, band (0, 80, 94), text));
    EXPECT_TRUE (hasInk (image, band (0, 96, 111), text));
    EXPECT_FALSE (hasInk (image, band (9, 78, 94), text));
    EXPECT_TRUE (hasInk (image, band (9, 96, 111), text));
    // B has an empty label. No ink here shows that the positive checks do not merely pick up the
    // key body.
    EXPECT_FALSE (hasInk (image, band (11, 78, 120), text));
}

TEST (KeyboardView, MelodyPanelShowsPatternIconsUpAndDown)
{
    Panel panel ("MELODY LOCK");
    auto& keys = panel.keys();
    // Indexed by pitch class: on the black keys the entries are pattern names, which are drawn as
    // icons where one exists.
    keys.keyLabels = juce::StringArray ({ "C", "Zigzag Up", "D", "Linear Down", "E", "F", "Note Repeat", "G", "Off", "A", "Zigzag Up", "B" });
    // Note 46 is 36 + 10. A held key is filled with the track colour, so its icon is expected over
    // that colour.
    panel.view.getKeyboardState().noteOn (2, 46, 1.0f); // A# down

    const auto image = GuiTest::render (panel.view);
    GuiTest::savePng (image);

    const juce::Colour face (0xff2e272e);

    // The icon drawn at (key x + 4, key y + 38) over the face is the key-up
    // icon on an up key and the key-down icon on a down key.
    const auto expectIcon = [&] (int pc, juce::Colour under, EmbeddedResources::Data data) {
        SCOPED_TRACE (pc);
        const auto icon = juce::ImageCache::getFromMemory (data.data, data.size);
        // An ASSERT inside a lambda leaves the lambda only, so the remaining icons are still
        // checked.
        ASSERT_TRUE (icon.isValid());
        const auto key = keys.getRectangleForKey (36 + pc);
        const juce::Rectangle<int> area (juce::roundToInt (key.getX()) + 4, 38, icon.getWidth(), icon.getHeight());

        juce::Image expected (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
        {
            // The inner scope ends the Graphics object before the image is compared, because some
            // JUCE renderers complete their drawing only then.
            juce::Graphics g (expected);
            g.fillAll (under);
            g.drawImageAt (icon, 0, 0);
        }
        const auto rendered = image.getClippedImage (area).createCopy();
        // No pixel may differ from the composed reference by more than the tolerance of 8. A plain
        // face could match if the icon itself were invisible, which the share check after it rules
        // out.
        EXPECT_EQ (GuiTest::difference (rendered, expected, expected.getBounds(), 8).inside, 0);
        EXPECT_LT (GuiTest::shareNear (image, area, under, 8), 0.95f); // not a flat face
    };
    expectIcon (1, face, EmbeddedResources::arpIconKeyUpPng ("Zigzag Up"));
    expectIcon (3, face, EmbeddedResources::arpIconKeyUpPng ("Linear Down"));
    expectIcon (10, track, EmbeddedResources::arpIconKeyDownPng ("Zigzag Up"));

    // "Note Repeat" and "Off" have no icon: text in 0xffcccccc.
    for (const int pc : { 6, 8 })
    {
        SCOPED_TRACE (pc);
        const auto key = panel.blackKeyArea (pc);
        EXPECT_TRUE (hasInk (image, { key.getX() + 2, 36, key.getWidth() - 4, 20 }, juce::Colour (0xffcccccc)));
    }
}
