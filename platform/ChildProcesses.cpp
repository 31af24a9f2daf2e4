#include "platform/ChildProcesses.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform
{
namespace
{
// The kernel keeps at most 15 bytes of a program's file name as its "comm".
constexpr int commLength = 15;

struct ProcessStat
{
    juce::String comm;
    int parentPid = 0;
};

// /proc/<pid>/stat reads "pid (comm) state ppid ..."; comm may itself hold
// spaces and parentheses, so it ends at the last ')'.
ProcessStat readStat (const juce::File& statFile)
{
    // Files in /proc report a size of 0, so they are read to their end here.
    // A process that ends meanwhile fails the read (ESRCH): it is no child
    // then, where a standard stream would throw out of the search.
    const auto fd = ::open (statFile.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string bytes;
    char chunk[512];
    for (;;)
    {
        const auto got = ::read (fd, chunk, sizeof (chunk));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
        {
            ::close (fd);
            if (got < 0)
                return {};
            break;
        }
        bytes.append (chunk, (size_t) got);
    }
    const juce::String text (bytes);
    const auto open = text.indexOfChar ('(');
    const auto close = text.lastIndexOfChar (')');
    if (open < 0 || close < open)
        return {};

    const auto fields = juce::StringArray::fromTokens (text.substring (close + 1).trim(), " ", "");
    return { text.substring (open + 1, close), fields.size() > 1 ? fields[1].getIntValue() : 0 };
}

ChildProcessStatus statusFrom (int waitStatus)
{
    ChildProcessStatus status;
    status.hasEnded = true;
    if (WIFEXITED (waitStatus))
        status.exitCode = WEXITSTATUS (waitStatus);
    else
        status.crashed = WIFSIGNALED (waitStatus);
    return status;
}
} // namespace

bool isExecutableFile (const juce::File& file)
{
    return file.existsAsFile() && ::access (file.getFullPathName().toRawUTF8(), X_OK) == 0;
}

std::vector<int> findChildProcesses (const juce::String& programFileName)
{
    const auto wanted = programFileName.substring (0, commLength);
    const auto self = (int) ::getpid();
    std::vector<int> pids;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto name = entry.getFile().getFileName();
        if (! name.containsOnly ("0123456789"))
            continue;

        const auto stat = readStat (entry.getFile().getChildFile ("stat"));
        if (stat.parentPid == self && stat.comm == wanted)
            pids.push_back (name.getIntValue());
    }
    return pids;
}

ChildProcessStatus pollChildProcess (int pid)
{
    if (pid <= 0)
        return { true, false, 0 };

    int waitStatus = 0;
    const auto result = ::waitpid ((pid_t) pid, &waitStatus, WNOHANG);
    if (result == 0)
        return {};
    if (result == pid)
        return statusFrom (waitStatus);
    return { true, false, 0 }; // ECHILD: not ours, or already reaped
}

ChildProcessStatus endChildProcess (int pid, int graceMilliseconds)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, graceMilliseconds);

    for (;;)
    {
        if (const auto status = pollChildProcess (pid); status.hasEnded)
            return status;
        if (juce::Time::getMillisecondCounter() >= deadline)
            break;
        juce::Thread::sleep (5);
    }

    ::kill ((pid_t) pid, SIGKILL);

    int waitStatus = 0;
    while (::waitpid ((pid_t) pid, &waitStatus, 0) < 0)
        if (errno != EINTR)
            return { true, false, 0 };
    return statusFrom (waitStatus);
}
} // namespace platform
