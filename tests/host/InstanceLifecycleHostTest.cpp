#include "tests/host/HostFixture.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <execinfo.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <pthread.h>
#include <unistd.h>

namespace
{
// Every fork of the process, the plug-in's own framework copy included. The
// first few say who forked, for a failure that does not come again.
struct ForkRecord
{
    bool onTestThread = false;
    std::array<void*, 32> frames {};
    int depth = 0;
};

std::atomic<int> forks { 0 };
std::array<ForkRecord, 4> forkRecords;
pthread_t testThread;

void recordFork()
{
    const auto index = forks++;
    if (index >= (int) forkRecords.size())
        return;
    auto& record = forkRecords[(size_t) index];
    record.onTestThread = pthread_equal (pthread_self(), testThread) != 0;
    record.depth = backtrace (record.frames.data(), (int) record.frames.size());
}

void countForks()
{
    testThread = pthread_self();
    static const auto registered = pthread_atfork (recordFork, nullptr, nullptr) == 0;
    ASSERT_TRUE (registered);
}

// Whole, whatever size the file claims (/proc reports 0).
std::string readProcFile (const juce::File& file)
{
    std::ifstream stream (file.getFullPathName().toStdString(), std::ios::binary);
    return { std::istreambuf_iterator<char> (stream), std::istreambuf_iterator<char>() };
}

// The forks from `first` on: the forking thread and its stack, then the
// children still there (a child may have exited and been reaped already).
std::string describeForks (int first)
{
    juce::String text;
    for (auto index = first; index < juce::jmin (forks.load(), (int) forkRecords.size()); ++index)
    {
        const auto& record = forkRecords[(size_t) index];
        text << "fork " << index << " from " << (record.onTestThread ? "the test's thread" : "another thread") << ":\n";
        std::unique_ptr<char*, void (*) (void*)> symbols (backtrace_symbols (record.frames.data(), record.depth), std::free);
        for (int i = 0; symbols != nullptr && i < record.depth; ++i)
            text << "    " << symbols.get()[i] << "\n";
    }

    const auto self = juce::String ((int) ::getpid());
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false, "[0-9]*"))
    {
        // "pid (comm) state ppid ...": comm may hold spaces and brackets.
        const auto stat = juce::String (readProcFile (entry.getChildFile ("stat")));
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");
        if (fields.size() < 2 || fields[1] != self)
            continue;
        auto command = readProcFile (entry.getChildFile ("cmdline"));
        std::replace (command.begin(), command.end(), '\0', ' ');
        text << "child " << entry.getFileName() << " (" << fields[0] << "): " << juce::String (command).trim() << "\n";
    }
    return text.toStdString();
}

// Points the framework at no X server for the object's life. The plug-in's
// framework copy reads the display from its own message thread, and there
// brings up its desktop when any other client's window is configured (the
// editor tests' windows beside this one): without a display, only what the
// instances themselves do is seen. Bringing up the desktop forks all the same.
class WithoutDisplay
{
public:
    WithoutDisplay()
    {
        if (const auto* value = std::getenv ("DISPLAY"))
            saved = value;
        ::setenv ("DISPLAY", ":65535", 1);
    }

    ~WithoutDisplay()
    {
        if (saved.has_value())
            ::setenv ("DISPLAY", saved->c_str(), 1);
        else
            ::unsetenv ("DISPLAY");
    }

private:
    std::optional<std::string> saved;
};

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
    const WithoutDisplay withoutDisplay;
    countForks();
    const auto before = forks.load();

    auto first = loadQuorvane (GetParam());
    ASSERT_NE (first, nullptr);
    auto second = loadQuorvane (GetParam());
    ASSERT_NE (second, nullptr);
    second->setState (first->getState());
    first->play (events ("0 90 30 64\n256 80 30 00"), 2048);

    EXPECT_EQ (forks.load(), before) << describeForks (before);
}

INSTANTIATE_TEST_SUITE_P (BothFormats, InstanceLifecycleHost, ::testing::Values (PluginFormat::vst3, PluginFormat::vst2), formatName);
