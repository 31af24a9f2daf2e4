#include "tests/support/TestEnvironment.h"

#include <cstdlib>
#include <unistd.h>

namespace testing_support
{
namespace
{
juce::File& sandbox()
{
    static juce::File folder;
    return folder;
}

pid_t sandboxOwner = 0;

// Thousands of test processes run per suite: each one takes its sandbox
// with it, unless asked to keep it for a look afterwards. Only the process
// that made it removes it, not a forked child exiting early.
void removeSandbox()
{
    if (::getpid() == sandboxOwner && std::getenv ("QUORVANE_KEEP_SANDBOX") == nullptr)
        sandbox().deleteRecursively();
}
} // namespace

juce::File getSandboxFolder()
{
    return sandbox();
}

void installSandboxEnvironment()
{
    if (sandbox() != juce::File())
        return;

    char pattern[] = "/tmp/quorvane-test-XXXXXX";
    const auto* made = ::mkdtemp (pattern);
    jassert (made != nullptr);
    sandbox() = juce::File (juce::String (made));
    sandboxOwner = ::getpid();
    std::atexit (removeSandbox);

    const auto set = [] (const char* name, const juce::File& folder)
    {
        folder.createDirectory();
        ::setenv (name, folder.getFullPathName().toRawUTF8(), 1);
    };
    set ("HOME", sandbox().getChildFile ("home"));
    set ("XDG_CONFIG_HOME", sandbox().getChildFile ("home/.config"));
    set ("XDG_DOCUMENTS_DIR", sandbox().getChildFile ("home/Documents"));
    set ("XDG_DATA_HOME", sandbox().getChildFile ("home/.local/share"));
    set ("TMPDIR", sandbox().getChildFile ("tmp"));
}
} // namespace testing_support
