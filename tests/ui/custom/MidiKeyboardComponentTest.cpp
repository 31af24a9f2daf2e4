#include "tests/support/AllocationCounter.h"
#include "tests/support/GuiTestSupport.h"
#include "ui/custom/MidiKeyboardComponent.h"

#include <gtest/gtest.h>
#include <thread>

namespace
{
using Keyboard = custom::MidiKeyboardComponent;

struct ChangeCounter : juce::ChangeListener
{
    explicit ChangeCounter (juce::ChangeBroadcaster& b) : broadcaster (b) { broadcaster.addChangeListener (this); }
    ~ChangeCounter() override { broadcaster.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    /** Delivers what is pending and returns how many arrived since the last call. */
    int take()
    {
        broadcaster.dispatchPendingMessages();
        GuiTest::pumpQueuedMessages();
        return std::exchange (count, 0);
    }

    juce::ChangeBroadcaster& broadcaster;
    int count = 0;
};

struct PaintCounter : Keyboard
{
    using Keyboard::Keyboard;
    void paint (juce::Graphics& g) override
    {
        ++paints;
        Keyboard::paint (g);
    }
    std::atomic<int> paints { 0 };
};

/** A keyboard inside a fixed window: hits need it where it is the topmost
    component, and resizing it must not wait for the window manager. */
struct OnScreen
{
    OnScreen()
    {
        holder.setSize (1250, 700);
        holder.addAndMakeVisible (keyboard);
        window = std::make_unique<GuiTest::OnDesktop> (holder, juce::Point<int> (0, 0));
    }

    juce::MidiKeyboardState state;
    juce::Component holder;
    Keyboard keyboard { state };
    std::unique_ptr<GuiTest::OnDesktop> window;
};

bool anyNoteOn (const juce::MidiKeyboardState& state)
{
    for (int note = 0; note < 128; ++note)
        if (state.isNoteOnForChannels (0xffff, note))
            return true;
    return false;
}
} // namespace

TEST (MidiKeyboardComponent, KeyGeometryAndHitTestInEveryOrientation)
{
    OnScreen screen;
    auto& keyboard = screen.keyboard;
    ASSERT_TRUE (screen.window->isShowing());

    EXPECT_FLOAT_EQ (keyboard.getKeyPosition (60, 16.0f).getStart(), 560.0f);
    EXPECT_FLOAT_EQ (keyboard.getKeyPosition (60, 16.0f).getLength(), 16.0f);
    EXPECT_NEAR (keyboard.getKeyPosition (61, 16.0f).getStart(), 568.512f, 1.0e-3f);
    EXPECT_NEAR (keyboard.getKeyPosition (61, 16.0f).getLength(), 12.48f, 1.0e-3f);
    EXPECT_FLOAT_EQ (keyboard.getKeyPosition (71, 16.0f).getStart(), 656.0f);
    EXPECT_NEAR (keyboard.getKeyPosition (70, 10.0f).getStart(), 5 * 70 + 57.66f, 1.0e-3f);

    // Two octaves from 48, 224 px long at width 16, fit: no scrolling, so
    // keyboard positions are the key positions from note 48.
    keyboard.setAvailableRange (48, 71);
    struct Case
    {
        Keyboard::Orientation orientation;
        juce::Point<float> point;
        int note;
    };
    const float black = 10.0f, white = 80.0f; // across: inside / beyond the black-key length (57.8)
    const Case cases[] = {
        { Keyboard::horizontalKeyboard, { 124.0f, black }, 61 },
        { Keyboard::horizontalKeyboard, { 124.0f, white }, 60 },  // below a black key: the white key under it
        { Keyboard::horizontalKeyboard, { 130.0f, white }, 62 },
        { Keyboard::horizontalKeyboard, { 117.0f, black }, 60 },  // white between two black keys
        { Keyboard::horizontalKeyboard, { 0.0f, black }, 48 },
        { Keyboard::horizontalKeyboard, { 223.0f, white }, 71 },
        { Keyboard::horizontalKeyboard, { 230.0f, white }, -1 }, // outside the keyboard
        { Keyboard::horizontalKeyboard, { 124.0f, -1.0f }, -1 },
        { Keyboard::verticalKeyboardFacingLeft, { 100.0f - black, 124.0f }, 61 },
        { Keyboard::verticalKeyboardFacingLeft, { 100.0f - white, 124.0f }, 60 },
        { Keyboard::verticalKeyboardFacingLeft, { 100.0f - white, 1.0f }, 48 },
        { Keyboard::verticalKeyboardFacingRight, { black, 224.0f - 124.0f }, 61 },
        { Keyboard::verticalKeyboardFacingRight, { white, 224.0f - 124.0f }, 60 },
        { Keyboard::verticalKeyboardFacingRight, { white, 224.0f - 1.0f }, 48 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.orientation) + " at " + c.point.toString());
        keyboard.setOrientation (c.orientation);
        keyboard.setBounds (c.orientation == Keyboard::horizontalKeyboard ? juce::Rectangle<int> (0, 0, 224, 100)
                                                                          : juce::Rectangle<int> (0, 0, 100, 224));
        ASSERT_FALSE (keyboard.getScrollUpButton().isVisible());
        EXPECT_FLOAT_EQ (keyboard.getBlackNoteLength(), 57.8f);
        EXPECT_EQ (keyboard.getNoteAtPosition (c.point), c.note);
    }

