#include "tools/testhost/ExternalTool.h"

bool ExternalTool::run (const juce::StringArray& command, juce::String& error, juce::String* output)
{
    juce::ChildProcess child;
    const auto started = child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    const auto printed = started ? child.readAllProcessOutput() : juce::String();
    if (! started || ! child.waitForProcessToFinish (30000) || child.getExitCode() != 0)
    {
        error = command.joinIntoString (" ") + " failed (is it installed?)";
        return false;
    }
    if (output != nullptr)
        *output = printed;
    return true;
}

bool ExternalTool::movePointer (int x, int y, juce::String& error)
{
    juce::String location;
    if (run ({ "xdotool", "getmouselocation", "--shell" }, error, &location))
    {
        const auto value = [&location] (const char* name)
        {
            return location.fromFirstOccurrenceOf (juce::String (name) + "=", false, false).upToFirstOccurrenceOf ("\n", false, false).getIntValue();
        };
        if (value ("X") == x && value ("Y") == y)
            return true;
    }
    return run ({ "xdotool", "mousemove", "--sync", juce::String (x), juce::String (y) }, error);
}
