/*
 * Builds the paths of the Torvisk executable and of the plug-ins to scan, and lays out copies in
 * sandbox folders. The root paths come from the macros TORVISK and QUORVANE_FIXTURE_PLUGINS. The
 * path lookups do not check that a file exists.
 */
#include "tests/host/ScanFixtures.h"

#include "tests/support/TestEnvironment.h"

namespace testing_support
{
juce::File getBuiltTorvisk()
{
    return juce::File (TORVISK);
}

juce::String getPluginFileName (const juce::String& format, const juce::String& name)
{
    return name + (format == "VST3" ? ".vst3" : ".so");
}

juce::File getFixturePlugin (const juce::String& format, const juce::String& name)
{
    return juce::File (QUORVANE_FIXTURE_PLUGINS).getChildFile (format).getChildFile (getPluginFileName (format, name));
}

juce::File makeEmptyFolder (const juce::String& name)
{
    auto folder = getSandboxFolder().getChildFile ("scan").getChildFile (name);
    // A second call with the same name wipes what the first one's caller put there.
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

juce::File copyFixturePlugin (const juce::String& format, const juce::String& name, const juce::File& folder,
                              const juce::String& newName)
{
    const auto source = getFixturePlugin (format, name);
    const auto targetName = newName.isEmpty() ? name : newName;
    const auto target = folder.getChildFile (getPluginFileName (format, targetName));

    // A VST2 plug-in is a single file, while a VST3 is a folder that must be copied whole.
    if (format != "VST3")
    {
        source.copyFileTo (target);
        return target;
    }

    source.copyDirectoryTo (target);
    // A bundle's binary carries the bundle's name.
    const auto binaries = target.getChildFile ("Contents").findChildFiles (juce::File::findFiles, true, name + ".so");
    // With newName "Other", FixtureEffect.so inside the bundle becomes Other.so, to match
    // Other.vst3.
    for (const auto& binary : binaries)
        binary.moveFileTo (binary.getSiblingFile (targetName + ".so"));
    return target;
}

juce::File getSystemVst2Plugin (const juce::String& fileName)
{
    return juce::File ("/usr/lib/vst").getChildFile (fileName);
}
} // namespace testing_support
