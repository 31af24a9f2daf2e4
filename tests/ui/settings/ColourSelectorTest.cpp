/*
 * Opens the colour picker from a settings row by simulated clicks and checks its layout, its
 * dismissal and what it writes back. Two plain tests build the selectors directly and compare
 * fixed pixel positions. The rest share a fixture whose open() stores a colour text, builds a row
 * on it and clicks the row's button. A test then reaches the picker through content(), clicks in
 * it and compares the stored text. Dialogs appear and vanish through the message loop, so the
 * steps around them poll with a timeout.
 */
#include "ui/settings/ColourPropertyComponent.h"
#include "ui/settings/EnhancedColourSelector.h"
#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Hidden dialogs are skipped, so a null result means that no dialog of this name is showing, not
// that it has been deleted.
juce::DialogWindow* findColourDialog()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (dialog->getName() == "Color" && dialog->isShowing())
                return dialog;
    return nullptr;
}

// A colour row on a value of its own, and the dialog its click opens.
struct ColourDialog : ::testing::Test
{
    // Declared before the row so that it is destroyed after it; members go in reverse order.
    juce::Value value;
    std::unique_ptr<ColourPropertyComponent> row;

    void open (const juce::String& colourText)
    {
        value = colourText;
        // On a repeated call the new row is built before the assignment destroys the old one.
        row = std::make_unique<ColourPropertyComponent> ("Chord Generator", value);
        row->setBounds (0, 0, 300, 25);
        GuiTest::Mouse (*row).click (row->getButton());
        ASSERT_TRUE (GuiTest::pumpUntil ([] { return findColourDialog() != nullptr; }, 3000));
    }

    // Needs a showing dialog, because the lookup is dereferenced unchecked. Fetch it again after
    // each open(), as the reference belongs to that one dialog.
    EnhancedColourSelector& content()
    {
        return *dynamic_cast<EnhancedColourSelector*> (findColourDialog()->getContentComponent());
    }

    // The button is part of the dialog being dismissed, so don't use references into the dialog
    // after this returns.
    void press (juce::Button& button)
    {
        GuiTest::Mouse (content()).click (button);
        EXPECT_TRUE (GuiTest::pumpUntil ([] { return findColourDialog() == nullptr; }, 3000));
    }

    void TearDown() override
    {
        row.reset(); // closes a dialog left open
        // Waits here so that the next test's lookup can't pick up this test's dialog.
        EXPECT_TRUE (GuiTest::pumpUntil ([] { return findColourDialog() == nullptr; }, 3000));
    }
};
} // namespace

