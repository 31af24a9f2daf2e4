/*
 * Tries the GUI test helpers on subjects whose outcome is known: a component painted in fixed
 * colours for the image probes, a small tree for the text dump, one that logs its mouse callbacks
 * as strings, and an alert window for the modal driver. The mouse is driven without a window and
 * then through a real one, where the display also reports the pointer's own moves. The windowed
 * tests need a display and let its events arrive before they compare the log.
 */
#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Red left half, blue right half, a green 10 x 10 square at (30, 5).
struct Swatch : juce::Component
{
    // Switched off for a second render that differs from the first in exactly 100 pixels.
    bool withSquare = true;

    void paint (juce::Graphics& g) override
    {
        g.setColour (juce::Colour (0xffff0000));
        g.fillRect (0, 0, getWidth() / 2, getHeight());
        g.setColour (juce::Colour (0xff0000ff));
        g.fillRect (getWidth() / 2, 0, getWidth() - getWidth() / 2, getHeight());
        if (withSquare)
        {
            g.setColour (juce::Colour (0xff00ff00));
            g.fillRect (30, 5, 10, 10);
        }
    }
};

// Records the mouse callbacks it gets, with click counts and modifiers.
struct Recorder : juce::Component
{
    juce::StringArray events;

    // Adds one string per callback, with the position relative to the recorder: "down 20,30 right
    // n1" is a right press at (20, 30) with a click count of 1. Whole gestures can then be
    // compared as one joined text.
    void log (const juce::String& what, const juce::MouseEvent& e)
    {
        events.add (what + " " + juce::String (e.x) + "," + juce::String (e.y) + (e.mods.isShiftDown() ? " shift" : "")
                    + (e.mods.isRightButtonDown() ? " right" : "") + " n" + juce::String (e.getNumberOfClicks()));
    }

    void mouseEnter (const juce::MouseEvent& e) override { log ("enter", e); }
    void mouseExit (const juce::MouseEvent& e) override { log ("exit", e); }
    void mouseDown (const juce::MouseEvent& e) override { log ("down", e); }
    void mouseDrag (const juce::MouseEvent& e) override { log ("drag", e); }
    void mouseUp (const juce::MouseEvent& e) override { log ("up", e); }
    void mouseDoubleClick (const juce::MouseEvent& e) override { log ("double", e); }
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& w) override
    {
        log ("wheel " + juce::String (w.deltaY, 2), e);
    }

    // Compares prefixes and keeps the order. "down" does not pick up "double", as the two differ
    // from the third letter on.
    juce::StringArray only (const juce::String& prefix) const
    {
        juce::StringArray result;
        for (auto& e : events)
            if (e.startsWith (prefix))
                result.add (e);
        return result;
    }
};
} // namespace

TEST (GuiTestSupport, ProbesRenderAndArtefact)
{
    Swatch swatch;
    swatch.setSize (60, 20);
    const auto image = GuiTest::render (swatch);
    ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 60, 20));

    EXPECT_TRUE (GuiTest::pixelNear (image, 2, 2, juce::Colour (0xffff0000)));
    EXPECT_TRUE (GuiTest::pixelNear (image, 35, 10, juce::Colour (0xff00ff00)));
    // The pixel is ffff0000, so red is off by 15 (255 against 240), more than the default
    // tolerance allows. The message must name the colour found.
    const auto miss = GuiTest::pixelNear (image, 2, 2, juce::Colour (0xfff00000));
    EXPECT_FALSE (miss);
    EXPECT_NE (std::string (miss.message()).find ("ffff0000"), std::string::npos) << miss.message();
    EXPECT_FALSE (GuiTest::pixelNear (image, 60, 0, juce::Colours::red)); // outside, not a crash

    EXPECT_FLOAT_EQ (GuiTest::shareNear (image, { 0, 0, 30, 20 }, juce::Colour (0xffff0000)), 1.0f);
    EXPECT_FLOAT_EQ (GuiTest::shareNear (image, { 30, 0, 30, 20 }, juce::Colour (0xff00ff00)), 100.0f / 600.0f);
    // An area wholly outside the image has no pixels to count: the share is 0, not a division by
    // zero.
    EXPECT_FLOAT_EQ (GuiTest::shareNear (image, { 100, 100, 5, 5 }, juce::Colours::red), 0.0f);

    swatch.withSquare = false;
    const auto without = GuiTest::render (swatch);
    // Changed pixels are counted apart, in and out of the given area: the square falls inside its
    // own area, and outside one of 5 x 5 at the corner.
    const auto inside = GuiTest::difference (image, without, { 30, 5, 10, 10 });
    EXPECT_EQ (inside.inside, 100);
    EXPECT_EQ (inside.outside, 0);
    EXPECT_EQ (inside.bounds, juce::Rectangle<int> (30, 5, 10, 10));
    EXPECT_EQ (GuiTest::difference (image, without, { 0, 0, 5, 5 }).outside, 100);

    const auto file = GuiTest::savePng (image, "swatch");
    EXPECT_EQ (file.getFileName(), "GuiTestSupport.ProbesRenderAndArtefact-swatch.png");
    EXPECT_EQ (file.getParentDirectory(), GuiTest::artefactFolder());
    // Reading the file back shows that the pixels were saved without loss. The decoder may choose
    // another format, hence the conversion, and with an empty area any difference counts as
    // outside.
    const auto decoded = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (decoded.isValid());
    EXPECT_EQ (GuiTest::difference (image, decoded.convertedToFormat (juce::Image::ARGB), {}).outside, 0);
}

