#pragma once

#include "tools/testhost/TestHost.h"
#include <gtest/gtest.h>

/** The two built plug-in files, so each host test runs against both. */
enum class PluginFormat
{
    vst3,
    vst2
};

juce::File getPluginFile (PluginFormat format);
std::string formatName (const ::testing::TestParamInfo<PluginFormat>& info);

/** Loads the plug-in of the test's format and wraps it in a TestHost. */
std::unique_ptr<TestHost> loadQuorvane (PluginFormat format, TestHost::Transport transport = {});

/** Events from "sample hexbytes" lines. */
std::vector<TestHost::TimedEvent> events (const char* text);

/** Emitted events as "sample hexbytes" lines, for readable comparisons;
    without times, the bytes of each event sorted, for hosts that move events. */
std::string eventText (const std::vector<TestHost::TimedEvent>& events, bool withTimes = true);

juce::File getLogFile();
