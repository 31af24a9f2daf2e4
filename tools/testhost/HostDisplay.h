#pragma once

#include <juce_graphics/juce_graphics.h>
#include <vector>

/** What a desktop host does about X before it loads plug-ins, and the test
    host did not: Xlib in thread-safe mode, and an X error handler that
    reports an error and goes on.

    Without a handler Xlib's default one ends the process on the first
    error. A host and a hosted editor talk to the X server over two
    connections (each framework copy opens its own), so a request the host
    queued for the plug-in's window can reach the server after the plug-in
    destroyed that window: a harmless BadWindow that a DAW's toolkit logs
    and ignores. The framework installs its handler only in standalone
    applications, which neither side is here.

    Message thread, unless said otherwise; `install` before anything else
    talks to X. */
namespace HostDisplay
{
/** Loads Xlib, calls XInitThreads and installs the reporting handler.
    Returns false when there is no Xlib (nothing to do then). */
bool install();

/** Errors seen so far (each is also printed to stderr as "X error: ..."). */
int errorCount() noexcept;

/** Sends what the host's own connection has queued and waits until the server
    has handled it, so no request of the host for a plug-in window is still
    on its way when the plug-in is told to close its editor. */
void syncHostDisplay();

/** Hands the framework's X callback the events its connection has already
    read but not handled, and returns how many there were. The framework's
    loop handles X only when the connection's socket has data, so events
    that a round trip read ahead (an XSync, a geometry query, the
    framework's own wait for a finished paint) lie unhandled until more
    arrive. In a drag that is for ever: source and target each answer only
    the other's last message, so nothing else comes. */
int handleQueuedEvents();

/** Where the X server has the window now, in screen pixels: the framework's
    own idea lags behind the window manager's moves for a while after mapping. */
juce::Rectangle<int> screenBounds (void* nativeWindow);

/** Asks the X server (and so the window manager) once more for the window's
    size: the framework asks only once, when the window is made. */
void requestSize (void* nativeWindow, int width, int height);

/** Gives the keyboard focus to the innermost window at `point` (relative to
    `nativeWindow`), as a DAW hands it to a plug-in's own window: the
    plug-in's framework copy counts itself the active application only once
    one of its windows had the focus, and shows no tips before. False when
    there is no such window. */
bool focusInnermostWindowAt (void* nativeWindow, juce::Point<int> point);

/** The windows showing at the screen's top level now: the root's viewable
    children, which are the window manager's frames and the unmanaged menus
    and call-outs. Any thread: it asks over a connection of its own, so it
    answers while a plug-in's modal loop holds the message thread, and a
    window gone meanwhile is no error. */
struct TopLevelWindow
{
    juce::uint64 id = 0;
    juce::Rectangle<int> bounds; // on the screen
};
std::vector<TopLevelWindow> showingTopLevelWindows();

/** What a failed step saw: the top-level windows showing, the window with
    the keyboard focus and the one under the pointer (innermost), with
    their ids in decimal. Any thread. */
juce::String describeScreen();

/** Whether the keyboard focus is in a window inside `nativeWindow` (a
    plug-in's own), not in `nativeWindow` itself nor elsewhere. Any thread. */
bool focusInside (void* nativeWindow);

/** The top-level window (a child of the root) holding `nativeWindow`; 0
    when there is none. Any thread. */
juce::uint64 topLevelWindowOf (void* nativeWindow);

/** Whether some window owns the drag-and-drop selection: a drag was started
    and its source window still exists. Any thread. */
bool dragSelectionOwned();

/** Sends `nativeWindow` a drag-and-drop client message of `messageType`
    ("XdndDrop", ...) naming no source, as a source's late or stray message
    would arrive; false when it could not be sent. Any thread. */
bool sendDragMessage (void* nativeWindow, const char* messageType);

/** The screen's pixels in `area` (clipped to the screen) as the X server
    has them now, RGB; invalid when they cannot be read. Any thread. */
juce::Image screenPixels (juce::Rectangle<int> area);
} // namespace HostDisplay
