#pragma once

#include <juce_core/juce_core.h>

/** Where the scan tests find the built Torvisk and the fixture plug-ins, and
    folders in the test sandbox to lay plug-ins out for one test. */
namespace testing_support
{
juce::File getBuiltTorvisk();

/** A built fixture plug-in: format "VST3" or "VST", name "FixtureInstrument",
    "FixtureEffect", "FixtureCrasher" or "FixtureHanger". */
juce::File getFixturePlugin (const juce::String& format, const juce::String& name);

/** The file name a plug-in of that format gets ("X.vst3" or "X.so"). */
juce::String getPluginFileName (const juce::String& format, const juce::String& name);

/** A new, empty folder in the sandbox; `name` may hold any characters. */
juce::File makeEmptyFolder (const juce::String& name);

/** Copies a fixture plug-in into a folder, optionally under another name. */
juce::File copyFixturePlugin (const juce::String& format, const juce::String& name, const juce::File& folder,
                              const juce::String& newName = {});

/** The Debian-packaged instruments and effects the tests scan besides our own. */
juce::File getSystemVst2Plugin (const juce::String& fileName);
} // namespace testing_support
