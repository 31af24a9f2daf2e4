/*
 * Resolves each folder from an environment variable first and from a path below the home
 * directory, or /tmp, last. Unset and relative paths become an empty File in absoluteOrEmpty,
 * which tells the caller to try its next source. The documents lookup also reads user-dirs.dirs in
 * the configuration folder, so XDG_CONFIG_HOME can change its result. Nothing is cached, and no
 * folder is created here.
 */
#include "platform/PlatformFolders.h"

namespace platform
{
namespace
{
juce::String environment (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {});
}

juce::File homeDirectory()
{
    const auto home = environment ("HOME");
    if (home.isNotEmpty() && juce::File::isAbsolutePath (home))
        return juce::File (home);
    return juce::File ("~").getFullPathName();
}

juce::File absoluteOrEmpty (const juce::String& path)
{
    return path.isNotEmpty() && juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

// Reads XDG_DOCUMENTS_DIR from user-dirs.dirs, as xdg-user-dirs writes it:
// XDG_DOCUMENTS_DIR="$HOME/Documents"
juce::File documentsFromUserDirs (const juce::File& configHome)
{
    const auto file = configHome.getChildFile ("user-dirs.dirs");
    if (! file.existsAsFile())
        return {};

    juce::StringArray lines;
    file.readLines (lines);
    for (auto line : lines)
    {
        line = line.trim();
        if (! line.startsWith ("XDG_DOCUMENTS_DIR="))
            continue;

        auto value = line.fromFirstOccurrenceOf ("=", false, false).trim().unquoted();
        // With HOME=/home/user, the value $HOME/Documents loses its first 5 characters and becomes
        // /home/user/Documents.
        if (value.startsWith ("$HOME"))
            value = homeDirectory().getFullPathName() + value.substring (5);
        // The first matching line decides: an empty or relative value ends the search and leaves
        // the caller to use ~/Documents.
        return absoluteOrEmpty (value);
    }
    return {};
}
} // namespace

juce::File getUserApplicationDataDirectory()
{
    if (auto configHome = absoluteOrEmpty (environment ("XDG_CONFIG_HOME")); configHome != juce::File())
        return configHome;
    return homeDirectory().getChildFile (".config");
}

juce::File getUserDocumentsDirectory()
{
    if (auto documents = absoluteOrEmpty (environment ("XDG_DOCUMENTS_DIR")); documents != juce::File())
        return documents;
    if (auto documents = documentsFromUserDirs (getUserApplicationDataDirectory()); documents != juce::File())
        return documents;
    return homeDirectory().getChildFile ("Documents");
}

juce::File getTempDirectory()
{
    if (auto temp = absoluteOrEmpty (environment ("TMPDIR")); temp != juce::File())
        return temp;
    return juce::File ("/tmp");
}
} // namespace platform
