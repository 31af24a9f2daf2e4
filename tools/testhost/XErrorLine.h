#pragma once

// Needs Xlib's types: include it after <X11/Xlib.h> or the framework's X headers.
#include <cstdio>

namespace XErrorLine
{
using GetErrorText = int (*) (::Display*, int, char*, int);

/** Prints an X error as one line on stderr ("X error: ..."), which the
    host-level tests look for. Plain stdio: it may run inside Xlib on any
    thread. */
inline void print (::Display* display, const XErrorEvent& event, GetErrorText getErrorText)
{
    char text[128] = "unknown error";
    if (getErrorText != nullptr)
        getErrorText (display, event.error_code, text, (int) sizeof (text));
    std::fprintf (stderr, "X error: %s, request %d.%d, resource 0x%lx\n", text, (int) event.request_code,
                  (int) event.minor_code, (unsigned long) event.resourceid);
}
} // namespace XErrorLine
