/*
 * Makes a per-user temporary folder and, separately, new empty files, using POSIX calls and
 * reporting failures as a Result that carries the path and the reason. The folder is created first
 * and checked afterwards, so one left from an earlier run passes the same tests as a new one.
 * Files are closed as soon as they exist, so a writer has to open them again by name.
 */
#include "platform/PrivateFiles.h"
#include "platform/PlatformFolders.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{
juce::Result failure (const juce::File& file, const juce::String& why)
{
    return juce::Result::fail (file.getFullPathName() + ": " + why);
}

// Reads errno, so it has to run before another call can overwrite it.
juce::String systemError() { return std::strerror (errno); }
} // namespace

juce::Result getPrivateTempDirectory (const juce::String& prefix, juce::File& folder)
{
    folder = getTempDirectory().getChildFile (prefix + "-" + juce::String ((juce::int64) ::geteuid()));
    const auto pathText = folder.getFullPathName();
    const auto* path = pathText.toRawUTF8();

    if (::mkdir (path, S_IRWXU) != 0 && errno != EEXIST)
        return failure (folder, "cannot be created: " + systemError());

    struct stat info {};
    // lstat describes a link itself; stat would follow it, and the S_ISLNK test below could not
    // match.
    if (::lstat (path, &info) != 0)
        return failure (folder, systemError());
    if (S_ISLNK (info.st_mode))
        return failure (folder, "is a link");
    if (! S_ISDIR (info.st_mode))
        return failure (folder, "is not a folder");
    if (info.st_uid != ::geteuid())
        return failure (folder, "belongs to another user");
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0 && ::chmod (path, S_IRWXU) != 0)
        return failure (folder, "permissions cannot be narrowed: " + systemError());

    return juce::Result::ok();
}

juce::Result createNewPrivateFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    const auto handle = ::open (path.toRawUTF8(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                S_IRUSR | S_IWUSR);
    if (handle < 0)
        return failure (file, systemError());
    ::close (handle);
    return juce::Result::ok();
}
} // namespace platform