    // A smaller range: points past its last key hit nothing.
    keyboard.setOrientation (Keyboard::horizontalKeyboard);
    keyboard.setBounds (0, 0, 1200, 100);
    keyboard.setAvailableRange (60, 71);
    EXPECT_EQ (keyboard.getNoteAtPosition ({ 5.0f, white }), 60);
    EXPECT_EQ (keyboard.getNoteAtPosition ({ 200.0f, white }), -1);

    // Another component on top of the keyboard takes the point.
    juce::Component cover;
    screen.holder.addAndMakeVisible (cover);
    cover.setBounds (0, 0, 20, 100);
    EXPECT_EQ (keyboard.getNoteAtPosition ({ 5.0f, white }), -1);
}

TEST (MidiKeyboardComponent, LayoutScrollsOnlyWhenTheRangeDoesNotFit)
{
    OnScreen screen;
    auto& keyboard = screen.keyboard;
    ASSERT_TRUE (screen.window->isShowing());
    ChangeCounter changes (keyboard);

    // Fits: the lowest visible key (48 at start) snaps to the lowest note.
    keyboard.setBounds (0, 0, 1200, 60);
    EXPECT_EQ (keyboard.getLowestVisibleKey(), 0.0f);
    EXPECT_FALSE (keyboard.getScrollDownButton().isVisible());
    EXPECT_FALSE (keyboard.getScrollUpButton().isVisible());
    EXPECT_EQ (changes.take(), 1);

    // Does not fit: both arrows, 12 px at the ends; the keys start after the down arrow.
    keyboard.setBounds (0, 0, 400, 60);
    EXPECT_TRUE (keyboard.getScrollDownButton().isVisible());
    EXPECT_TRUE (keyboard.getScrollUpButton().isVisible());
    EXPECT_EQ (keyboard.getScrollDownButton().getBounds(), juce::Rectangle<int> (0, 0, 12, 60));
    EXPECT_EQ (keyboard.getScrollUpButton().getBounds(), juce::Rectangle<int> (388, 0, 12, 60));
    EXPECT_FLOAT_EQ (keyboard.getRectangleForKey (0).getX(), 12.0f);
    EXPECT_EQ (keyboard.getNoteAtPosition ({ 5.0f, 50.0f }), -1); // on the arrow, not a key

    // A short keyboard: arrows of half its length.
    keyboard.setBounds (0, 0, 20, 60);
    EXPECT_EQ (keyboard.getScrollDownButton().getWidth(), 10);
    keyboard.setBounds (0, 0, 400, 60);

    // Scrolled past the end: clamped so the highest key ends at the up arrow.
    keyboard.setLowestVisibleKey (127.0f);
    const auto top = keyboard.getRectangleForKey (127);
    EXPECT_LE (top.getRight(), 388.0f);
    EXPECT_GT (top.getRight(), 388.0f - 2 * 16.0f);
    EXPECT_LT (keyboard.getLowestVisibleKey(), 127.0f);
    changes.take();

    // Back at the bottom the range still does not fit: the arrows stay.
    keyboard.setLowestVisibleKey (0.0f);
    EXPECT_TRUE (keyboard.getScrollUpButton().isVisible());
    EXPECT_EQ (changes.take(), 1);

    // Grown until it fits (after a scrolled layout): the arrows go.
    keyboard.setLowestVisibleKey (60.0f);
    keyboard.setBounds (0, 0, 1200, 60);
    EXPECT_FALSE (keyboard.getScrollUpButton().isVisible());
    EXPECT_FALSE (keyboard.getScrollDownButton().isVisible());
    EXPECT_EQ (keyboard.getLowestVisibleKey(), 0.0f);

    // Scrolling switched off: no arrows, the lowest note shows first.
    keyboard.setBounds (0, 0, 400, 60);
    keyboard.setLowestVisibleKey (60.0f);
    keyboard.setScrollButtonsVisible (false);
    EXPECT_FALSE (keyboard.getScrollUpButton().isVisible());
    EXPECT_EQ (keyboard.getLowestVisibleKey(), 0.0f);
}

