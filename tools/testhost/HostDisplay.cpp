// The only file of the test host that sees Xlib's types.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "tools/testhost/HostDisplay.h"
#include "tools/testhost/XErrorLine.h"
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace
{
// Atomic because Xlib calls the handler on whichever thread is talking to the connection, while
// errorCount may read from another.
std::atomic<int> errors { 0 };

// Looked up by install before the handler goes in. It may stay null, as install does not count it
// among the functions it must have.
XErrorLine::GetErrorText getErrorText = nullptr;

// Null until watchDisplay first opens it. reportError compares against it to tell the watching
// connection's errors, which are dropped, from those to count and print.
std::atomic<::Display*> watchConnection { nullptr };

int reportError (::Display* display, XErrorEvent* event)
{
    // The watching connection asks about windows that may close meanwhile.
    if (display == watchConnection.load())
        return 0;
    errors.fetch_add (1);
    XErrorLine::print (display, *event, getErrorText);
    // Xlib ignores the value; what matters is that the handler returns at all, since Xlib's
    // default one would exit the process.
    return 0;
}

// Until install has opened the library, getFunction finds nothing, so callers get null and must
// check each function before use. The static keeps the library loaded, and the looked-up addresses
// valid, for the rest of the run.
juce::DynamicLibrary& xlib()
{
    static juce::DynamicLibrary library;
    return library;
}

// The cast is unchecked: Function must match Xlib's own declaration of `name` exactly, or the call
// passes its arguments wrongly.
template <typename Function>
Function* xFunction (const char* name)
{
    return reinterpret_cast<Function*> (xlib().getFunction (name));
}

// The conditions' own connection: any thread may ask (Xlib is thread-safe
// after XInitThreads), and it never waits on the framework's connection.
::Display* watchDisplay()
{
    static std::once_flag once;
    // Tried once only: if the open fails, the connection stays null for good and each condition
    // gives its empty answer. The null name makes Xlib take the display from the DISPLAY variable.
    std::call_once (once, [] {
        if (auto* open = xFunction<::Display* (const char*)> ("XOpenDisplay"))
            watchConnection.store (open (nullptr));
    });
    return watchConnection.load();
}

// One window's place in the X window tree. The root window itself has parent 0, which is how the
// climbs towards the root know they have reached the end.
struct Tree
{
    ::Window root = 0, parent = 0;
    std::vector<::Window> children;
};

// Fills `tree` by a round trip to the server; false when Xlib lacks the functions or the window no
// longer exists. The child list belongs to Xlib, so it is copied and then released here, and
// callers have nothing to free.
bool queryTree (::Display* display, ::Window window, Tree& tree)
{
    auto* query = xFunction<int (::Display*, ::Window, ::Window*, ::Window*, ::Window**, unsigned*)> ("XQueryTree");
    auto* release = xFunction<int (void*)> ("XFree");
    ::Window* children = nullptr;
    unsigned count = 0;
    if (query == nullptr || release == nullptr || ! query (display, window, &tree.root, &tree.parent, &children, &count))
        return false;
    // A window without children gives a null pointer and count 0, which leaves the vector empty.
    tree.children.assign (children, children + count);
    if (children != nullptr)
        release (children);
    return true;
}

::Window rootWindow (::Display* display)
{
    auto* root = xFunction<::Window (::Display*)> ("XDefaultRootWindow");
    return root != nullptr ? root (display) : 0;
}
} // namespace

bool HostDisplay::install()
{
    if (! xlib().open ("libX11.so.6"))
        return false;

    using InitThreads = int (*)();
    using SetErrorHandler = XErrorHandler (*) (XErrorHandler);
    auto* initThreads = reinterpret_cast<InitThreads> (xlib().getFunction ("XInitThreads"));
    auto* setErrorHandler = reinterpret_cast<SetErrorHandler> (xlib().getFunction ("XSetErrorHandler"));
    // Stored before the handler is installed, so the first error reported can already use it.
    getErrorText = reinterpret_cast<XErrorLine::GetErrorText> (xlib().getFunction ("XGetErrorText"));
    if (initThreads == nullptr || setErrorHandler == nullptr)
        return false;

    // Both framework copies use Xlib from more than one thread (the plug-in
    // runs its own message thread between host calls).
    initThreads();
    // Xlib keeps one handler for the whole process, not one for each connection, which is why
    // reportError has to look at the display it is given.
    setErrorHandler (reportError);
    return true;
}

int HostDisplay::errorCount() noexcept
{
    return errors.load();
}

