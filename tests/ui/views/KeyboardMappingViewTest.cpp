/*
 * Drives a KeyboardMappingView with simulated mouse input and checks the tooltip text, the fixed
 * key geometry and the forwarding of key events to its listeners. The tests reach the inner
 * keyboard through panel.keyboardView, aim at a key with keyCentre and send clicks or moves to
 * that keyboard, while listeners are added on the outer panel. Recorder objects write into one
 * shared log, so the order of the entries shows the order of the calls. The last case measures
 * paint time and prints it without a limit.
 */
#include "tests/support/GuiTestSupport.h"
#include "ui/views/KeyboardMappingView.h"

#include <gtest/gtest.h>

namespace
{
// Appends one line per callback to a log it holds by reference, so the log must outlive the
// recorder. Several recorders can share a log and are told apart by the name prefix, which carries
// its own trailing space.
struct Recorder : KeyboardMappingView::Listener
{
    Recorder (juce::StringArray& l, const juce::String& n) : log (l), name (n) {}

    void mappingKeyPressed (KeyboardMappingView*, int pc) override { log.add (name + "pressed " + juce::String (pc)); }
    void mappingKeyReleased (KeyboardMappingView*, int pc) override { log.add (name + "released " + juce::String (pc)); }
    // The flag is dropped; a stray request would still add an entry and break the exact log
    // comparisons below.
    void chordEditorVisibilityRequested (KeyboardMappingView*, bool) override { log.add (name + "editor"); }
    void mappingKeyRightClicked (KeyboardMappingView*, int pc, bool upper) override
    {
        log.add (name + "right " + juce::String (pc) + (upper ? " upper" : " lower"));
    }

    juce::StringArray& log;
    juce::String name;
};

// Pitch class 0 is note 36, so F (5) is note 41. The centre supplies x alone; y is replaced
// because it decides whether a point lies on a black key or below it.
juce::Point<int> keyCentre (KeyboardView& keys, int pc, float y)
{
    return keys.getRectangleForKey (36 + pc).getCentre().withY (y).toInt();
}
} // namespace

TEST (KeyboardMappingView, HelpTextsFollowTheTitle)
{
    const juce::String chordWhite ("Left click on a white piano key to play assigned chord.  Right click on a Roman numeral to change the chord root of that key.  Right click on the chord definition to change the chord type of that key.");
    const juce::String chordBlack ("Left click on a black piano key to shift either the Chord Groups parameter, or the Key/Scale of the song.  Within preferences you can choose between the two functions.  Right click on a black piano key to change the value of the shifter.       ");
    const juce::String melodyWhite ("Left click on a white piano key to play the assigned tone.  Piano keys with a colored bottom edge represent chord tones.  Right click on a white key to display Note Repeat functions in the Arpeggiator below.");
    const juce::String melodyBlack ("Left click on a black piano key to play an Arpeggio of the current Chord Generator selection.  Right click on a black piano key to make its parameters actively displayed in the Arp effects chain below. ");
    // The tooltips are compared exactly, so the trailing blanks belong to the expected text. These
    // two checks stop the test early if the literals lose them.
    ASSERT_TRUE (chordBlack.endsWith (".       "));
    ASSERT_TRUE (melodyBlack.endsWith (". "));

    struct Case { const char* title; bool chord; };
    // "CHORD" anywhere in the title gives the chord texts, and case matters: "SECOND CHORD PANEL"
    // counts, "Chord" gets the melody texts.
    const Case cases[] = { { "CHORD", true }, { "MELODY LOCK", false }, { "SECOND CHORD PANEL", true }, { "Chord", false }, { "", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        KeyboardMappingView panel (c.title);
        panel.setSize (467, 128);
        GuiTest::OnDesktop window (panel);
        ASSERT_TRUE (window.isShowing());
        auto& keys = *panel.keyboardView;
        GuiTest::Mouse mouse (keys);

        // At a height of 128 the black keys end near y 74, so y 20 hits D# and y 110 hits the
        // white key E.
        mouse.move (keyCentre (keys, 3, 20.0f));
        EXPECT_EQ (keys.getTooltip(), c.chord ? chordBlack : melodyBlack);
        mouse.move (keyCentre (keys, 4, 110.0f));
        EXPECT_EQ (keys.getTooltip(), c.chord ? chordWhite : melodyWhite);
    }
}

TEST (KeyboardMappingView, KeepsKeyWidth67OnEveryResize)
{
    KeyboardMappingView panel ("CHORD");
    auto& keys = *panel.keyboardView;
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 926, 337));
    EXPECT_EQ (keys.getBounds(), panel.getLocalBounds());
    EXPECT_EQ (keys.findColour (custom::MidiKeyboardComponent::blackNoteColourId), juce::Colour (0xff111111));

    // The last size, 926 x 20, is also the one the move check after the loop expects to find.
    for (const auto size : { juce::Point<int> (926, 337), juce::Point<int> (467, 128), juce::Point<int> (300, 50), juce::Point<int> (926, 20) })
    {
        SCOPED_TRACE (size.toString());
        panel.setSize (size.x, size.y);
        EXPECT_EQ (keys.getBounds(), panel.getLocalBounds());
        EXPECT_EQ (keys.getKeyWidth(), 67.0f);
        // Black key length follows the height, 0.578 x 128 = 73.98, while the widths stay fixed:
        // 52.26 is 0.78 of the white key's 67.
        EXPECT_NEAR (keys.getBlackNoteLength(), 0.578f * (float) size.y, 1.0e-3f);
        EXPECT_FLOAT_EQ (keys.getRectangleForKey (37).getWidth(), 52.26f);
        EXPECT_FLOAT_EQ (keys.getRectangleForKey (36).getX(), 0.0f);
    }

    // Moving keeps the size.
    panel.setTopLeftPosition (14, 96);
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (14, 96, 926, 20));
}