TEST (MidiKeyboardComponent, WheelAndArrowsMoveTheLowestVisibleKey)
{
    juce::MidiKeyboardState state;
    Keyboard keyboard (state);
    keyboard.setBounds (0, 0, 400, 60);
    GuiTest::OnDesktop window (keyboard);
    ASSERT_TRUE (window.isShowing());
    ChangeCounter changes (keyboard);

    keyboard.setLowestVisibleKey (60.0f);
    changes.take();
    const auto keyAt60 = keyboard.getRectangleForKey (60);

    GuiTest::Mouse mouse (keyboard);

    // Half a key: stored, but no change message and no new layout.
    mouse.wheel ({ 200, 30 }, 1.0f / 32.0f);
    EXPECT_FLOAT_EQ (keyboard.getLowestVisibleKey(), 60.5f);
    EXPECT_EQ (changes.take(), 0);
    EXPECT_EQ (keyboard.getRectangleForKey (60), keyAt60);

    // The other half reaches the next key.
    mouse.wheel ({ 200, 30 }, 1.0f / 32.0f);
    EXPECT_FLOAT_EQ (keyboard.getLowestVisibleKey(), 61.0f);
    EXPECT_EQ (changes.take(), 1);

    // A horizontal delta wins over the vertical one on a horizontal keyboard.
    mouse.wheel ({ 200, 30 }, 1.0f, -2.0f / 16.0f);
    EXPECT_FLOAT_EQ (keyboard.getLowestVisibleKey(), 63.0f);

    // Arrows: to the next C up, to the C below down.
    struct Case { float from; bool up; float to; };
    const Case cases[] = { { 63.0f, true, 72.0f }, { 72.0f, false, 60.0f }, { 61.0f, false, 60.0f }, { 60.0f, false, 48.0f }, { 60.0f, true, 72.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + (c.up ? " up" : " down"));
        keyboard.setLowestVisibleKey (c.from);
        mouse.click (c.up ? keyboard.getScrollUpButton() : keyboard.getScrollDownButton());
        EXPECT_FLOAT_EQ (keyboard.getLowestVisibleKey(), c.to);
    }

    keyboard.setLowestVisibleKey (5.0f);
    mouse.click (keyboard.getScrollDownButton());
    EXPECT_FLOAT_EQ (keyboard.getLowestVisibleKey(), 0.0f); // clamped into the range
}

TEST (MidiKeyboardComponent, MouseOnlyMovesTheHoverNote)
{
    juce::MidiKeyboardState state;
    Keyboard keyboard (state);
    keyboard.setAvailableRange (48, 71);
    keyboard.setBounds (0, 0, 14 * 16, 80);
    GuiTest::OnDesktop window (keyboard);
    ASSERT_TRUE (window.isShowing());

    GuiTest::Mouse mouse (keyboard);
    const auto c4 = keyboard.getRectangleForKey (60).getCentre().withY (70.0f).toInt();
    const auto e4 = keyboard.getRectangleForKey (64).getCentre().withY (70.0f).toInt();

    mouse.move (c4);
    EXPECT_EQ (keyboard.getNoteUnderMouse (0), 60);
    mouse.down (c4).drag (e4).up (e4);
    EXPECT_EQ (keyboard.getNoteUnderMouse (0), 64);
    mouse.click (c4, GuiTest::Mouse::right());
    EXPECT_FALSE (anyNoteOn (state));

    mouse.exit();
    EXPECT_EQ (keyboard.getNoteUnderMouse (0), -1);
    EXPECT_EQ (keyboard.getNoteUnderMouse (Keyboard::numMouseSources), -1);
}

