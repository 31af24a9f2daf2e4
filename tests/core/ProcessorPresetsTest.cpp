/*
 * These tests step through, load and reject preset files on disk and check the scale, name and
 * track colours the model ends up with. The fixture writes two user presets before it makes the
 * processor, waits for the scan to finish and only then starts counting loads, so the presets have
 * known numbers: 0 is the default, 1 is "A Three" and 2 is "B Nine".
 */
#include "core/ParameterIds.h"
#include "core/QuorvaneAudioProcessor.h"
#include "platform/PlatformFolders.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
juce::File presetsFolder()
{
    return platform::getUserDocumentsDirectory().getChildFile ("Quorvane/Presets");
}

juce::File userFolder()
{
    return presetsFolder().getChildFile ("User");
}

// Files loaded by path live outside the presets folder, so the tree stays as set up.
juce::File looseFile (const juce::String& name)
{
    return platform::getTempDirectory().getChildFile (name);
}

juce::String programWithScale (int scale)
{
    // The smallest program the tests need: the scale tells which file was loaded, so
    // programWithScale (3) reads back as 3. It gives a colour for track 0 only.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<program version=\"65551\" trackColor0=\"ff000000\">"
           "<parameters><PARAM id=\"scale0\" value=\"" + juce::String (scale) + "\"/></parameters></program>";
}

int scaleOf (QuorvaneAudioProcessor& processor)
{
    return juce::roundToInt (processor.getModel().state.getRawParameterValue (ParameterIds::scale (0).toString())->load());
}

struct LoadCounter : QuorvaneAudioProcessor::Listener
{
    void presetLoaded (QuorvaneAudioProcessor&) override { ++loads; }
    int loads = 0;
};
} // namespace

class ProcessorPresets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Presets left by an earlier run would shift the numbers the tests rely on.
        presetsFolder().deleteRecursively();
        ASSERT_TRUE (userFolder().createDirectory());
        ASSERT_TRUE (userFolder().getChildFile ("A Three.xml").replaceWithText (programWithScale (3)));
        ASSERT_TRUE (userFolder().getChildFile ("B Nine.xml").replaceWithText (programWithScale (9)));

        processor = std::make_unique<QuorvaneAudioProcessor>();
        testing_support::pumpMessagesUntil ([this] { return processor->getPresets().isScanFinished(); }, 5000);
        ASSERT_TRUE (processor->getPresets().isScanFinished());
        processor->addListener (&counter);
    }

    void TearDown() override
    {
        // Null when an assertion in SetUp failed before the processor was made; TearDown still
        // runs then.
        if (processor != nullptr)
            processor->removeListener (&counter);
        processor.reset();
        presetsFolder().deleteRecursively();
    }

    juce::String currentName() const
    {
        return processor->getModel().currentPresetTree[StateIds::currentPresetName()].toString();
    }

    std::unique_ptr<QuorvaneAudioProcessor> processor;
    LoadCounter counter;
};

TEST_F (ProcessorPresets, NextAndPreviousWrapAroundTheTree)
{
    // "default" is preset 0; without a current number "next" starts there.
    struct Step { bool next; juce::String name; int scale; };
    // From no number the steps visit presets 0, 1, 2, then wrap to 0, and backwards wrap to 2,
    // then 1.
    const Step steps[] = { { true, "default", 5 },  { true, "A Three", 3 }, { true, "B Nine", 9 },
                           { true, "default", 5 },  { false, "B Nine", 9 }, { false, "A Three", 3 } };
    for (const auto& step : steps)
    {
        processor->loadAdjacentPreset (step.next);
        EXPECT_EQ (currentName(), step.name);
        EXPECT_EQ (scaleOf (*processor), step.scale);
    }
    EXPECT_EQ (counter.loads, 6);
}

TEST_F (ProcessorPresets, AFileThatIsNoProgramChangesNothing)
{
    processor->loadPreset (1);
    ASSERT_EQ (scaleOf (*processor), 3);

    const auto broken = looseFile ("broken.xml");
    // Another root element, XML cut off in the middle, and an empty file.
    for (const auto* text : { "<notAProgram/>", "<program version=\"65551\"><parameters><PARAM id=", "" })
    {
        ASSERT_TRUE (broken.replaceWithText (text));
        EXPECT_FALSE (processor->loadPresetFile (broken.getFullPathName()));
        EXPECT_EQ (scaleOf (*processor), 3);
        EXPECT_EQ (currentName(), "A Three");
    }
    // Only the load of preset 1 at the start was announced; the three refusals were silent.
    EXPECT_EQ (counter.loads, 1);

    // A good file is named after itself, up to its last dot.
    const auto good = looseFile ("My Song.live.xml");
    ASSERT_TRUE (good.replaceWithText (programWithScale (12)));
    EXPECT_TRUE (processor->loadPresetFile (good.getFullPathName()));
    EXPECT_EQ (scaleOf (*processor), 12);
    EXPECT_EQ (currentName(), "My Song.live");
}

TEST_F (ProcessorPresets, TrackColoursSurvivePresetLoads)
{
    const auto colour0 = processor->getModel().getTrackColour (0);
    const auto colour1 = processor->getModel().getTrackColour (1);
    processor->loadPreset (2); // its file stores another colour
    // Shows that the preset was really applied, so the unchanged colours below mean something.
    // Track 0 has a stored colour to resist, track 1 has none in the file.
    EXPECT_EQ (scaleOf (*processor), 9);
    EXPECT_EQ (processor->getModel().getTrackColour (0), colour0);
    EXPECT_EQ (processor->getModel().getTrackColour (1), colour1);
}
