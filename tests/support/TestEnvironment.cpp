#include "tests/support/TestEnvironment.h"

#include <cstdlib>

namespace testing_support
{
namespace
{
juce::File& sandbox()
{
    static juce::File folder;
    return folder;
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
