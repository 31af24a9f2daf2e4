/*
 * Lets one test body run against both plug-in files: the format picks the path to load, and events
 * go in and come out as text lines.
 */
#include "tests/host/HostFixture.h"

#include "tests/support/TestEnvironment.h"

juce::File getPluginFile (PluginFormat format)
{
    return juce::File (format == PluginFormat::vst3 ? QUORVANE_VST3 : QUORVANE_VST2);
}

std::string formatName (const ::testing::TestParamInfo<PluginFormat>& info)
{
    // Ends up in each test's name, where GoogleTest takes only letters, digits and underscores.
    return info.param == PluginFormat::vst3 ? "VST3" : "VST2";
}

std::unique_ptr<TestHost> loadQuorvane (PluginFormat format, TestHost::Transport transport)
{
    juce::String error;
    auto instance = TestHost::loadPlugin (getPluginFile (format), transport.sampleRate, transport.blockSize, error);
    if (instance == nullptr)
    {
        // Fails the test without stopping it: the caller gets null and must check for it before
        // use.
        ADD_FAILURE() << "could not load " << getPluginFile (format).getFullPathName() << ": " << error;
        return {};
    }
    return std::make_unique<TestHost> (std::move (instance), transport);
}

std::vector<TestHost::TimedEvent> events (const char* text)
{
    return TestHost::parseEventList (text);
}

std::string eventText (const std::vector<TestHost::TimedEvent>& list, bool withTimes)
{
    auto text = TestHost::formatEventList (list);
    if (! withTimes)
    {
        juce::StringArray lines;
        // Cuts the time off, "6000 80 30 00" becoming "80 30 00"; the sort below then makes lists
        // equal whatever order their events came in.
        for (const auto& line : juce::StringArray::fromLines (text))
            if (line.isNotEmpty())
                lines.add (line.fromFirstOccurrenceOf (" ", false, false));
        lines.sort (false);
        text = lines.joinIntoString ("\n") + "\n";
    }
    return text.toStdString();
}

juce::File getLogFile()
{
    return testing_support::getSandboxFolder().getChildFile ("home/.config/Quorvane/Quorvane Log.txt");
}
