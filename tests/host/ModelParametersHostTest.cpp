/*
 * Checks the model parameters as a host sees them: their order, names, defaults and value texts.
 * SetUp gives each parameterised test its own instance, and setPlain and textOf then write and
 * read parameters by name. Hosts work with values from 0 to 1, so plain values are divided by the
 * parameter's highest plain value. The text-parsing test stands apart, as it runs for VST3 only
 * and loads its own host.
 */
#include "tests/host/HostFixture.h"
#include "tests/support/ModelParameterTable.h"

class ModelParametersHost : public ::testing::TestWithParam<PluginFormat>
{
protected:
    // A missing name gives a marker text instead of a null access, so the failed comparison shows
    // which parameter was not found.
    juce::String textOf (const char* name)
    {
        auto* parameter = host->findParameter (name);
        return parameter != nullptr ? parameter->getCurrentValueAsText() : "<missing " + juce::String (name) + ">";
    }

    /** Sets a parameter by its plain value and lets one block carry it to the plug-in. */
    void setPlain (const char* name, float plain, float end)
    {
        // For example, Key 1 of 0 to 11 is sent as 1/11. The caller must pass the right end, or a
        // different step is selected.
        ASSERT_TRUE (host->setParameter (name, plain / end)) << name;
        host->play ({}, host->transport().blockSize);
    }

    // A fatal failure here makes GoogleTest skip the test body, so the tests use host without
    // checking it again.
    void SetUp() override
    {
        host = loadQuorvane (GetParam());
        ASSERT_NE (host, nullptr);
    }

    std::unique_ptr<TestHost> host;
};

TEST_P (ModelParametersHost, ListsTheModelParametersFirstWithTheirDefaults)
{
    const auto& parameters = host->plugin().getParameters();
    const auto expected = testing_support::expectedModelParameters();
    ASSERT_GE (parameters.size(), (int) expected.size());

    // Compared by index, so a parameter inserted or moved in the middle fails here even if its own
    // name and default are right. Extra parameters after the table are allowed.
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& e = expected[i];
        auto* p = parameters[(int) i];
        SCOPED_TRACE (e.name.toStdString());
        EXPECT_EQ (p->getName (1024), e.name);
        EXPECT_EQ (p->isAutomatable(), e.automatable);
        EXPECT_NEAR (p->getValue(), e.defaultValue / e.end, 1.0e-6);
        if (GetParam() == PluginFormat::vst3)
        {
            EXPECT_NEAR (p->getDefaultValue(), e.defaultValue / e.end, 1.0e-6);
        }
    }
    EXPECT_EQ (parameters[0]->getName (1024), "Key Mapping 0");
    EXPECT_EQ (parameters[291]->getName (1024), "Plugin Parameter 260");
}

TEST_P (ModelParametersHost, ShowsNamesAsValueTexts)
{
    EXPECT_EQ (textOf ("Scale"), "Minor");
    EXPECT_EQ (textOf ("Scale Preset 4"), "Mixolydian");
    EXPECT_EQ (textOf ("Mapping"), "Dynamic Scale");
    EXPECT_EQ (textOf ("Chord Progression"), "All Chords");

    // Key 1 is sharp in "Minor" and flat in "Major".
    setPlain ("Key", 1, 11);
    EXPECT_EQ (textOf ("Key"), "C#");
    // Only Scale changes; Key stays at 1, and its text must still follow the new scale.
    setPlain ("Scale", 0, 34);
    EXPECT_EQ (textOf ("Key"), "Db");

    setPlain ("Chord Progression", 1, 43);
    const auto progression = textOf ("Chord Progression");
    // Splitting at single spaces leaves empty tokens between numerals, which are removed. Joining
    // again with two spaces must restore the text exactly, so stray, leading or trailing spaces
    // fail.
    auto numerals = juce::StringArray::fromTokens (progression, " ", "");
    numerals.removeEmptyStrings();
    EXPECT_EQ (numerals.size(), 4) << progression;
    EXPECT_EQ (numerals.joinIntoString ("  "), progression);
}

INSTANTIATE_TEST_SUITE_P (BothFormats, ModelParametersHost, ::testing::Values (PluginFormat::vst3, PluginFormat::vst2), formatName);

TEST (ModelParametersHostVst3, ParsesHostTextAsANumber)
{
    const auto host = loadQuorvane (PluginFormat::vst3);
    ASSERT_NE (host, nullptr);
    auto* scale = host->findParameter ("Scale");
    ASSERT_NE (scale, nullptr);

    EXPECT_NEAR (scale->getValueForText ("7"), 7.0f / 34.0f, 1.0e-6);
    // Value texts are names, but parsing reads numbers only: a scale name holds none and gives 0,
    // the first scale.
    EXPECT_NEAR (scale->getValueForText ("Dorian"), 0.0f, 1.0e-6);
    scale->setValueNotifyingHost (scale->getValueForText ("7"));
    host->play ({}, host->transport().blockSize);
    EXPECT_EQ (scale->getCurrentValueAsText(), "Minor");
}
