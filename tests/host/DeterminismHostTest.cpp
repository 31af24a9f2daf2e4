// Through a host, in both formats: the same events and automation rendered
// with the host's message thread running beside the audio and with it
// starved, as in an offline bounce, give the same output.

#include "tests/host/HostFixture.h"
#include "tests/support/DeterminismScenarios.h"
#include "tests/support/EditorChangeHandOver.h"
#include "tests/support/TestRequirements.h"

#include <chrono>
#include <memory>
#include <thread>

namespace
{
/** The plug-in's editor in a window of the host. While it is open, the
    plug-in's messages are delivered on the host's message thread (through
    its run loop or its idle calls), so a starved host starves the plug-in's
    message thread too, and a VST2 hears a change the host makes there on
    the plug-in's message thread, as it hears its editor's. */
class OpenEditor
{
public:
    explicit OpenEditor (juce::AudioProcessor& plugin)
        : editor (plugin.createEditorIfNeeded()), window ("Quorvane", juce::Colours::black, 0)
    {
        if (editor == nullptr)
            return;
        window.setUsingNativeTitleBar (true);
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
        const auto deadline = juce::Time::getMillisecondCounter() + 30000;
        while (! editor->isShowing() && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    ~OpenEditor() { window.clearContentComponent(); }

    bool isShowing() const { return editor != nullptr && editor->isShowing(); }

private:
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::DocumentWindow window;
};

enum class Editor
{
    closed,
    open
};

void setFromTheEditor (TestHost& host, const determinism::Change& change)
{
    if (auto* parameter = host.findParameter (change.parameterName))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (change.normalisedValue);
        parameter->endChangeGesture();
    }
    else
    {
        ADD_FAILURE() << "no parameter \"" << change.parameterName << "\"";
    }
}

// Two instances in one host process, on one audio thread, the second played
// after the first in each block as a host plays its tracks; the first's
// editor is open.
std::string renderTwo (PluginFormat format, const determinism::Scenario& scenario, TestHost::MessageThread messageThread)
{
    auto first = loadQuorvane (format);
    auto second = loadQuorvane (format);
    if (first == nullptr || second == nullptr)
        return "not loaded";
    const OpenEditor editor (first->plugin());
    if (! editor.isShowing())
        return "no editor shown";
    bool ok = true;
    for (auto* host : { first.get(), second.get() })
        host->playOnAudioThread ({}, {}, 0, messageThread, ok); // sets the processing mode only
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100); // construction's own work, in both modes

    const auto starved = messageThread == TestHost::MessageThread::starved;
    determinism::EditorChangeHandOver editorChanges;
    std::vector<TestHost::TimedEvent> out[2];
    std::thread audio ([&]
    {
        const auto began = std::chrono::steady_clock::now();
        const auto blockSize = (juce::int64) first->transport().blockSize;
        for (juce::int64 offset = 0; offset < scenario.length; offset += blockSize)
        {
            const auto length = juce::jmin (blockSize, scenario.length - offset);
            editorChanges.handOver (scenario.editorChanges, offset, length);
            const auto inBlock = [&] (juce::int64 sample) { return sample >= offset && sample < offset + length; };
            for (int i = 0; i < 2; ++i)
            {
                auto& host = i == 0 ? *first : *second;
                for (const auto& change : i == 0 ? scenario.changes : scenario.secondChanges)
                    if (auto* parameter = host.findParameter (change.parameterName); parameter != nullptr && inBlock (change.sample))
                        parameter->setValueNotifyingHost (change.normalisedValue);
                std::vector<TestHost::TimedEvent> block;
                for (const auto& note : i == 0 ? scenario.notes : scenario.secondNotes)
                    if (inBlock (note.sample))
                        block.push_back ({ note.sample - offset, note.message });
                const auto played = host.play (block, (int) length);
                out[i].insert (out[i].end(), played.begin(), played.end());
            }

            if (! starved)
                std::this_thread::sleep_until (began + std::chrono::microseconds ((offset + length) * 1000000 / (juce::int64) first->transport().sampleRate));
        }
        editorChanges.finish();
    });

    editorChanges.serve (starved, [&] (const determinism::Change& change) { setFromTheEditor (*first, change); });
    audio.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100); // the message thread catches up at the end
    return eventText (out[0]) + "-- second instance\n" + eventText (out[1]);
}

std::string render (PluginFormat format, const determinism::Scenario& scenario, TestHost::MessageThread messageThread,
                    Editor withEditor)
{
    if (! scenario.secondNotes.empty())
        return renderTwo (format, scenario, messageThread);

    auto host = loadQuorvane (format);
    if (host == nullptr)
        return "not loaded";
    std::unique_ptr<OpenEditor> editor;
    if (withEditor == Editor::open)
    {
        editor = std::make_unique<OpenEditor> (host->plugin());
        if (! editor->isShowing())
            return "no editor shown";
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100); // construction's own work, in both modes

    std::vector<TestHost::TimedEvent> input;
    for (const auto& note : scenario.notes)
        input.push_back ({ note.sample, note.message });
    std::vector<TestHost::TimedChange> changes;
    for (const auto& change : scenario.changes)
        changes.push_back ({ change.sample, change.parameterName, change.normalisedValue });
    // The host's message thread sets them between blocks, with the editor
    // open: a VST2 hears of them on the plug-in's message thread, as of its
    // editor's; a VST3 in the next block (its host tells the controller
    // later, which then finds them applied).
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
    QUORVANE_REQUIRE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty(), "a display (the editor's scenarios)");
    for (const auto& scenario : determinism::scenarios())
    {
        // A model setting no host reaches: in-process only.
        if (scenario.blackKeysChooseChordGroups)
            continue;
        SCOPED_TRACE (scenario.name);
        const auto editor = scenario.editorChanges.empty() ? Editor::closed : Editor::open;
        const auto running = render (GetParam(), scenario, TestHost::MessageThread::running, editor);
        const auto starved = render (GetParam(), scenario, TestHost::MessageThread::starved, editor);
        EXPECT_FALSE (running.empty());
        EXPECT_EQ (running, starved);
    }
}

// A change the host makes on its message thread while the editor is open, as
// the editor makes it, plays as the same change automated in the block it
// falls before: the chord is built again for the key that was played.
TEST_P (DeterminismHost, AnEditorChangePlaysAsTheSameAutomationAtItsBlock)
{
    QUORVANE_REQUIRE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty(), "a display");
    for (const auto& scenario : determinism::scenarios())
    {
        if (scenario.editorChanges.empty())
            continue;
        SCOPED_TRACE (scenario.name);
        EXPECT_EQ (render (GetParam(), scenario, TestHost::MessageThread::starved, Editor::open),
                   render (GetParam(), determinism::withEditorChangesAutomated (scenario), TestHost::MessageThread::starved, Editor::open));
    }
}

INSTANTIATE_TEST_SUITE_P (BothFormats, DeterminismHost, ::testing::Values (PluginFormat::vst3, PluginFormat::vst2), formatName);
