#include "tests/support/GuiTestSupport.h"
#include "tests/support/TestRequirements.h"
#include "tests/ui/EditorFixture.h"
#include "ui/views/BlackKeyboardComponent.h"

#include <gtest/gtest.h>

using editor_test::EditorFixture;

namespace
{
/** Lies over the whole editor: any repaint of the window paints it too, with
    the dirty area as the clip, so it sees what the editor redraws. */
struct PaintCounter : juce::Component
{
    PaintCounter() { setInterceptsMouseClicks (false, false); }

    void paint (juce::Graphics& g) override
    {
        ++paints;
        area = area.isEmpty() ? g.getClipBounds() : area.getUnion (g.getClipBounds());
    }

    void reset()
    {
        paints = 0;
        area = {};
    }

    int paints = 0;
    juce::Rectangle<int> area;
};

/** Counts the changes of the focused component, which repaint the controls
    that lose and take it: the window manager's, not the editor's doing. */
struct FocusChanges : juce::FocusChangeListener
{
    FocusChanges() { juce::Desktop::getInstance().addFocusChangeListener (this); }
    ~FocusChanges() override { juce::Desktop::getInstance().removeFocusChangeListener (this); }
    void globalFocusChanged (juce::Component*) override { ++changes; }
    int changes = 0;
};

struct EditorRepaintTest : ::testing::Test, EditorFixture
{
    void SetUp() override
    {
        editor->addAndMakeVisible (counter);
        counter.setBounds (editor->getLocalBounds());
        window = std::make_unique<GuiTest::OnDesktop> (*editor);
        QUORVANE_REQUIRE (window->isShowing(), "a display");

        // The pointer off the editor, so no hover or tip changes anything.
        juce::Desktop::getInstance().getMainMouseSource().setScreenPosition ({ 1270.0f, 1010.0f });
        // The window manager's focus comes when it gets to it, and a loaded
        // machine lets it come late: the first control that takes the focus
        // (the power button) then repaints. It is waited for before settling.
        ASSERT_TRUE (GuiTest::pumpUntil ([this] { return editor->hasKeyboardFocus (true); }, 20000))
            << "the window manager focuses the new window";
        // The first paints, then what opening still settles (the header's
        // one-shot timer, the controls taking their values from the state):
        // until the parameters have settled once, and the windows' repaint
        // timer run after, with no paint.
        GuiTest::pumpUntil ([this] { return counter.paints > 0; }, 5000);
        for (int tries = 0; tries < 20; ++tries)
        {
            counter.reset();
            ASSERT_TRUE (pumpUntilParametersSettled() && GuiTest::pumpPollPeriod());
            if (counter.paints == 0)
                break;
        }
        counter.reset();
    }

    void TearDown() override
    {
        window.reset();
        editor->removeChildComponent (&counter);
    }

    PaintCounter counter;
    FocusChanges focus;
    std::unique_ptr<GuiTest::OnDesktop> window;
};
} // namespace

// Host stopped, mouse still: ten periods of the slowest polls (the step
// views and keyboards at 50 ms, the export button at 45 ms) redraw nothing.
// A loaded window manager may still move the focus meanwhile, which repaints
// the controls it passes: such a run is not idle and is run again.
TEST_F (EditorRepaintTest, AnIdleEditorRepaintsNothing)
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        counter.reset();
        const auto changes = focus.changes;
        for (int period = 0; period < 10; ++period)
            ASSERT_TRUE (GuiTest::pumpPollPeriod());
        ASSERT_TRUE (GuiTest::pumpQueuedMessages()); // the focus listeners are told asynchronously
        if (focus.changes == changes)
            break;
    }
    EXPECT_EQ (counter.paints, 0) << "repainted " << counter.area.toString();
}

// A played note lights one key of the strip: that key and its neighbours'
// edges are redrawn, not the strip of 46 keys.
TEST_F (EditorRepaintTest, OneLitKeyRepaintsOnlyThatKey)
{
    auto& keyboard = view().getBlackKeyboard();
    const auto key = editor->getLocalArea (&keyboard, keyboard.getRectangleForKey (60).getSmallestIntegerContainer());

    // On a loaded machine the whole window is now and then repainted for a
    // reason outside this test; a repaint the key causes shows every time.
    auto& state = processor.getOutputKeyboardState();
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        counter.reset();
        state.noteOn (1, 60, 1.0f);
        ASSERT_TRUE (GuiTest::pumpUntil ([this] { return counter.paints > 0; }, 1000));
        ASSERT_TRUE (GuiTest::pumpPollPeriod()); // every repaint the key asked for
        if (key.expanded (6).contains (counter.area))
            break;
        state.noteOff (1, 60, 0.0f);
        ASSERT_TRUE (GuiTest::pumpPollPeriod() && GuiTest::pumpPollPeriod());
    }

    EXPECT_TRUE (key.expanded (6).contains (counter.area)) << counter.area.toString() << " for the key " << key.toString();
    EXPECT_TRUE (counter.area.contains (key)) << counter.area.toString();

    counter.reset();
    state.noteOff (1, 60, 0.0f);
    ASSERT_TRUE (GuiTest::pumpUntil ([this] { return counter.paints > 0; }, 1000));
    EXPECT_TRUE (key.expanded (6).contains (counter.area)) << counter.area.toString();
}
