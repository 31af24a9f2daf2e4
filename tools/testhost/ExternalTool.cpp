#include "tools/testhost/ExternalTool.h"

bool ExternalTool::run (const juce::StringArray& command, juce::String& error)
{
    juce::ChildProcess child;
    if (! child.start (command, juce::ChildProcess::wantStdErr) || ! child.waitForProcessToFinish (30000)
        || child.getExitCode() != 0)
    {
        error = command.joinIntoString (" ") + " failed (is it installed?)";
        return false;
    }
    return true;
}