TEST (MidiKeyboardComponent, TooltipFollowsTheKeyUnderTheMouse)
{
    juce::MidiKeyboardState state;
    Keyboard keyboard (state);
    keyboard.setBlackKeyHelpText ("black");
    keyboard.setWhiteKeyHelpText ("white");
    keyboard.setAvailableRange (48, 71);
    keyboard.setBounds (0, 0, 14 * 16, 80);
    GuiTest::OnDesktop window (keyboard);
    ASSERT_TRUE (window.isShowing());
    GuiTest::Mouse mouse (keyboard);

    // On a loaded machine the window manager may move the new window into
    // its frame after a move was aimed: the pointer moves again until the
    // keyboard sees it on the key, as a hand would.
    const auto moveOnto = [&] (int note, float y) {
        const auto at = keyboard.getRectangleForKey (note).getCentre().withY (y).toInt();
        return GuiTest::pumpUntil ([&] {
            mouse.move (at);
            return keyboard.getNoteUnderMouse (0) == note;
        }, 10000);
    };

    EXPECT_EQ (keyboard.getTooltip(), "white"); // no key under the mouse
    ASSERT_TRUE (moveOnto (61, 10.0f));
    EXPECT_EQ (keyboard.getTooltip(), "black");
    // The window manager may move the focus while the pointer rests: the
    // tip still names the key under it.
    keyboard.focusLost (juce::Component::focusChangedDirectly);
    EXPECT_EQ (keyboard.getTooltip(), "black");
    ASSERT_TRUE (moveOnto (60, 70.0f));
    EXPECT_EQ (keyboard.getTooltip(), "white");
}

TEST (MidiKeyboardComponent, StateChangesAreBatchedIntoOneRepaint)
{
    juce::MidiKeyboardState state;
    PaintCounter keyboard (state);
    keyboard.setBounds (0, 0, 1200, 40);
    GuiTest::OnDesktop window (keyboard);
    ASSERT_TRUE (window.isShowing());
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return keyboard.paints.load() > 0; }, 5000)) << "the window's first paint";

    // The audio side: 1000 note changes, no allocation in the listener.
    keyboard.paints = 0;
    std::size_t allocations = 0;
    std::thread audio ([&] {
        for (int i = 0; i < 500; ++i)
        {
            testing_support::ScopedAllocationCounter counter;
            // As the processor mirrors its output: the framework's own noteOn also
            // queues each note for injection, which allocates before any listener runs.
            state.processNextMidiEvent (juce::MidiMessage::noteOn (1 + i % 16, i % 128, 1.0f));
            state.processNextMidiEvent (juce::MidiMessage::noteOff (1 + i % 16, i % 128, 1.0f));
            allocations += counter.getCount();
        }
        // One key left down: a burst that ends as it began has nothing to show.
        state.processNextMidiEvent (juce::MidiMessage::noteOn (1, 60, 1.0f));
    });
    audio.join();
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (keyboard.paints.load(), 0); // nothing painted before the timer runs

    GuiTest::pumpUntil ([&] { return keyboard.paints.load() > 0; }, 1000);
    for (int period = 0; period < 4; ++period)
        ASSERT_TRUE (GuiTest::pumpPollPeriod());
    const int paints = keyboard.paints.load();
    std::cout << "[ figure ] paints after a burst of 1000 note changes: " << paints << std::endl;
    EXPECT_GE (paints, 1);
    EXPECT_LE (paints, 2);

    // Nothing changed: no further repaint.
    keyboard.paints = 0;
    for (int period = 0; period < 4; ++period)
        ASSERT_TRUE (GuiTest::pumpPollPeriod());
    EXPECT_EQ (keyboard.paints.load(), 0);
}

