#pragma once

namespace testing_support
{
/** Has an X error reported on stderr rather than end the test program, as a
    host's own handler would: a window closed between the framework's
    question about it and the answer is no fault of the code under test. The
    framework installs no handler outside an application of its own. Needs
    XInitThreads, so call it before the framework opens its connection. */
void reportXErrors();

/** The X errors reported so far. */
int getXErrorCount() noexcept;
} // namespace testing_support
