/*
 * Checks the default program from two sides. One test builds the program as XML from a freshly
 * constructed processor and compares it with what createDefaultProgramXml returns. The other loads
 * that returned program into a model and reads the values and step patterns back. Both use the
 * tables of patterns and parameterless entries, so an edit there changes what is generated as well
 * as what loading must yield.
 */
#include "core/DefaultTrackColours.h"
#include "core/PresetsManager.h"
#include "core/QuorvaneAudioProcessor.h"
#include "tests/core/ModelFixture.h"

#include <gtest/gtest.h>

// The built-in program is generated from the plug-in's own parameter list
// (every host parameter at its default) plus the fixed parts below. When a
// parameter is added, changed or removed, the first test fails and writes
// the regenerated program beside the test binary, to be copied over
// resources/programs/default.xml.

namespace
{
// Steps that are on in the four patterns of either engine.
const std::vector<std::vector<int>> defaultPatterns {
    { 0, 1, 3, 6, 7, 9, 12, 14 },
    { 0, 2, 3, 5, 7, 8, 12, 14 },
    { 0, 3, 5, 7, 8, 10, 12, 13, 14 },
    { 0, 1, 2, 5, 7, 10, 12, 13, 14 },
};

// Entries kept for older readers of the program; no parameter reads them.
const std::vector<std::pair<const char*, double>> entriesWithoutParameter {
    { "bypass", 0.0 }, { "bpm", 120.0 }, { "scene", 0.0 }, { "InputActive0", 1.0 },
    { "cg0RootSeparate", 0.0 }, { "cgOutputChannel0", 1.0 }, { "currCG", 0.0 }, { "currML", 0.0 },
};

// Chord-group presets stored without a value: loading gives them their defaults.
bool storedWithoutValue (const juce::String& id)
{
    // chordGroup1 matches and is written as an id alone, while chordGroup0 and chordGroupPreset
    // share the prefix but keep their values.
    return id.startsWith ("chordGroup") && id != "chordGroup0" && id != "chordGroupPreset";
}

// The order of these calls matters: the comparison in the first test counts the order of children
// and of attributes, so moving a section, or setting value before id, makes it fail even with the
// same content. The caller owns the returned tree.
std::unique_ptr<juce::XmlElement> generateDefaultProgram()
{
    QuorvaneAudioProcessor processor;

    auto program = std::make_unique<juce::XmlElement> ("program");
    program->setAttribute ("version", "327681");

    auto* steps = program->createNewChildElement ("stepsequencer");
    for (const auto* type : { "cg", "ml" })
    {
        auto* patterns = steps->createNewChildElement ("patterns");
        patterns->setAttribute ("type", type);
        for (int p = 0; p < (int) defaultPatterns.size(); ++p)
        {
            auto* pattern = patterns->createNewChildElement ("pattern");
            pattern->setAttribute ("num", p);
            for (int s = 0; s < 16; ++s)
            {
                auto* step = pattern->createNewChildElement ("step");
                step->setAttribute ("num", s);
                const auto& on = defaultPatterns[(size_t) p];
                // Off steps are written too, so each pattern holds sixteen step elements. In
                // pattern 0, step 2 is not in the list and gets 0, while step 3 is found and gets
                // 1.
                step->setAttribute ("isOn", std::find (on.begin(), on.end(), s) != on.end() ? 1 : 0);
            }
        }
    }

    auto* parameters = program->createNewChildElement ("parameters");
    parameters->setAttribute ("trackColor0", getDefaultTrackColours()[0]);
    parameters->setAttribute ("trackColor1", getDefaultTrackColours()[1]);

    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
            continue;
        auto* param = parameters->createNewChildElement ("PARAM");
        param->setAttribute ("id", ranged->paramID);
        if (! storedWithoutValue (ranged->paramID))
        {
            // The host-side default is normalised to 0..1, but the program stores plain units. On
            // a linear range of 0 to 10, a default of 0.5 would be stored as "5.0".
            const auto plain = ranged->convertFrom0to1 (ranged->getDefaultValue());
            param->setAttribute ("value", juce::var ((double) plain).toString()); // the framework's text, "5.0"
        }
    }

    for (const auto& [id, value] : entriesWithoutParameter)
    {
        auto* param = parameters->createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        param->setAttribute ("value", juce::var (value).toString());
    }
    return program;
}

