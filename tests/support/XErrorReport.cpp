/*
 * Counts and prints X errors through a process-wide handler, with Xlib's functions looked up at
 * run time.
 */
#include "tests/support/XErrorReport.h"

#include <juce_core/juce_core.h>
#include <X11/Xlib.h>
#include "tools/testhost/XErrorLine.h"
#include <atomic>

namespace
{
std::atomic<int> errors { 0 };
XErrorLine::GetErrorText getErrorText = nullptr;

int report (::Display* display, XErrorEvent* event)
{
    errors.fetch_add (1);
    XErrorLine::print (display, *event, getErrorText);
    // Xlib ignores the value; returning lets the tests go on, where its default handler would end
    // the process.
    return 0;
}
} // namespace

namespace testing_support
{
void reportXErrors()
{
    // Static, so the library stays open for as long as the handler may use getErrorText.
    static juce::DynamicLibrary xlib;
    if (! xlib.open ("libX11.so.6"))
        return;
    auto* initThreads = reinterpret_cast<int (*)()> (xlib.getFunction ("XInitThreads"));
    auto* setHandler = reinterpret_cast<XErrorHandler (*) (XErrorHandler)> (xlib.getFunction ("XSetErrorHandler"));
    getErrorText = reinterpret_cast<XErrorLine::GetErrorText> (xlib.getFunction ("XGetErrorText"));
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
