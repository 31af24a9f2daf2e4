/*
 * Checks the grid menus for key, scale and chord progression, both opened in a call-out from a
 * combo box in a real window and as bare components whose cell bounds, texts and painted pixels
 * are compared with fixed numbers. The windowed tests press the box, find the grid inside the
 * call-out and click or read its cells. They share the desktop's list of windows, so a call-out
 * has to be gone before the next press, or the search could find the old one.
 */
#include "core/QuorvaneAudioProcessor.h"
#include "tests/support/GuiTestSupport.h"
#include "ui/CustomMenus/ChordProgressionSelectionMenu.h"
#include "ui/CustomMenus/ComboBox.h"
#include "ui/CustomMenus/KeySelectionMenu.h"
#include "ui/CustomMenus/ScaleSelectionMenu.h"
#include "ui/CustomMenus/SelectionComponent.h"
#include "ui/lookandfeel/LookAndFeelGlobal.h"

#include <gtest/gtest.h>

namespace
{
// The id must name a parameter of the state: the lookup gives null for an unknown one and is
// dereferenced at once. The value is in the parameter's own range, not 0 to 1.
float valueOf (QuorvaneAudioProcessor& p, const juce::String& id)
{
    return p.getModel().state.getRawParameterValue (id)->load();
}

juce::String textOf (QuorvaneAudioProcessor& p, const juce::String& id, int v)
{
    auto* parameter = p.getModel().state.getParameter (id);
    return parameter->getText (parameter->convertTo0to1 ((float) v), 1024);
}

// Gives the call-out nearest the front, or null, by going through the desktop's components from
// the last, which is the frontmost.
juce::CallOutBox* openCallOut()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* box = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
            return box;
    return nullptr;
}

template <typename Grid>
Grid* findGrid (juce::Component& root)
{
    if (auto* grid = dynamic_cast<Grid*> (&root))
        return grid;
    for (auto* child : root.getChildren())
        if (auto* grid = findGrid<Grid> (*child))
            return grid;
    return nullptr;
}

template <typename Grid>
CustomMenus::SelectionComponent* cellWithValue (Grid& grid, int value)
{
    for (auto* cell : grid.getCells())
        if (cell->getValue() == value)
            return cell;
    return nullptr;
}

/** A grid box in a window, as the main view's top row holds them. */
template <typename Grid>
struct BoxOnDesktop
{
    // The factory keeps a reference to the processor, which must therefore outlive the box.
    explicit BoxOnDesktop (QuorvaneAudioProcessor& p)
        : box ([&p] { return std::make_unique<Grid> (p); })
    {
        holder.setLookAndFeel (&lookAndFeel);
        holder.setSize (200, 60);
        box.setBounds (20, 20, 120, 24);
        holder.addAndMakeVisible (box);
        window = std::make_unique<GuiTest::OnDesktop> (holder);
    }

    ~BoxOnDesktop()
    {
        // A test that stopped at a failed assertion may leave its call-out open. Leaving the modal
        // state takes effect through a message, so the loop runs until the call-out is gone, and
        // then the window goes.
        if (auto* c = openCallOut())
            c->exitModalState (0);
        GuiTest::pumpUntil ([] { return openCallOut() == nullptr; }, 1000);
        window.reset();
        holder.setLookAndFeel (nullptr);
    }

    // Clicks the middle of the 120 x 24 box and waits until the call-out is showing, since its
    // cells are clicked next. Null means that no call-out came within 2 s or that it held no such
    // grid. Do not use the grid once the call-out has closed.
    Grid* press (juce::ModifierKeys buttons = GuiTest::Mouse::left())
    {
        GuiTest::Mouse (box).down ({ 60, 12 }, buttons).up ({ 60, 12 });
        if (! GuiTest::pumpUntil ([] { return openCallOut() != nullptr && openCallOut()->isShowing(); }, 2000))
            return nullptr;
        return findGrid<Grid> (*openCallOut());
    }

    // Declared first, so destroyed last, after the components that draw with it.
    LookAndFeelGlobal lookAndFeel;
    juce::Component holder;
    CustomMenus::ComboBox box;
    std::unique_ptr<GuiTest::OnDesktop> window;
};

struct GridMenus : ::testing::Test
{
    QuorvaneAudioProcessor processor;
};
} // namespace

TEST_F (GridMenus, ClickingACellSetsTheParameterAndCloses)
{
    BoxOnDesktop<CustomMenus::KeySelectionMenu> top (processor);

    // D# (spelt as the key parameter spells it in the current scale), the
    // current value again, then C.
    for (const int value : { 3, 3, 0 })
    {
        // The second 3 leaves the parameter as it is, yet must close the grid too. Each pass
        // presses again, as the click before closed the grid.
        SCOPED_TRACE (value);
        auto* grid = top.press();
        ASSERT_NE (grid, nullptr);
        auto* cell = cellWithValue (*grid, value);
        ASSERT_NE (cell, nullptr);
        EXPECT_EQ (cell->getText(), textOf (processor, "key0", value));

        GuiTest::Mouse (*cell).click ({ 10, 10 });
        EXPECT_EQ (valueOf (processor, "key0"), (float) value);
        EXPECT_TRUE (GuiTest::pumpUntil ([] { return openCallOut() == nullptr; }, 1000));
    }
}