void HostDisplay::syncHostDisplay()
{
    using Sync = int (*) (::Display*, int);
    auto* sync = reinterpret_cast<Sync> (xlib().getFunction ("XSync"));
    // Does not create the window system: with no connection open yet there is nothing queued to
    // wait for.
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (sync != nullptr && windowSystem != nullptr && windowSystem->getDisplay() != nullptr)
        sync (windowSystem->getDisplay(), 0);
}

int HostDisplay::handleQueuedEvents()
{
    auto* eventsQueued = xFunction<int (::Display*, int)> ("XEventsQueued");
    auto* connectionNumber = xFunction<int (::Display*)> ("XConnectionNumber");
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (eventsQueued == nullptr || connectionNumber == nullptr || display == nullptr)
        return 0;
    // QueuedAlready counts only what is in Xlib's memory; it neither reads the socket nor flushes
    // requests, so the call cannot block.
    const auto queued = eventsQueued (display, QueuedAlready);
    if (queued > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connectionNumber (display));
    // The count from before the callback ran, so a caller can repeat until it gets 0.
    return queued;
}

juce::Rectangle<int> HostDisplay::screenBounds (void* nativeWindow)
{
    using GetGeometry = int (*) (::Display*, ::Drawable, ::Window*, int*, int*, unsigned*, unsigned*, unsigned*, unsigned*);
    using Translate = int (*) (::Display*, ::Window, ::Window, int, int, int*, int*, ::Window*);
    auto* getGeometry = reinterpret_cast<GetGeometry> (xlib().getFunction ("XGetGeometry"));
    auto* translate = reinterpret_cast<Translate> (xlib().getFunction ("XTranslateCoordinates"));
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (getGeometry == nullptr || translate == nullptr || display == nullptr || nativeWindow == nullptr)
        return {};

    // The framework passes an X window's id in the form of a pointer; it is never dereferenced,
    // only cast back.
    const auto window = (::Window) (juce::pointer_sized_uint) nativeWindow;
    ::Window root = 0, child = 0;
    int x = 0, y = 0, screenX = 0, screenY = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    // XGetGeometry's x and y are relative to the parent, often a window manager's frame, so only
    // the size is used from it. The window's own corner 0, 0 is translated to the root instead: at
    // 4, 24 inside a frame at 40, 40 it gives 44, 64.
    if (! getGeometry (display, window, &root, &x, &y, &width, &height, &border, &depth)
        || ! translate (display, window, root, 0, 0, &screenX, &screenY, &child))
        return {};
    return { screenX, screenY, (int) width, (int) height };
}

void HostDisplay::requestSize (void* nativeWindow, int width, int height)
{
    auto* resize = xFunction<int (::Display*, ::Window, unsigned, unsigned)> ("XResizeWindow");
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    // X refuses a size of 0, and a negative one would turn into a huge unsigned number in the
    // casts below.
    if (resize == nullptr || display == nullptr || nativeWindow == nullptr || width <= 0 || height <= 0)
        return;
    resize (display, (::Window) (juce::pointer_sized_uint) nativeWindow, (unsigned) width, (unsigned) height);
    // Makes sure the server has the request on return; it does not wait for a window manager to
    // act on it.
    syncHostDisplay();
}

// Walks down the window tree from `nativeWindow`, one level a turn, to the deepest child under the
// point, and focuses that. If no child lies there, `nativeWindow` itself gets the focus.
bool HostDisplay::focusInnermostWindowAt (void* nativeWindow, juce::Point<int> point)
{
    using Translate = int (*) (::Display*, ::Window, ::Window, int, int, int*, int*, ::Window*);
    using SetInputFocus = int (*) (::Display*, ::Window, int, ::Time);
    auto* translate = reinterpret_cast<Translate> (xlib().getFunction ("XTranslateCoordinates"));
    auto* setInputFocus = reinterpret_cast<SetInputFocus> (xlib().getFunction ("XSetInputFocus"));
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (translate == nullptr || setInputFocus == nullptr || display == nullptr || nativeWindow == nullptr)
        return false;

    auto window = (::Window) (juce::pointer_sized_uint) nativeWindow;
    for (int x = point.x, y = point.y;;)
    {
        ::Window child = 0;
        int childX = 0, childY = 0;
        // Translating from the window to itself leaves the point as it is; the call is made for
        // `child`, the mapped child containing the point, or 0 when there is none.
        if (! translate (display, window, window, x, y, &childX, &childY, &child))
            return false;
        if (child == 0)
            break;
        // Into the child's own coordinates for the next level.
        ::Window below = 0;
        // With the point at 100, 80 and the child at 10, 20, x and y become 90, 60. They are
        // passed by value as well as written to, so one call can do both.
        if (! translate (display, window, child, x, y, &x, &y, &below))
            return false;
        window = child;
    }
    // RevertToParent lets the focus fall back to the parent window should this one go away.
    setInputFocus (display, window, RevertToParent, CurrentTime);
    syncHostDisplay();
    return true;
}

