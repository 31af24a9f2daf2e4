/*
 * Runs the display's command-line tools as child processes and turns each way they can fail into a
 * false result with an error text. movePointer calls run at most twice: once to ask where the
 * pointer is and, unless it is there already, once to move it.
 */
#include "tools/testhost/ExternalTool.h"

bool ExternalTool::run (const juce::StringArray& command, juce::String& error, juce::String* output)
{
    // Waited for before its output is read: reading waits without a limit.
    // What it prints is a line or two, which the pipe holds meanwhile.
    juce::ChildProcess child;
    if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        error = command.joinIntoString (" ") + " did not start (is it installed?)";
        return false;
    }
    if (! child.waitForProcessToFinish (30000))
    {
        child.kill();
        error = command.joinIntoString (" ") + " still ran after 30 s";
        return false;
    }
    if (const auto code = child.getExitCode(); code != 0)
    {
        error = command.joinIntoString (" ") + " failed with exit code " + juce::String (code) + ": "
                + child.readAllProcessOutput().trim();
        return false;
    }
    if (output != nullptr)
        *output = child.readAllProcessOutput();
    return true;
}

bool ExternalTool::movePointer (int x, int y, juce::String& error)
{
    juce::String location;
    // A failed query does not end the call: the move is tried anyway and its result is what
    // counts.
    if (run ({ "xdotool", "getmouselocation", "--shell" }, error, &location))
    {
        // The tool prints one name=value pair a line: from "X=40" and "Y=52" on two lines, value
        // ("X") gives 40 and value ("Y") gives 52.
        const auto value = [&location] (const char* name)
        {
            return location.fromFirstOccurrenceOf (juce::String (name) + "=", false, false).upToFirstOccurrenceOf ("\n", false, false).getIntValue();
        };
        if (value ("X") == x && value ("Y") == y)
            return true;
    }
    return run ({ "xdotool", "mousemove", "--sync", juce::String (x), juce::String (y) }, error);
}