// Returns the first matching entry as text. The two markers tell an entry without a value from one
// that is missing; a program with no parameters element also reads as absent.
juce::String paramValue (const juce::XmlElement& program, const juce::String& id)
{
    if (auto* parameters = program.getChildByName ("parameters"))
        for (auto* param : parameters->getChildWithTagNameIterator ("PARAM"))
            if (param->getStringAttribute ("id") == id)
                return param->getStringAttribute ("value", "<no value>");
    return "<absent>";
}
} // namespace

TEST (DefaultProgram, EmbeddedProgramMatchesTheParameterLayout)
{
    const auto embedded = createDefaultProgramXml();
    ASSERT_NE (embedded, nullptr) << "the embedded default program does not parse";

    const auto generated = generateDefaultProgram();
    // Passing false makes attribute order count. Values are compared as text, so "5" and "5.0" are
    // a mismatch.
    if (! embedded->isEquivalentTo (generated.get(), false))
    {
        const juce::File out (QUORVANE_GENERATED_DEFAULT_PROGRAM);
        // Asserted before the failure message, so that message names a file that was really
        // written.
        ASSERT_TRUE (generated->writeTo (out));
        FAIL() << "The embedded default program is out of date with the parameters. Regenerated: "
               << out.getFullPathName() << " - copy it to resources/programs/default.xml";
    }
}

TEST (DefaultProgram, LoadingItGivesTheDocumentedDefaults)
{
    const auto program = createDefaultProgramXml();
    ASSERT_NE (program, nullptr);
    EXPECT_EQ (program->getStringAttribute ("version"), "327681");
    EXPECT_EQ (program->getChildByName ("currentPreset"), nullptr) << "a preset carries no current-preset part";
    EXPECT_EQ (paramValue (*program, "chordGroup1"), "<no value>");

    testing_support::ModelHost host;
    ASSERT_TRUE (host.model.loadProgramXml (*program, false).wasOk());

    struct Case { juce::String id; float value; };
    // chordGroup1 to chordGroup5 have no stored value, so their rows (3, 6, 8, 15, 24) can pass
    // only if loading supplies the defaults.
    std::vector<Case> cases {
        { "scalePreset", 0 }, { "scale0", 5 }, { "scale1", 0 }, { "scale2", 1 }, { "scale3", 4 },
        { "keyPreset", 0 }, { "key0", 0 }, { "key1", 5 }, { "key2", 7 },
        { "chordGroupPreset", 0 }, { "chordGroup0", 1 }, { "chordGroup1", 3 }, { "chordGroup2", 6 },
        { "chordGroup3", 8 }, { "chordGroup4", 15 }, { "chordGroup5", 24 },
        { "chordProgression", 0 }, { "mapping", 1 }, { "dispArp", 0 }, { "quorvaneOn", 1 },
        { "plugin-param-0", 0 }, { "plugin-param-259", 0 },
    };
    for (int k = 0; k < 12; ++k)
        cases.push_back ({ "cg0Chord" + juce::String (k + 1) + "KeyMapping", (float) k }); // identity

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id.toStdString());
        EXPECT_FLOAT_EQ (host.value (c.id), c.value);
    }

    // The step patterns of both engines.
    for (const auto& patterns : { host.model.getCgPatterns(), host.model.getMlPatterns() })
    {
        ASSERT_EQ (patterns.getNumChildren(), (int) defaultPatterns.size());
        for (int p = 0; p < (int) defaultPatterns.size(); ++p)
        {
            std::vector<int> on;
            // Steps are collected in child order and compared as a sequence, so the lists in
            // defaultPatterns must stay ascending.
            for (const auto& step : patterns.getChild (p))
                if ((bool) step["isOn"])
                    on.push_back ((int) step["num"]);
            EXPECT_EQ (on, defaultPatterns[(size_t) p]) << "pattern " << p << " of " << patterns["type"].toString();
        }
    }

    // Ids that name no parameter stay in the state and are saved again.
    const auto saved = host.model.createProgramXml (true);
    ASSERT_NE (saved, nullptr);
    // Only presence is checked here; a changed value would still pass.
    for (const auto& [id, value] : entriesWithoutParameter)
        EXPECT_NE (paramValue (*saved, id), "<absent>") << id;
}