std::vector<HostDisplay::TopLevelWindow> HostDisplay::showingTopLevelWindows()
{
    std::vector<TopLevelWindow> showing;
    auto* display = watchDisplay();
    auto* attributesOf = xFunction<int (::Display*, ::Window, XWindowAttributes*)> ("XGetWindowAttributes");
    Tree tree;
    // The root's children come in stacking order, lowest first, and the result keeps that order.
    if (display == nullptr || attributesOf == nullptr || ! queryTree (display, rootWindow (display), tree))
        return showing;
    for (const auto window : tree.children)
    {
        XWindowAttributes attributes {};
        // The window may have gone since the tree was read; the query then fails and the window is
        // skipped. Its parent is the root, so x and y are screen coordinates already.
        if (attributesOf (display, window, &attributes) && attributes.map_state == IsViewable)
            showing.push_back ({ (juce::uint64) window, { attributes.x, attributes.y, attributes.width, attributes.height } });
    }
    return showing;
}

juce::String HostDisplay::describeScreen()
{
    juce::String text ("showing:");
    for (const auto& window : showingTopLevelWindows())
        text << " " << (juce::int64) window.id << " at " << window.bounds.toString() << ";";
    auto* display = watchDisplay();
    auto* getFocus = xFunction<int (::Display*, ::Window*, int*)> ("XGetInputFocus");
    auto* queryPointer = xFunction<int (::Display*, ::Window, ::Window*, ::Window*, int*, int*, int*, int*, unsigned*)> (
        "XQueryPointer");
    if (display == nullptr || getFocus == nullptr || queryPointer == nullptr)
        return text;
    ::Window focus = 0;
    int revert = 0;
    // Not always a window's id: 0 means that nothing has the focus, and 1 (PointerRoot) that it
    // follows the pointer.
    getFocus (display, &focus, &revert);
    text << " focus in " << (juce::int64) focus << ";";
    // Down to the innermost window under the pointer.
    ::Window window = rootWindow (display), under = window;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned mask = 0;
    // Each query names the child of `window` that holds the pointer, and the loop steps into it
    // until there is none. rootX and rootY stay relative to the screen at every level.
    for (::Window root = 0, child = 0; queryPointer (display, window, &root, &child, &rootX, &rootY, &x, &y, &mask) && child != 0;)
        window = under = child;
    text << " pointer at " << rootX << " " << rootY << " over " << (juce::int64) under;
    return text;
}

// Climbs from the focused window towards the root and looks for `nativeWindow` among its
// ancestors.
bool HostDisplay::focusInside (void* nativeWindow)
{
    auto* display = watchDisplay();
    auto* getFocus = xFunction<int (::Display*, ::Window*, int*)> ("XGetInputFocus");
    if (display == nullptr || getFocus == nullptr || nativeWindow == nullptr)
        return false;
    ::Window focus = 0;
    int revert = 0;
    getFocus (display, &focus, &revert);
    const auto outer = (::Window) (juce::pointer_sized_uint) nativeWindow;
    // None and PointerRoot are special values and not windows, so there is no parent to climb to
    // from them.
    if (focus == outer || focus == None || focus == PointerRoot)
        return false;
    for (auto window = focus;;)
    {
        Tree tree;
        // Parent 0 means the root was reached without meeting `outer`; a window closed during the
        // climb ends it the same way.
        if (! queryTree (display, window, tree) || tree.parent == 0)
            return false;
        if (tree.parent == outer)
            return true;
        window = tree.parent;
    }
}

// Climbs until the parent is the root. For a window inside a window manager's frame the answer is
// the frame, the same id that showingTopLevelWindows lists, so the two can be compared.
juce::uint64 HostDisplay::topLevelWindowOf (void* nativeWindow)
{
    auto* display = watchDisplay();
    if (display == nullptr || nativeWindow == nullptr)
        return 0;
    for (auto window = (::Window) (juce::pointer_sized_uint) nativeWindow;;)
    {
        Tree tree;
        if (! queryTree (display, window, tree))
            return 0;
        if (tree.parent == tree.root)
            return (juce::uint64) window;
        window = tree.parent;
    }
}