TEST (GuiTestSupport, DumpTreeShowsIdsClassesStateTextAndTooltips)
{
    juce::Component root;
    root.setComponentID ("root");
    root.setSize (200, 100);
    root.setVisible (true);
    juce::TextButton button ("Export");
    button.setComponentID ("export");
    button.setTooltip ("Drag the MIDI out");
    button.setBounds (10, 20, 48, 24);
    button.setEnabled (false);
    juce::Label label ("l", "Pattern A");
    label.setVisible (false);
    root.addAndMakeVisible (button);
    root.addChildComponent (label);

    // One line per component, children indented by two spaces. The end is trimmed because a last
    // line break would count as a fourth, empty line.
    const auto lines = juce::StringArray::fromLines (GuiTest::dumpTree (root).trimEnd());
    ASSERT_EQ (lines.size(), 3) << GuiTest::dumpTree (root);
    EXPECT_EQ (lines[0], "[root] juce::Component (0, 0, 200, 100)");
    EXPECT_EQ (lines[1], "  [export] juce::TextButton (10, 20, 48, 24) disabled text=\"Export\" tooltip=\"Drag the MIDI out\"");
    EXPECT_EQ (lines[2], "  [] juce::Label (0, 0, 0, 0) hidden text=\"Pattern A\"");
    EXPECT_EQ (GuiTest::findById (root, "export"), &button);
    EXPECT_EQ (GuiTest::findById (root, "none"), nullptr);
}

TEST (GuiTestSupport, MouseWithoutWindowReachesTheChildUnderIt)
{
    juce::Component root;
    root.setSize (100, 100);
    Recorder child;
    // The child starts at (50, 50), so the point (60, 60) in the root reaches it as 10,10.
    child.setBounds (50, 50, 40, 40);
    root.addAndMakeVisible (child);
    juce::TextButton button ("b");
    button.setBounds (0, 0, 40, 40);
    root.addAndMakeVisible (button);
    int clicks = 0;
    button.onClick = [&] { ++clicks; };

    GuiTest::Mouse mouse (root);
    mouse.click (button);
    EXPECT_EQ (clicks, 1);

    mouse.down ({ 60, 60 }, GuiTest::Mouse::left().withFlags (juce::ModifierKeys::shiftModifier))
        .drag ({ 70, 75 })
        .up ({ 70, 75 });
    mouse.wheel ({ 55, 55 }, 0.5f);
    mouse.doubleClick ({ 55, 55 });
    mouse.exit();

    // The log opens with an enter though no move was asked for, and the double click comes after
    // the second up. The exit at 70,70 is (120, 120) in the root, beyond its 100 x 100.
    EXPECT_EQ (child.events.joinIntoString ("|"),
               "enter 10,10 n1|down 10,10 shift n1|drag 20,25 shift n1|up 20,25 shift n1|wheel 0.50 5,5 n0"
               "|down 5,5 n1|up 5,5 n1|down 5,5 n2|up 5,5 n2|double 5,5 n2|exit 70,70 n2");
}