// What an owner changes of the keys' looks (marks, labels) waits for the
// keyboard's tick and is asked for in the one repaint of the keys the state
// lit meanwhile. The repaints are seen as the component asks for them, so
// nothing here depends on when the window paints.
TEST (MidiKeyboardComponent, KeysMarkedForTheTickRepaintWithTheLitOnesInOneArea)
{
    struct RepaintRecorder : juce::CachedComponentImage
    {
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { return invalidate ({ 0, 0, 1 << 20, 1 << 20 }); }
        bool invalidate (const juce::Rectangle<int>& area) override
        {
            areas.add (area);
            return false; // no further: no window needed
        }
        void releaseResources() override {}
        juce::Array<juce::Rectangle<int>> areas;
    };

    juce::MidiKeyboardState state;
    Keyboard keyboard (state);
    keyboard.setBounds (0, 0, 1200, 40);
    keyboard.setVisible (true);
    auto* recorder = new RepaintRecorder();
    keyboard.setCachedComponentImage (recorder);
    recorder->areas.clear();

    // Between two ticks: this is the message thread, and no tick runs until it pumps.
    keyboard.repaintNoteAtTick (64);
    keyboard.repaintNoteAtTick (72);
    state.noteOn (1, 60, 1.0f);
    EXPECT_TRUE (recorder->areas.isEmpty()) << "repainted before the tick";

    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return ! recorder->areas.isEmpty(); }, 5000)) << "no tick";
    ASSERT_EQ (recorder->areas.size(), 1) << "the tick's keys went as separate repaints";
    for (const auto note : { 60, 64, 72 })
        EXPECT_TRUE (recorder->areas[0].contains (keyboard.getRectangleForKey (note).getSmallestIntegerContainer()))
            << "key " << note << " outside " << recorder->areas[0].toString();

    // Marked again at once: the next tick repaints that key alone.
    recorder->areas.clear();
    keyboard.repaintNoteAtTick (72);
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return ! recorder->areas.isEmpty(); }, 5000));
    ASSERT_EQ (recorder->areas.size(), 1);
    EXPECT_FALSE (recorder->areas[0].intersects (keyboard.getRectangleForKey (60).getSmallestIntegerContainer()));
}

TEST (MidiKeyboardComponent, ArrowStatesShowInTheArrowsAlpha)
{
    juce::MidiKeyboardState state;
    Keyboard keyboard (state);
    keyboard.setColour (Keyboard::upDownButtonBackgroundColourId, juce::Colours::black);
    keyboard.setColour (Keyboard::upDownButtonArrowColourId, juce::Colours::white);

    auto arrowLevel = [&] (bool over, bool down) {
        juce::Image image (juce::Image::ARGB, 12, 40, true);
        juce::Graphics g (image);
        keyboard.drawUpDownButton (g, 12, 40, over, down, true);
        return image.getPixelAt (6, 20).getRed();
    };

    EXPECT_NEAR (arrowLevel (false, true), 255, 3);
    EXPECT_NEAR (arrowLevel (true, false), 153, 3);
    EXPECT_NEAR (arrowLevel (false, false), 102, 3);
}

TEST (MidiKeyboardComponent, ComputerKeysPlayWhileFocusedAndEndWithTheFocus)
{
    juce::MidiKeyboardState state;
    Keyboard keyboard (state);
    keyboard.setBounds (0, 0, 400, 60);
    GuiTest::OnDesktop window (keyboard);
    ASSERT_TRUE (window.isShowing());

    // Real key presses through the X server, as a user's.
    const auto xdotool = [] (const juce::String& args) {
        juce::ChildProcess process;
        return process.start ("xdotool " + args) && process.waitForProcessToFinish (5000) && process.getExitCode() == 0;
    };
    struct Release
    {
        std::function<bool (const juce::String&)> run;
        ~Release() { run ("keyup w keyup semicolon keyup shift"); }
    } release { xdotool };

    keyboard.toFront (true);
    keyboard.grabKeyboardFocus();
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return keyboard.hasKeyboardFocus (true); }, 3000));

    // "w" is note 1 of mapping octave 6.
    ASSERT_TRUE (xdotool ("keydown w"));
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return state.isNoteOn (1, 73); }, 3000));
    ASSERT_TRUE (xdotool ("keyup w"));
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return ! state.isNoteOn (1, 73); }, 3000));

    // With shift the mapping does not match: the ";" pressed after it is
    // handled after it too, and 73 never sounded meanwhile.
    struct NoteSeen : juce::MidiKeyboardState::Listener
    {
        void handleNoteOn (juce::MidiKeyboardState*, int, int note, float) override { seen |= note == 73; }
        void handleNoteOff (juce::MidiKeyboardState*, int, int, float) override {}
        bool seen = false;
    } shifted;
    state.addListener (&shifted);
    ASSERT_TRUE (xdotool ("keydown shift keydown w keyup w keyup shift"));

    // ";" (note 16) held while the focus goes: the note ends with it.
    ASSERT_TRUE (xdotool ("keydown semicolon"));
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return state.isNoteOn (1, 88); }, 3000));
    state.removeListener (&shifted);
    EXPECT_FALSE (shifted.seen) << "shift and w played note 73";
    keyboard.giveAwayKeyboardFocus();
    EXPECT_FALSE (state.isNoteOn (1, 88));
    EXPECT_EQ (keyboard.getNoteUnderMouse (0), -1);
}
