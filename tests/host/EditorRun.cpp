#include "tests/host/EditorRun.h"

#include <chrono>
#include <string>

EditorRun::EditorRun (const char* plugin, juce::StringArray options, const juce::String& launcher)
{
    juce::StringArray command;
    if (launcher.isNotEmpty())
        command.addTokens (launcher, " ", "\"");
    command.addArray ({ QUORVANE_TEST_HOST, "editor", plugin });
    command.addArray (options);
    started = child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    if (! started)
    {
        output = "could not start " + command.joinIntoString (" ");
        ended = true;
        return;
    }
    reader = std::thread ([this] { read(); });
}

EditorRun::~EditorRun()
{
    if (! reader.joinable())
        return;
    giveUp ("still running as the test ended");
    if (reader.joinable())
        reader.join();
}

// A byte at a time up to the line's end: readProcessOutput reads through a
// stdio stream and blocks until its whole buffer is full, so a bigger buffer
// would hand a line over only once the host wrote 4 kB more or ended.
void EditorRun::read()
{
    std::string line;
    char byte = 0;
    for (;;)
    {
        const auto got = child.readProcessOutput (&byte, 1) == 1;
        if (got)
            line += byte;
        if (got && byte != '\n')
            continue;
        const std::lock_guard<std::mutex> lock (mutex);
        output << juce::String::fromUTF8 (line.data(), (int) line.size());
        line.clear();
        ended = ! got;
        arrived.notify_all();
        if (ended)
            return;
    }
}

juce::String EditorRun::waitForLine (const juce::String& prefix, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    std::unique_lock<std::mutex> lock (mutex);
    for (;;)
    {
        // Whole lines only: the last one may still be coming.
        while (output.indexOfChar (consumed, '\n') >= 0)
        {
            const auto end = output.indexOfChar (consumed, '\n');
            const auto line = output.substring (consumed, end);
            consumed = end + 1;
            if (line.startsWith (prefix))
                return line;
        }
        if (ended)
        {
            const auto rest = output.substring (consumed);
            consumed = output.length();
            return rest.startsWith (prefix) ? rest : juce::String();
        }
        if (arrived.wait_until (lock, deadline) == std::cv_status::timeout)
        {
            lock.unlock();
            giveUp ("no line starting with \"" + prefix + "\" within " + juce::String (timeoutMs) + " ms");
            return {};
        }
    }
}

int EditorRun::finish (int timeoutMs)
{
    if (! started)
        return -2;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    {
        std::unique_lock<std::mutex> lock (mutex);
        if (! arrived.wait_until (lock, deadline, [this] { return ended; }))
        {
            lock.unlock();
            giveUp ("no end within " + juce::String (timeoutMs) + " ms");
        }
        if (killed)
            return -2;
    }
    // Its output closed: the host is ending. The framework reports 0 for a
    // host a signal ended, so an end without the closing lines is none.
    if (! child.waitForProcessToFinish (30000))
        return -2;
    const auto code = (int) child.getExitCode();
    if (code == 0 && ! text().contains ("\nblocks: "))
    {
        const std::lock_guard<std::mutex> lock (mutex);
        output << "\n[EditorRun: the host ended without its closing lines: killed by a signal?]\n";
        return -3;
    }
    return code;
}

void EditorRun::giveUp (const juce::String& why)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (ended)
            return;
        killed = true;
        output << "\n[EditorRun: " << why << ": the host was killed]\n";
    }
    child.kill();
    if (reader.joinable())
        reader.join();
}

juce::String EditorRun::text() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return output;
}

juce::StringArray EditorRun::shown() const
{
    juce::StringArray result;
    for (const auto& line : lines())
        if (line.startsWith ("shown: "))
            result.add (line);
    return result;
}
