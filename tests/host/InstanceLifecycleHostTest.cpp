#include "tests/host/HostFixture.h"

#include <atomic>
#include <pthread.h>

namespace
{
// Every fork of the process, the plug-in's own framework copy included.
std::atomic<int> forks { 0 };

void countForks()
{
    static const auto registered = pthread_atfork ([] { ++forks; }, nullptr, nullptr) == 0;
    ASSERT_TRUE (registered);
}

int countLines (const juce::String& log, const juce::String& text)
{
    int count = 0;
    for (const auto& line : juce::StringArray::fromLines (log))
        count += line.contains (text) ? 1 : 0;
    return count;
}
} // namespace

class InstanceLifecycleHost : public ::testing::TestWithParam<PluginFormat>
{
};

TEST_P (InstanceLifecycleHost, BannerOnceWhileInstancesLiveAndNumbersNeverReused)
{
    if (getLogFile().existsAsFile())
        GTEST_SKIP() << "reads the log of a fresh process; ctest runs each test alone";

    auto first = loadQuorvane (GetParam());
    ASSERT_NE (first, nullptr);
    // The framework shuts down whenever a host closes the last instance (hosts
    // do so after reading a plug-in's description), and the log with it; while
    // an instance lives, further instances add no banner.
    const auto bannersBefore = countLines (getLogFile().loadFileAsString(), "Quorvane Version: 1.0.15");
    EXPECT_GE (bannersBefore, 1);

    auto second = loadQuorvane (GetParam());
    ASSERT_NE (second, nullptr);
    first.reset();
    auto third = loadQuorvane (GetParam());
    ASSERT_NE (third, nullptr);

    const auto log = getLogFile().loadFileAsString();
    EXPECT_EQ (countLines (log, "Quorvane Version: 1.0.15"), bannersBefore) << log;
    EXPECT_EQ (countLines (log, "=========="), 2 * bannersBefore); // each banner has two rules

    // Count numbers, not loads (hosts make instances of their own to read a
    // description): 0, 1, 2, ... each once, never reused after a deletion.
    std::vector<int> numbers;
    for (const auto& line : juce::StringArray::fromLines (log))
    {
        if (! line.contains ("=========> New instance: "))
            continue;
        numbers.push_back (line.fromLastOccurrenceOf (" ", false, false).getIntValue());
        // Every line carries its time stamp: "15 Dec 2026 5:49:35: ..."
        EXPECT_TRUE (line.matchesWildcard ("* * * *:*:*: =========> New instance: *", false)) << line;
    }
    ASSERT_GE (numbers.size(), 3u);
    for (size_t i = 0; i < numbers.size(); ++i)
        EXPECT_EQ (numbers[i], (int) i);
    EXPECT_EQ (countLines (log, "prepareToPlay: sampleRate: 48000 estimateBlockSize: 512"), 3);
}

TEST_P (InstanceLifecycleHost, LogIsCutToItsLast128KilobytesWhenOpened)
{
    const auto logFile = getLogFile();
    if (logFile.existsAsFile())
        GTEST_SKIP() << "the log is opened once per process; ctest runs each test alone";
    ASSERT_TRUE (logFile.getParentDirectory().createDirectory());
    juce::String old;
    for (int i = 0; i < 300 * 1024 / 64; ++i)
        old << "old line " << juce::String (i).paddedLeft ('0', 8) << juce::String::repeatedString ("x", 45) << "\n";
    ASSERT_TRUE (logFile.replaceWithText (old));

    const auto host = loadQuorvane (GetParam());
    ASSERT_NE (host, nullptr);

    const auto log = logFile.loadFileAsString();
    EXPECT_LT (logFile.getSize(), 128 * 1024 + 8 * 1024);
    EXPECT_FALSE (log.contains ("old line 00000000"));
    EXPECT_TRUE (log.contains ("old line 00004799"));
    EXPECT_EQ (countLines (log, "=========> New instance: 0"), 1);
}

// The framework's desktop asks a child process for the desktop settings and
// waits for it (some 60 ms): a host that only creates, restores and plays
// instances must not bring it up.
TEST_P (InstanceLifecycleHost, InstancesStartNoChildProcessUntilAnEditorOpens)
{
    countForks();
    const auto before = forks.load();

    auto first = loadQuorvane (GetParam());
    ASSERT_NE (first, nullptr);
    auto second = loadQuorvane (GetParam());
    ASSERT_NE (second, nullptr);
    second->setState (first->getState());
    first->play (events ("0 90 30 64\n256 80 30 00"), 2048);

    EXPECT_EQ (forks.load(), before);
}

INSTANTIATE_TEST_SUITE_P (BothFormats, InstanceLifecycleHost, ::testing::Values (PluginFormat::vst3, PluginFormat::vst2), formatName);
