// The only file of the test host that sees Xlib's types.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "tools/testhost/HostDisplay.h"

#include <atomic>
#include <cstdio>

namespace
{
std::atomic<int> errors { 0 };

using GetErrorText = int (*) (::Display*, int, char*, int);
GetErrorText getErrorText = nullptr;

int reportError (::Display* display, XErrorEvent* event)
{
    errors.fetch_add (1);
    char text[128] = "unknown error";
    if (getErrorText != nullptr)
        getErrorText (display, event->error_code, text, (int) sizeof (text));
    // Plain stdio: this may run inside Xlib on any thread.
    std::fprintf (stderr, "X error: %s, request %d.%d, resource 0x%lx\n", text, (int) event->request_code,
                  (int) event->minor_code, (unsigned long) event->resourceid);
    return 0;
}

juce::DynamicLibrary& xlib()
{
    static juce::DynamicLibrary library;
    return library;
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
    getErrorText = reinterpret_cast<GetErrorText> (xlib().getFunction ("XGetErrorText"));
    if (initThreads == nullptr || setErrorHandler == nullptr)
        return false;

    // Both framework copies use Xlib from more than one thread (the plug-in
    // runs its own message thread between host calls).
    initThreads();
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
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (sync != nullptr && windowSystem != nullptr && windowSystem->getDisplay() != nullptr)
        sync (windowSystem->getDisplay(), 0);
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

    const auto window = (::Window) (juce::pointer_sized_uint) nativeWindow;
    ::Window root = 0, child = 0;
    int x = 0, y = 0, screenX = 0, screenY = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (! getGeometry (display, window, &root, &x, &y, &width, &height, &border, &depth)
        || ! translate (display, window, root, 0, 0, &screenX, &screenY, &child))
        return {};
    return { screenX, screenY, (int) width, (int) height };
}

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
        if (! translate (display, window, window, x, y, &childX, &childY, &child))
            return false;
        if (child == 0)
            break;
        // Into the child's own coordinates for the next level.
        ::Window below = 0;
        if (! translate (display, window, child, x, y, &x, &y, &below))
            return false;
        window = child;
    }
    setInputFocus (display, window, RevertToParent, CurrentTime);
    syncHostDisplay();
    return true;
}