TEST_F (GridMenus, AnyButtonOpensTheGridAndNoListEver)
{
    BoxOnDesktop<CustomMenus::ScaleSelectionMenu> top (processor);
    // With two items the box would have a list to show, so its absence below means something.
    top.box.addItem ("Major", 1);
    top.box.addItem ("Minor", 2);

    // Counting windows catches a list of whatever class: one more while the grid is open, the same
    // number again at the end.
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    auto* grid = top.press (GuiTest::Mouse::right());
    ASSERT_NE (grid, nullptr);
    EXPECT_EQ (grid->getCells().size(), 35);
    EXPECT_FALSE (top.box.isPopupActive());
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windowsBefore + 1); // the call-out, no list

    // The call-out points at the box and is a window of its own.
    auto* callOut = openCallOut();
    EXPECT_TRUE (callOut->isOnDesktop());
    EXPECT_EQ (callOut->getParentComponent(), nullptr);

    // Pressing the box again closes the grid; the click opens no new one.
    // The framework ignores clicks in a call-out's first 200 ms, by its
    // clock: the loop runs until then, as it would under a user's hand.
    GuiTest::pumpFor (250);
    GuiTest::Mouse (top.box).click ({ 60, 12 });
    EXPECT_TRUE (GuiTest::pumpUntil ([] { return openCallOut() == nullptr; }, 1000));
    ASSERT_TRUE (GuiTest::pumpQueuedMessages()); // what the click posted besides
    EXPECT_EQ (openCallOut(), nullptr);

    top.box.showPopup();
    ASSERT_TRUE (GuiTest::pumpQueuedMessages());
    EXPECT_FALSE (top.box.isPopupActive());
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windowsBefore);
}

TEST_F (GridMenus, KeyGridIsOnePianoOctave)
{
    CustomMenus::KeySelectionMenu grid (processor);
    EXPECT_EQ (grid.getBounds(), juce::Rectangle<int> (0, 0, 277, 66));

    // Indexed by value from C: the white keys lie at y 31, 38 px apart for a width of 36, the
    // black ones at y 7. No black key lies between values 4 and 5, hence the step from x 83 to
    // 121.
    const juce::Point<int> positions[12] = { { 7, 31 }, { 26, 7 }, { 45, 31 }, { 64, 7 }, { 83, 31 }, { 121, 31 },
                                             { 139, 7 }, { 159, 31 }, { 177, 7 }, { 197, 31 }, { 215, 7 }, { 235, 31 } };
    ASSERT_EQ (grid.getCells().size(), 12);
    for (int v = 0; v < 12; ++v)
    {
        SCOPED_TRACE (v);
        const auto* cell = grid.getCells()[v];
        EXPECT_EQ (cell->getValue(), v);
        EXPECT_EQ (cell->getBounds(), juce::Rectangle<int> (36, 24).withPosition (positions[v]));
        EXPECT_EQ (cell->getText(), textOf (processor, "key0", v));
        EXPECT_TRUE (cell->isVisible());
    }
    EXPECT_TRUE (grid.getCells()[3]->getText() == "D#" || grid.getCells()[3]->getText() == "Eb");

    LookAndFeelGlobal lookAndFeel;
    grid.setLookAndFeel (&lookAndFeel);
    const auto image = GuiTest::render (grid);
    GuiTest::savePng (image);
    EXPECT_TRUE (GuiTest::pixelNear (image, 8, 32, juce::Colour (0xff2e272e)));  // a cell in the menu colour
    EXPECT_EQ (image.getPixelAt (3, 3).getAlpha(), 0);                           // the grid paints nothing itself
    // The look is declared after the grid and so destroyed before it: the grid must let go of it
    // first.
    grid.setLookAndFeel (nullptr);
}

