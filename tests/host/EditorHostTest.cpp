#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

// The test host's editor command, as anyone replays it by hand: the editor
// opens in a real window and closes again while blocks play on a second thread.
namespace
{
juce::String runEditorCommand (const char* plugin, int& exitCode)
{
    juce::ChildProcess child;
    const juce::StringArray command { QUORVANE_TEST_HOST, "editor", plugin, "--cycles", "20", "--seconds", "0.05",
                                      "--events", QUORVANE_EDITOR_EVENTS };
    if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        exitCode = -1;
        return "could not start " + command.joinIntoString (" ");
    }
    const auto output = child.readAllProcessOutput();
    exitCode = child.waitForProcessToFinish (120000) ? (int) child.getExitCode() : -2;
    return output;
}
} // namespace

// Both formats. The hosted VST2 view clears the plug-in's window when it
// paints; the test host sends that before it closes the editor, and reports
// X errors instead of dying of them, so any left are the plug-in's own.
TEST (EditorHost, OpensAndClosesTwentyTimesWhileBlocksPlay)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
        << "needs a display with a window manager (scripts/with-display.sh)";

    for (const auto* plugin : { QUORVANE_VST3, QUORVANE_VST2 })
    {
        int exitCode = 0;
        const auto output = runEditorCommand (plugin, exitCode);
        EXPECT_EQ (exitCode, 0) << plugin << "\n" << output;
        int openings = 0;
        for (const auto& line : juce::StringArray::fromLines (output))
        {
            if (line == "editor: 992 x 531")
                ++openings;
            EXPECT_FALSE (line.startsWith ("X error")) << plugin << ": " << line;
        }
        EXPECT_EQ (openings, 20) << plugin << "\n" << output;
    }
}
