// Through a host, in both formats: the same events and automation rendered
// with the host's message thread running beside the audio and with it
// starved, as in an offline bounce, give the same output.

#include "tests/host/HostFixture.h"
#include "tests/support/DeterminismScenarios.h"

namespace
{
std::string render (PluginFormat format, const determinism::Scenario& scenario, TestHost::MessageThread messageThread)
{
    auto host = loadQuorvane (format);
    if (host == nullptr)
        return "not loaded";
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100); // construction's own work, in both modes

    std::vector<TestHost::TimedEvent> input;
    for (const auto& note : scenario.notes)
        input.push_back ({ note.sample, note.message });
    std::vector<TestHost::TimedChange> changes;
    for (const auto& change : scenario.changes)
        changes.push_back ({ change.sample, change.parameterName, change.normalisedValue });
    // The host's message thread sets them between blocks: a VST2 hears of
    // them on that thread, a VST3 in the next block.
    for (const auto& change : scenario.editorChanges)
        changes.push_back ({ change.sample, change.parameterName, change.normalisedValue, true });

    bool ok = false;
    const auto out = host->playOnAudioThread (input, changes, scenario.length, messageThread, ok);
    EXPECT_TRUE (ok) << "a scenario names a parameter the plug-in does not have";
    return eventText (out);
}
} // namespace

class DeterminismHost : public ::testing::TestWithParam<PluginFormat>
{
};

TEST_P (DeterminismHost, OutputIsTheSameWithTheMessageThreadRunningOrStarved)
{
    for (const auto& scenario : determinism::scenarios())
    {
        // A model setting and a second instance: in-process only.
        if (scenario.blackKeysChooseChordGroups || ! scenario.secondNotes.empty())
            continue;
        SCOPED_TRACE (scenario.name);
        const auto running = render (GetParam(), scenario, TestHost::MessageThread::running);
        const auto starved = render (GetParam(), scenario, TestHost::MessageThread::starved);
        EXPECT_FALSE (running.empty());
        EXPECT_EQ (running, starved);
    }
}

INSTANTIATE_TEST_SUITE_P (BothFormats, DeterminismHost, ::testing::Values (PluginFormat::vst3, PluginFormat::vst2), formatName);
