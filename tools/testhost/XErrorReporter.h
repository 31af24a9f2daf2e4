#pragma once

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

    Message thread; `install` before anything else talks to X. */
namespace XErrorReporter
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
} // namespace XErrorReporter
