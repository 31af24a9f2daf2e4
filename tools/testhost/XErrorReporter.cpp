// The only file of the test host that sees Xlib's types.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "tools/testhost/XErrorReporter.h"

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

bool XErrorReporter::install()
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

int XErrorReporter::errorCount() noexcept
{
    return errors.load();
}

void XErrorReporter::syncHostDisplay()
{
    using Sync = int (*) (::Display*, int);
    auto* sync = reinterpret_cast<Sync> (xlib().getFunction ("XSync"));
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (sync != nullptr && windowSystem != nullptr && windowSystem->getDisplay() != nullptr)
        sync (windowSystem->getDisplay(), 0);
}