TEST_F (GridMenus, ScaleGridHasFiveTitledColumns)
{
    CustomMenus::ScaleSelectionMenu grid (processor);
    EXPECT_EQ (grid.getBounds(), juce::Rectangle<int> (0, 0, 964, 258));

    // Cell v stands in column v / 7 and row v % 7, its left edge 89 px, half its width, from the
    // column's centre. Value 28 is column 4, row 0: x = 856 - 89 = 767, y = 50.
    const int centres[] = { 108, 295, 482, 669, 856 };
    ASSERT_EQ (grid.getCells().size(), 35);
    for (int v = 0; v < 35; ++v)
    {
        SCOPED_TRACE (v);
        const auto* cell = grid.getCells()[v];
        EXPECT_EQ (cell->getBounds(), juce::Rectangle<int> (centres[v / 7] - 89, 50 + 28 * (v % 7), 178, 20));
        EXPECT_EQ (cell->getText(), textOf (processor, "scale0", v));
    }
    EXPECT_EQ (grid.getCells()[28]->getText(), "Arabic");
    EXPECT_EQ (grid.getCells()[28]->getBounds().getTopLeft(), juce::Point<int> (767, 50));

    LookAndFeelGlobal lookAndFeel;
    grid.setLookAndFeel (&lookAndFeel);
    const auto image = GuiTest::render (grid);
    GuiTest::savePng (image);
    // The lines stand halfway between two column centres: (108 + 295) / 2 = 201, rounded down.
    // Colour at y 68 and 245 with nothing at 66 and 246 fixes where they end.
    for (const int x : { 201, 388, 575, 762 })
    {
        EXPECT_TRUE (GuiTest::pixelNear (image, x, 68, juce::Colour (0xff707070))) << x;
        EXPECT_TRUE (GuiTest::pixelNear (image, x, 245, juce::Colour (0xff707070))) << x;
        EXPECT_EQ (image.getPixelAt (x, 66).getAlpha(), 0) << x;
        EXPECT_EQ (image.getPixelAt (x, 246).getAlpha(), 0) << x;
    }
    // More than 2 % of the title area, 58 of its 145 x 20 = 2900 pixels, must be near the text
    // colour. That shows a title above each column without fixing the shape of its letters.
    for (const int centre : centres)
        EXPECT_GT (GuiTest::shareNear (image, { centre - 72, 21, 145, 20 }, juce::Colour (0xffe1e1e1), 40), 0.02f) << centre;
    grid.setLookAndFeel (nullptr);
}

TEST_F (GridMenus, ProgressionGridColumnsOf8And7)
{
    CustomMenus::ChordProgressionSelectionMenu grid (processor);
    EXPECT_EQ (grid.getBounds(), juce::Rectangle<int> (0, 0, 643, 256));

    const int xs[] = { 28, 128, 228, 328, 428, 528 };
    // First value of each column, with 44 as the end of the last: two columns of 8, then four of
    // 7. Value 17 is column 2, row 17 - 16 = 1, so it lies at x 228, y 19 + 28 = 47.
    const int firsts[] = { 0, 8, 16, 23, 30, 37, 44 };
    ASSERT_EQ (grid.getCells().size(), 44);
    for (int column = 0; column < 6; ++column)
        for (int v = firsts[column]; v < firsts[column + 1]; ++v)
        {
            SCOPED_TRACE (v);
            const auto* cell = grid.getCells()[v];
            EXPECT_EQ (cell->getBounds(), juce::Rectangle<int> (xs[column], 19 + 28 * (v - firsts[column]), 90, 20));
            EXPECT_EQ (cell->getText(), textOf (processor, "chordProgression", v));
        }

    LookAndFeelGlobal lookAndFeel;
    grid.setLookAndFeel (&lookAndFeel);
    const auto image = GuiTest::render (grid);
    GuiTest::savePng (image);
    for (const int x : { 122, 222, 322, 422, 522 })
    {
        EXPECT_TRUE (GuiTest::pixelNear (image, x, 30, juce::Colour (0xff707070))) << x;
        EXPECT_TRUE (GuiTest::pixelNear (image, x, 227, juce::Colour (0xff707070))) << x;
        EXPECT_EQ (image.getPixelAt (x, 228).getAlpha(), 0) << x;
    }
    grid.setLookAndFeel (nullptr);
}

TEST_F (GridMenus, AGridOpenedAfterAScaleChangeShowsTheNewTexts)
{
    BoxOnDesktop<CustomMenus::ChordProgressionSelectionMenu> top (processor);

    auto* grid = top.press();
    ASSERT_NE (grid, nullptr);
    // The texts are copied out, since the grid is not to be used after the call-out closes.
    juce::StringArray before;
    for (auto* cell : grid->getCells())
        before.add (cell->getText());
    openCallOut()->dismiss();
    ASSERT_TRUE (GuiTest::pumpUntil ([] { return openCallOut() == nullptr; }, 1000));

    const int scale = processor.getModel().getCurrentScale() == 0 ? 5 : 0; // major <-> minor
    processor.getModel().setParameterValue ((float) scale, juce::Identifier ("scale0"));
    // The wait comes before the next press because a grid opened sooner could still read the old
    // scale.
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return processor.getModel().getCurrentScale() == scale; }, 2000));

    grid = top.press();
    ASSERT_NE (grid, nullptr);
    juce::StringArray after;
    for (auto* cell : grid->getCells())
        after.add (cell->getText());

    EXPECT_NE (before, after);
    // Differing from the old texts is not enough: each one has to be the parameter's text under
    // the new scale.
    for (int v = 0; v < after.size(); ++v)
        EXPECT_EQ (after[v], textOf (processor, "chordProgression", v)) << v;
}