TEST (GuiTestSupport, MouseInWindowGoesThroughThePeer)
{
    Recorder recorder;
    recorder.setSize (120, 80);
    GuiTest::OnDesktop window (recorder);
    ASSERT_TRUE (window.isShowing()) << "needs a display (scripts/with-display.sh)";

    GuiTest::Mouse mouse (recorder);
    mouse.move ({ 10, 10 });
    EXPECT_TRUE (recorder.isMouseOver());
    mouse.click ({ 20, 30 }, GuiTest::Mouse::right());
    mouse.doubleClick ({ 40, 40 });
    mouse.down ({ 50, 50 }).drag ({ 60, 65 }).up ({ 60, 65 });
    mouse.wheel ({ 60, 65 }, -0.25f);
    // X's own motion events for the moved pointer give no extra callbacks:
    // the exit waits for X's report of its move, which comes after theirs.
    mouse.exit();
    EXPECT_FALSE (recorder.isMouseOver());

    // The pointer stays over the recorder until the exit, so one enter and one exit are due; more
    // would mean that reports of the pointer's own moves got through.
    EXPECT_EQ (recorder.only ("enter").size(), 1) << recorder.events.joinIntoString ("|");
    EXPECT_EQ (recorder.only ("down").joinIntoString ("|"), "down 20,30 right n1|down 40,40 n1|down 40,40 n2|down 50,50 n1");
    EXPECT_EQ (recorder.only ("double").joinIntoString ("|"), "double 40,40 n2");
    EXPECT_EQ (recorder.only ("drag").joinIntoString ("|"), "drag 60,65 n1");
    EXPECT_EQ (recorder.only ("wheel").joinIntoString ("|"), "wheel -0.25 60,65 n0");
    EXPECT_EQ (recorder.only ("exit").size(), 1);
}

// The pointer is really moved for each event: X reports those moves back, and
// with the button held a late report would drag back to where it was. Each
// check follows a round trip that handles whatever X sent before it.
TEST (GuiTestSupport, DragsInWindowAreNotRepeatedByThePointersOwnMoves)
{
    Recorder recorder;
    recorder.setSize (120, 80);
    GuiTest::OnDesktop window (recorder);
    ASSERT_TRUE (window.isShowing()) << "needs a display (scripts/with-display.sh)";

    // A failed assertion leaves the lambda alone: the failure is recorded and the test goes on.
    const auto handleWindowEvents = [] { ASSERT_TRUE (GuiTest::pumpWindowSystem()); };
    GuiTest::Mouse mouse (recorder);
    mouse.move ({ 5, 5 }).down ({ 10, 10 }).drag ({ 30, 20 }).drag ({ 50, 30 });
    // Pumped with the button still down, when a late report would show up as a third drag.
    handleWindowEvents();
    EXPECT_EQ (recorder.only ("drag").joinIntoString ("|"), "drag 30,20 n1|drag 50,30 n1");
    mouse.up ({ 50, 30 });
    mouse.down ({ 70, 40 }).drag ({ 90, 50 });
    handleWindowEvents();
    mouse.up ({ 90, 50 });
    handleWindowEvents();
    mouse.move ({ 100, 60 }); // its report comes after every earlier one

    EXPECT_EQ (recorder.only ("down").joinIntoString ("|"), "down 10,10 n1|down 70,40 n1");
    EXPECT_EQ (recorder.only ("drag").joinIntoString ("|"), "drag 30,20 n1|drag 50,30 n1|drag 90,50 n1")
        << recorder.events.joinIntoString ("|");
    EXPECT_EQ (recorder.only ("up").joinIntoString ("|"), "up 50,30 n1|up 90,50 n1");
}

TEST (GuiTestSupport, ModalDriverAnswersTheNextAlertWindow)
{
    GuiTest::ModalDriver driver;
    // The answer is laid down before the alert exists and is given while the message loop runs
    // below.
    driver.setText ("name", "My preset").press ("Save");

    // -1 stands for no answer yet: the buttons give 1 and 0, so the wait for a result of at least
    // 0 ends with either.
    int result = -1;
    juce::String typed;
    // Not deleted here: the last argument of enterModalState has the alert deleted once it is
    // dismissed, after the callback has read its text field.
    auto* alert = new juce::AlertWindow ("Save preset", "Name the preset", juce::MessageBoxIconType::NoIcon);
    alert->addTextEditor ("name", "Untitled");
    alert->addButton ("Save", 1);
    alert->addButton ("Cancel", 0);
    alert->enterModalState (true, juce::ModalCallbackFunction::create ([&, alert] (int r) {
                                result = r;
                                typed = alert->getTextEditorContents ("name");
                            }),
                            true);

    ASSERT_TRUE (driver.waitUntilAnswered());
    // The driver's answer and the alert's callback are separate steps. The callback comes through
    // the message loop and writes to locals of this test, so it has to run before they go.
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return result >= 0; }, 3000));
    EXPECT_EQ (result, 1);
    EXPECT_EQ (typed, "My preset");
    EXPECT_EQ (driver.title, "Save preset");
    EXPECT_EQ (driver.message, "Name the preset");
    EXPECT_EQ (driver.buttons.joinIntoString (","), "Save,Cancel");
    // The driver noted this text before it typed, so it differs from what the callback read.
    EXPECT_EQ (driver.fieldsBeforeAnswer["name"], "Untitled");
}
