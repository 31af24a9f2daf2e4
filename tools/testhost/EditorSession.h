#pragma once

#include "tools/testhost/CommandLine.h"
#include "tools/testhost/TestHost.h"

/** The `editor` command: opens and closes the plug-in's editor in a real
    window --cycles times while a second thread may play, drives the last
    opening with the --actions script, and prints what it saw (see the
    usage). Message thread. */
class EditorSession
{
public:
    EditorSession (TestHost& host, const CommandLine& options);

    /** The process's exit code: 0, or 2 after printing what failed. */
    int run();

private:
    TestHost& host;
    const CommandLine& options;

    JUCE_DECLARE_NON_COPYABLE (EditorSession)
};
