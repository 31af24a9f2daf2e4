/*
 * Points HOME, the XDG variables and TMPDIR at sandbox folders and checks which directories the
 * platform functions then return. Each test changes the environment through a ScopedEnvironment,
 * whose destructor puts it back even when an ASSERT leaves the test early. The functions are
 * called again after the variables change, so an answer kept from an earlier call would fail here.
 */
#include "platform/PlatformFolders.h"
#include "core/ApplicationDataFolder.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <cstdlib>

namespace
{
/** Sets environment variables for one test and puts the old values back. */
class ScopedEnvironment
{
public:
    void set (const char* name, const char* value)
    {
        // Only the first change of a name records the old value. XDG_CONFIG_HOME is set twice in
        // the first test; saving again would restore the "cfg" path instead of the original.
        if (saved.find (name) == saved.end())
        {
            const auto* old = std::getenv (name);
            // Copied into a string because setenv may invalidate the pointer from getenv. nullopt
            // means the variable did not exist, which differs from an empty value, so the
            // destructor removes it again.
            saved[name] = old != nullptr ? std::optional<std::string> (old) : std::nullopt;
        }
        if (value != nullptr)
            ::setenv (name, value, 1);
        else
            ::unsetenv (name);
    }

    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : saved)
            if (value)
                ::setenv (name.c_str(), value->c_str(), 1);
            else
                ::unsetenv (name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> saved;
};
} // namespace

TEST (PlatformFolders, FollowTheXdgVariablesAndFallBackToHome)
{
    const auto root = testing_support::getSandboxFolder().getChildFile ("folders");
    const auto home = root.getChildFile ("someone");
    ASSERT_TRUE (home.createDirectory());
    ScopedEnvironment env;
    env.set ("HOME", home.getFullPathName().toRawUTF8());

    env.set ("XDG_CONFIG_HOME", root.getChildFile ("cfg").getFullPathName().toRawUTF8());
    env.set ("XDG_DOCUMENTS_DIR", root.getChildFile ("docs").getFullPathName().toRawUTF8());
    env.set ("TMPDIR", root.getChildFile ("tmp").getFullPathName().toRawUTF8());
    EXPECT_EQ (platform::getUserApplicationDataDirectory(), root.getChildFile ("cfg"));
    EXPECT_EQ (getApplicationDataFolder(), root.getChildFile ("cfg/Quorvane"));
    EXPECT_EQ (platform::getUserDocumentsDirectory(), root.getChildFile ("docs"));
    EXPECT_EQ (platform::getTempDirectory(), root.getChildFile ("tmp"));

    // Unset or relative values are ignored, as the XDG rules say.
    env.set ("XDG_CONFIG_HOME", "relative/cfg");
    env.set ("XDG_DOCUMENTS_DIR", nullptr);
    env.set ("TMPDIR", nullptr);
    EXPECT_EQ (platform::getUserApplicationDataDirectory(), home.getChildFile (".config"));
    EXPECT_EQ (platform::getUserDocumentsDirectory(), home.getChildFile ("Documents"));
    EXPECT_EQ (platform::getTempDirectory(), juce::File ("/tmp"));
}

TEST (PlatformFolders, DocumentsComeFromUserDirsWhenSet)
{
    const auto home = testing_support::getSandboxFolder().getChildFile ("userdirs-home");
    ASSERT_TRUE (home.getChildFile (".config").createDirectory());
    ASSERT_TRUE (home.getChildFile (".config/user-dirs.dirs")
                     .replaceWithText ("# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"));

    ScopedEnvironment env;
    env.set ("HOME", home.getFullPathName().toRawUTF8());
    // With this unset the configuration folder is HOME/.config, where user-dirs.dirs was just
    // written.
    env.set ("XDG_CONFIG_HOME", nullptr);
    env.set ("XDG_DOCUMENTS_DIR", nullptr);
    EXPECT_EQ (platform::getUserDocumentsDirectory(), home.getChildFile ("Dokumente"));
}
