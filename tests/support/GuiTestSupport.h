#pragma once

#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>

/** Helpers for the editor tests: renders in process, artefacts, probes with a
    tolerance, a component tree dump, real mouse events, message-loop pumping
    and a driver for modal alert windows. Everything runs on the message
    thread, which in the test programs is the thread running the tests.

    No byte-exact golden images: a test probes what it fixes (a pixel, the
    share of a rectangle near a colour, where two renders differ) and saves
    the render as a PNG so a person can look at it. */
namespace GuiTest
{
//==============================================================================
/** The component painted at scale 1 into an ARGB image of its size, children
    included. Needs no window. */
juce::Image render (juce::Component& component);

/** <build>/gui-artefacts, created on first use (QUORVANE_GUI_ARTEFACTS overrides). */
juce::File artefactFolder();

/** Writes <Suite>.<Test>[-name].png into the artefact folder, after the
    running test; prints the path. Returns the file (or {} when it failed). */
juce::File savePng (const juce::Image& image, const juce::String& name = {});

//==============================================================================
/** Largest per-channel difference (alpha included), 0..255. */
int channelDistance (juce::Colour a, juce::Colour b) noexcept;

/** The pixel at (x, y) within `tolerance` of `expected`; the message names
    what was found. Use as EXPECT_TRUE (GuiTest::pixelNear (...)). */
::testing::AssertionResult pixelNear (const juce::Image& image, int x, int y, juce::Colour expected,
                                      int tolerance = 3);

/** Share (0..1) of the pixels of `area` (clipped to the image) within
    `tolerance` of `colour`; 0 for an empty area. */
float shareNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 3);

struct Difference
{
    int inside = 0;  // pixels that differ inside the rectangle
    int outside = 0; // and outside it
    juce::Rectangle<int> bounds; // smallest rectangle holding every differing pixel
};

/** Where two renders of the same size differ by more than `tolerance`. */
Difference difference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area, int tolerance = 3);

//==============================================================================
/** One line per component, children indented: component ID, class, bounds,
    visible, enabled, text (buttons, labels, combo boxes, text editors,
    sliders) and tooltip. */
juce::String dumpTree (const juce::Component& root);

/** The first component in the tree (root included) with this component ID. */
juce::Component* findById (juce::Component& root, const juce::String& componentId);

//==============================================================================
/** Runs the message loop until the condition holds or the time is up;
    returns the condition's last value. Timers and async calls run meanwhile. */
bool pumpUntil (std::function<bool()> condition, int timeoutMs);

/** Runs the message loop for this long: only for code that needs the loop to
    run meanwhile, never as a wait before an assertion. */
void pumpFor (int ms);

/** Barriers for checking that something did NOT happen (see MessagePump.h),
    and the window system's. */
using testing_support::pumpClockPasses;
using testing_support::pumpQueuedMessages;
using testing_support::pumpTimerInterval;

/** Every event the window system sent before the call has been handled: a
    round trip to the X server, whose reply comes after them, then what came
    is read and handled, then the messages it posted are delivered. Input
    the server has yet to turn into events (a lagging queue) is not covered:
    for that, wait for a later event's own report. */
bool pumpWindowSystem (int timeoutMs = 5000);

/** One poll period of the clock's clients (the keyboards and step views poll
    every 50 ms) has passed, and the windows' repaint timers have run since:
    whatever they asked to repaint in it has been painted. */
bool pumpPollPeriod (int timeoutMs = 5000);

//==============================================================================
/** Puts a component on the desktop as a top-level window for the object's
    life (needs a display) and waits until it shows; the pointer is parked
    outside it first, so nothing starts hovered. Mouse then goes through the
    window's peer, as real input does. */
class OnDesktop
{
public:
    explicit OnDesktop (juce::Component& component, juce::Point<int> screenPosition = { 100, 100 });
    ~OnDesktop();

    bool isShowing() const;

private:
    juce::Component::SafePointer<juce::Component> component;

    JUCE_DECLARE_NON_COPYABLE (OnDesktop)
};

//==============================================================================
/** Sends real juce::MouseEvents to a component, positions in its own
    coordinates.

    When the component is inside a window on the desktop, events go through
    the window's peer and the main mouse source (the pointer is moved there
    too, since the framework reads the live pointer for hover states, and
    X's report of that move is handled before the event), so
    hit-testing, enter/exit, drags, double clicks and mouse listeners work as
    for a user. Otherwise the event goes straight to the deepest child under
    the position that takes clicks, which is enough for a component drawn
    without a window (no hover state then). */
class Mouse
{
public:
    explicit Mouse (juce::Component& target);

    static juce::ModifierKeys left() noexcept { return juce::ModifierKeys::leftButtonModifier; }
    static juce::ModifierKeys right() noexcept { return juce::ModifierKeys::rightButtonModifier; }

    Mouse& move (juce::Point<int> position, juce::ModifierKeys keys = {});
    Mouse& enter (juce::Point<int> position);
    Mouse& exit();
    Mouse& down (juce::Point<int> position, juce::ModifierKeys buttonsAndKeys = left());
    Mouse& drag (juce::Point<int> position);
    Mouse& up (juce::Point<int> position);
    Mouse& click (juce::Point<int> position, juce::ModifierKeys buttonsAndKeys = left());
    Mouse& doubleClick (juce::Point<int> position, juce::ModifierKeys buttonsAndKeys = left());
    Mouse& wheel (juce::Point<int> position, float deltaY, float deltaX = 0.0f);

    Mouse& click (juce::Component& child, juce::ModifierKeys buttonsAndKeys = left());

private:
    juce::ComponentPeer* peer() const;
    void send (juce::Point<int> position, juce::ModifierKeys mods);
    void sendDirect (juce::Point<int> position, juce::ModifierKeys mods, int kind);

    juce::Component::SafePointer<juce::Component> target;
    juce::Component::SafePointer<juce::Component> directUnderMouse;
    juce::Component::SafePointer<juce::Component> directPressed;
    juce::ModifierKeys held;
    juce::Point<int> lastPosition, downPosition;
    juce::Time downTime;
    juce::int64 clockMs = 0;
    int clicks = 0;
};

//==============================================================================
/** Answers the next modal juce::AlertWindow: sets its text fields, presses a
    button and records what it showed. Construct before the dialog opens,
    then pump (waitUntilAnswered) until it has been answered. */
class ModalDriver : private juce::Timer
{
public:
    ModalDriver();
    ~ModalDriver() override;

    ModalDriver& setText (const juce::String& editorName, const juce::String& text);
    /** By the button's text; empty: the first button. */
    ModalDriver& press (const juce::String& buttonText);

    bool waitUntilAnswered (int timeoutMs = 3000);
    bool answered() const noexcept { return done; }

    juce::String title, message;
    juce::StringArray buttons;                // texts of the dialog's buttons
    juce::StringPairArray fieldsBeforeAnswer; // editor name -> text shown

private:
    void timerCallback() override;

    juce::StringPairArray textsToSet;
    juce::String buttonToPress;
    bool done = false;
};
} // namespace GuiTest