TEST (KeyboardMappingView, PassesKeyEventsToItsListenersLastAddedFirst)
{
    KeyboardMappingView panel ("CHORD");
    panel.setSize (467, 128);
    GuiTest::OnDesktop window (panel);
    ASSERT_TRUE (window.isShowing());
    auto& keys = *panel.keyboardView;
    GuiTest::Mouse mouse (keys);

    juce::StringArray log;
    Recorder a (log, "a "), b (log, "b "), never (log, "never ");
    panel.addListener (&a);
    panel.addListener (&b);
    panel.removeListener (&never); // never added: changes nothing

    mouse.click (keyCentre (keys, 5, 110.0f));
    mouse.click (keyCentre (keys, 5, 80.0f), GuiTest::Mouse::right());
    mouse.click (keyCentre (keys, 11, 100.0f), GuiTest::Mouse::right());
    // A left click gives a press and a release, a right click a single entry. On a white key y 80
    // counts as upper and y 100 as lower.
    EXPECT_EQ (log, juce::StringArray ({ "b pressed 5", "a pressed 5", "b released 5", "a released 5",
                                         "b right 5 upper", "a right 5 upper", "b right 11 lower", "a right 11 lower" }));

    // A listener added twice is removed one occurrence at a time.
    log.clear();
    panel.removeListener (&b);
    panel.addListener (&a);
    panel.removeListener (&a);
    mouse.click (keyCentre (keys, 0, 110.0f));
    // One press and one release show that a is still registered once. Had the second add been
    // ignored, the removal would have left no listener; had both entries stayed, each line would
    // appear twice.
    EXPECT_EQ (log, juce::StringArray ({ "a pressed 0", "a released 0" }));
    panel.removeListener (&a);

    log.clear();
    mouse.click (keyCentre (keys, 0, 110.0f));
    EXPECT_TRUE (log.isEmpty());
}

TEST (KeyboardMappingView, PaintCostFigure)
{
    KeyboardMappingView panel ("CHORD");
    auto& keys = *panel.keyboardView;
    keys.keyLabels = juce::StringArray ({ "Cmaj7\tI", "", "Dm7\tii", "", "Em7\tiii", "Fmaj7\tIV", "", "G7\tV", "", "Am7\tvi", "", "Bm7b5\tvii" });
    // Marks C as a chord tone and E as selected; with G (note 43) held, the timed paint covers
    // labels, marks and a pressed key.
    keys.chordToneKeys[0] = keys.selectedKeys[4] = true;
    panel.getKeyboardState().noteOn (1, 43, 1.0f);

    juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    constexpr int rounds = 50;
    const auto start = juce::Time::getHighResolutionTicks();
    for (int i = 0; i < rounds; ++i)
    {
        juce::Graphics g (image);
        panel.paintEntireComponent (g, false);
    }
    // The mean over 50 rounds in milliseconds, including the creation of a Graphics object in each
    // round.
    const auto ms = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start) * 1000.0 / rounds;
    std::cout << "[ figure ] full KeyboardMappingView 926 x 337 paint: " << ms << " ms" << std::endl;
    SUCCEED();
}
