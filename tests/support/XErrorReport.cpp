#include "tests/support/XErrorReport.h"

#include <juce_core/juce_core.h>
#include <X11/Xlib.h>
#include <atomic>
#include <cstdio>

namespace
{
using GetErrorText = int (*) (::Display*, int, char*, int);

std::atomic<int> errors { 0 };
GetErrorText getErrorText = nullptr;

int report (::Display* display, XErrorEvent* event)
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
} // namespace

namespace testing_support
{
void reportXErrors()
{
    static juce::DynamicLibrary xlib;
    if (! xlib.open ("libX11.so.6"))
        return;
    auto* initThreads = reinterpret_cast<int (*)()> (xlib.getFunction ("XInitThreads"));
    auto* setHandler = reinterpret_cast<XErrorHandler (*) (XErrorHandler)> (xlib.getFunction ("XSetErrorHandler"));
    getErrorText = reinterpret_cast<GetErrorText> (xlib.getFunction ("XGetErrorText"));
    if (initThreads == nullptr || setHandler == nullptr)
        return;
    initThreads();
    setHandler (report);
}

int getXErrorCount() noexcept
{
    return errors.load();
}
} // namespace testing_support