TEST (CustomColourSelector, SwatchesAreSortedByHueAndLaidOutInRowsOfEight)
{
    CustomColourSelector selector;
    selector.setBounds (0, 0, 300, 80);
    // Hue runs from about 1 degree for ffFC3633 to about 346 for ffF42657, which is why reds stand
    // at both ends. toString() gives lower-case hex, hence toLowerCase() in the comparison.
    const juce::StringArray expected { "ffFC3633", "ffD02211", "ffF66C19", "ffE97D0A", "ffF2CD13", "ffFFF816",
                                       "ff98FF33", "ff07AC50", "ff00CCA5", "ff21A8E6", "ff2065D4", "ff6884E6",
                                       "ffBA57EC", "ff9C12B6", "ffFC339B", "ffF42657" };
    ASSERT_EQ (selector.getNumSwatches(), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (selector.getSwatchColour (i).toString(), expected[i].toLowerCase()) << i;

    EXPECT_EQ (selector.getPreviewArea(), juce::Rectangle<int> (4, 4, 292, 8)); // top space min (38, 16)
    // Columns step by 35 (31 wide plus a gap of 4), so index 7 starts at 10 + 7 * 35 = 255. Index
    // 8 wraps to the next row, 18 + 4 = 22 lower.
    EXPECT_EQ (selector.getSwatch (0)->getBounds(), juce::Rectangle<int> (10, 22, 31, 18));
    EXPECT_EQ (selector.getSwatch (7)->getBounds(), juce::Rectangle<int> (255, 22, 31, 18));
    EXPECT_EQ (selector.getSwatch (8)->getBounds(), juce::Rectangle<int> (10, 44, 31, 18));

    // With more height the limit of 38 applies: less 4 above and below, the preview is 30 high.
    selector.setBounds (0, 0, 300, 400);
    EXPECT_EQ (selector.getPreviewArea(), juce::Rectangle<int> (4, 4, 292, 30));

    // Colours set into it are always opaque.
    selector.setCurrentColour (juce::Colour (0x20123456));
    EXPECT_EQ (selector.getCurrentColour(), juce::Colour (0xff123456));
}

TEST (EnhancedColourSelector, ButtonsSitCentredBesideTheGrid)
{
    juce::Value value ("fff73838");
    EnhancedColourSelector selector (value);
    // No setBounds() call comes first: the component takes this size when constructed.
    EXPECT_EQ (selector.getBounds(), juce::Rectangle<int> (0, 0, 400, 80));
    EXPECT_EQ (selector.getSelector().getBounds(), juce::Rectangle<int> (0, 0, 300, 80));
    // The buttons' column spans 300 to 400, so a width of 80 leaves 10 on either side. The second
    // button starts at 10 + 20 + 4 = 34.
    EXPECT_EQ (selector.getOkButton().getBounds(), juce::Rectangle<int> (310, 10, 80, 20));
    EXPECT_EQ (selector.getCancelButton().getBounds(), juce::Rectangle<int> (310, 34, 80, 20));
    EXPECT_EQ (selector.getSelector().getCurrentColour(), juce::Colour (0xfff73838));
}

TEST_F (ColourDialog, FirstSwatchAndOkWriteLowerCaseHex)
{
    open ("fff73838");
    auto* dialog = findColourDialog();
    EXPECT_FALSE (dialog->isResizable());
    EXPECT_TRUE (dialog->isUsingNativeTitleBar());
    EXPECT_EQ (dialog->getBackgroundColour(), juce::Colour (0xffd3d3d3));

    auto& selector = content();
    GuiTest::savePng (GuiTest::render (selector));

    GuiTest::Mouse (selector.getSelector()).click (*selector.getSelector().getSwatch (0));
    EXPECT_EQ (selector.getSelector().getCurrentColour(), juce::Colour (0xfffc3633));
    EXPECT_EQ (value.toString(), "fff73838"); // nothing written before "OK"
    press (selector.getOkButton());
    EXPECT_EQ (value.toString(), "fffc3633");
    // JUCE draws a text button with one colour or the other depending on its toggle state, so both
    // must follow the value.
    EXPECT_EQ (row->getButton().findColour (juce::TextButton::buttonColourId), juce::Colour (0xfffc3633));
    EXPECT_EQ (row->getButton().findColour (juce::TextButton::buttonOnColourId), juce::Colour (0xfffc3633));
}

TEST_F (ColourDialog, OkWithoutAClickWritesWhatItOpenedOn)
{
    struct Case { const char* stored; juce::uint32 preview; const char* written; };
    const Case cases[] = {
        { "fff73838", 0xfff73838, "fff73838" },
        { "xyz", 0xff000000, "ff000000" },          // no hex digit: 0, shown opaque
        { "40112233", 0xff112233, "ff112233" },     // alpha forced to ff
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        open (c.stored);
        auto& selector = content();
        const auto image = GuiTest::render (selector.getSelector());
        const auto preview = selector.getSelector().getPreviewArea();
        // Probes near opposite corners show that the colour fills the strip rather than one end of
        // it.
        EXPECT_TRUE (GuiTest::pixelNear (image, preview.getX() + 2, preview.getY() + 2, juce::Colour (c.preview)));
        EXPECT_TRUE (GuiTest::pixelNear (image, preview.getRight() - 3, preview.getBottom() - 2, juce::Colour (c.preview)));
        press (selector.getOkButton());
        EXPECT_EQ (value.toString(), c.written);
    }
}

TEST_F (ColourDialog, CancelEscapeAndCloseWriteNothing)
{
    enum class How { cancel, escape, close };
    for (const auto how : { How::cancel, How::escape, How::close })
    {
        SCOPED_TRACE ((int) how);
        open ("fff73838");
        auto& selector = content();
        // Picks a different colour first, so a dismissal that wrote the current choice would
        // change the stored text.
        GuiTest::Mouse (selector.getSelector()).click (*selector.getSelector().getSwatch (3));

        auto* dialog = findColourDialog();
        if (how == How::cancel)
            press (selector.getCancelButton());
        else if (how == How::escape)
            dialog->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
        else
            dialog->getPeer()->handleUserClosingWindow();

        // Cancel has already waited inside press(); the other two ways need this wait.
        EXPECT_TRUE (GuiTest::pumpUntil ([] { return findColourDialog() == nullptr; }, 3000));
        EXPECT_EQ (value.toString(), "fff73838");
    }
}

// A dialog left open when its window goes must not write through what went with it.
TEST_F (ColourDialog, ClosesWithTheRowThatOpenedIt)
{
    open ("fff73838");
    // A SafePointer turns null on deletion, a stricter check than findColourDialog(), which also
    // accepts a hidden dialog.
    juce::Component::SafePointer<juce::Component> dialog (findColourDialog());
    row.reset();
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return dialog == nullptr; }, 3000));
    if (auto* left = findColourDialog())
        GuiTest::Mouse (*left->getContentComponent()).click (dynamic_cast<EnhancedColourSelector*> (left->getContentComponent())->getOkButton());
    EXPECT_EQ (value.toString(), "fff73838");
}