juce::Image HostDisplay::screenPixels (juce::Rectangle<int> area)
{
    auto* display = watchDisplay();
    using GetGeometry = int (::Display*, ::Drawable, ::Window*, int*, int*, unsigned*, unsigned*, unsigned*, unsigned*);
    auto* getGeometry = xFunction<GetGeometry> ("XGetGeometry");
    auto* getImage = xFunction<XImage* (::Display*, ::Drawable, int, int, unsigned, unsigned, unsigned long, int)> ("XGetImage");
    if (display == nullptr || getGeometry == nullptr || getImage == nullptr)
        return {};

    // Read from the root and not from one window, so whatever covers a window is in the picture
    // too.
    const auto root = rootWindow (display);
    ::Window unused = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (! getGeometry (display, root, &unused, &x, &y, &width, &height, &border, &depth))
        return {};
    // XGetImage fails for a rectangle that reaches outside the screen, so the area is cut first.
    // The result has the size of the cut area, and its pixel 0, 0 is that area's top left.
    area = area.getIntersection ({ (int) width, (int) height });
    if (area.isEmpty())
        return {};

    auto* image = getImage (display, root, area.getX(), area.getY(), (unsigned) area.getWidth(),
                            (unsigned) area.getHeight(), ~0ul, ZPixmap);
    if (image == nullptr)
        return {};
    // A true-colour screen: each channel where its mask says.
    const auto channel = [] (unsigned long pixel, unsigned long mask) {
        // Without a set bit the shift loop below would never end.
        if (mask == 0)
            return (juce::uint8) 0;
        while ((mask & 1) == 0)
        {
            mask >>= 1;
            pixel >>= 1;
        }
        // Stretches the channel to 0..255 whatever its width: with the 5-bit mask 0xf800 the mask
        // shifts down to 31, and a value of 16 becomes 16 * 255 / 31 = 131.
        return (juce::uint8) ((pixel & mask) * 255 / mask);
    };
    // Not cleared first, because the loops below write every pixel.
    juce::Image pixels (juce::Image::RGB, area.getWidth(), area.getHeight(), false, juce::SoftwareImageType());
    {
        juce::Image::BitmapData data (pixels, juce::Image::BitmapData::writeOnly);
        for (int row = 0; row < area.getHeight(); ++row)
            for (int column = 0; column < area.getWidth(); ++column)
            {
                const auto pixel = image->f.get_pixel (image, column, row);
                data.setPixelColour (column, row, juce::Colour (channel (pixel, image->red_mask),
                                                                channel (pixel, image->green_mask),
                                                                channel (pixel, image->blue_mask)));
            }
    }
    // Frees the pixel data along with the XImage, so it must come after the last get_pixel.
    image->f.destroy_image (image);
    return pixels;
}

bool HostDisplay::dragSelectionOwned()
{
    auto* display = watchDisplay();
    auto* internAtom = xFunction<::Atom (::Display*, const char*, int)> ("XInternAtom");
    auto* ownerOf = xFunction<::Window (::Display*, ::Atom)> ("XGetSelectionOwner");
    // The null checks come first, so the server is asked only when all three are there. False
    // makes XInternAtom create the atom if no client has used the name yet.
    return display != nullptr && internAtom != nullptr && ownerOf != nullptr
           && ownerOf (display, internAtom (display, "XdndSelection", False)) != None;
}

bool HostDisplay::sendDragMessage (void* nativeWindow, const char* messageType)
{
    auto* display = watchDisplay();
    auto* internAtom = xFunction<::Atom (::Display*, const char*, int)> ("XInternAtom");
    auto* sendEvent = xFunction<int (::Display*, ::Window, int, long, XEvent*)> ("XSendEvent");
    auto* flush = xFunction<int (::Display*)> ("XFlush");
    if (display == nullptr || internAtom == nullptr || sendEvent == nullptr || flush == nullptr)
        return false;
    const auto window = (::Window) (juce::pointer_sized_uint) nativeWindow;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = window;
    event.xclient.message_type = internAtom (display, messageType, False);
    event.xclient.format = 32; // every field 0: no source window, no time
    // With an event mask of 0 the server sends the message to the client that created the window.
    // The result tells only that Xlib could encode the event, not that it was received.
    const auto sent = sendEvent (display, window, False, 0, &event) != 0;
    // No event loop serves this connection, so without the flush the message could sit in Xlib's
    // buffer until some later call.
    flush (display);
    return sent;
}
