/*
 * Checks how a model is written as program XML and read back. Apart from the first and last tests,
 * each starts from a host with its defaults loaded, brings in a program from an earlier save, from
 * programWith or from literal text, then looks at parameter values, at trees or at a second save.
 * Passing true to createProgramXml leaves the current preset out. A refused program must leave the
 * model as it was. Which texts count as numbers is checked directly on isDecimalNumber.
 */
#include "core/ProgramXml.h"
#include "tests/core/ModelFixture.h"

#include <gtest/gtest.h>

using testing_support::ModelHost;

namespace
{
// Keeps two failures apart: "<absent>" when no PARAM has the id, "<no value>" when the PARAM is
// there without a value attribute. The first PARAM with the id wins.
juce::String valueOf (const juce::XmlElement& program, const juce::String& id)
{
    if (auto* parameters = program.getChildByName ("parameters"))
        for (auto* param : parameters->getChildWithTagNameIterator ("PARAM"))
            if (param->getStringAttribute ("id") == id)
                return param->getStringAttribute ("value", "<no value>");
    return "<absent>";
}

// True for a PARAM without a value as well, since valueOf then gives "<no value>".
bool hasParam (const juce::XmlElement& program, const juce::String& id)
{
    return valueOf (program, id) != "<absent>";
}

// A null value writes a PARAM that has an id only. The version written here differs from the 65551
// of a fresh save, so a test can tell that saving does not copy it.
std::unique_ptr<juce::XmlElement> programWith (std::initializer_list<std::pair<const char*, const char*>> params)
{
    auto program = std::make_unique<juce::XmlElement> ("program");
    program->setAttribute ("version", "327681");
    auto* parameters = program->createNewChildElement ("parameters");
    for (const auto& [id, value] : params)
    {
        auto* param = parameters->createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        if (value != nullptr)
            param->setAttribute ("value", value);
    }
    return program;
}
} // namespace

TEST (ProgramXml, NothingToSaveBeforeTheFirstLoad)
{
    ModelHost host;
    EXPECT_EQ (host.model.createProgramXml (false), nullptr);
}

TEST (ProgramXml, RoundTripKeepsEveryParameterAndTheStepPatterns)
{
    ModelHost source;
    source.loadDefaults();

    // A value other than the default for every model parameter, inside its range.
    for (auto* p : source.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        // Stepped parameters go one interval above the default, or to the start of the range when
        // the default is its end. Continuous ones go up by 0.37, or to 0.3: in a range from 0 to
        // 1, a default of 0.5 gives 0.87 and a default of 1 gives 0.3.
        const auto& range = ranged->getNormalisableRange();
        const auto def = range.convertFrom0to1 (ranged->getDefaultValue());
        auto v = range.interval > 0 ? (def >= range.end ? range.start : def + range.interval)
                                    : (def >= range.end ? 0.3f : def + 0.37f);
        if (ranged->paramID == "mapping")
            v = 2; // keeps the key mappings where they are set
        source.model.setParameterValue (v, juce::Identifier (ranged->paramID));
    }
    source.model.getMlPatterns().getChild (2).getChild (5).setProperty ("isOn", true, nullptr);
    source.model.currentPresetTree.setProperty ("currentPresetName", "Warm Pad", nullptr);
    source.model.setTrackColour (1, "ff123456");

    const auto saved = source.model.createProgramXml (false);
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getIntAttribute ("version"), 65551);
    ASSERT_EQ (saved->getNumChildElements(), 3);
    EXPECT_EQ (saved->getChildElement (0)->getTagName(), "currentPreset");
    EXPECT_EQ (saved->getChildElement (1)->getTagName(), "stepsequencer");
    EXPECT_EQ (saved->getChildElement (2)->getTagName(), "parameters");

    ModelHost target;
    target.loadDefaults();
    ASSERT_TRUE (target.model.loadProgramXml (*saved, false).wasOk());

    // Floats are compared exactly, so the saved text has to carry enough digits to give back the
    // very same value.
    for (auto* p : source.getParameters())
    {
        const auto& id = dynamic_cast<juce::RangedAudioParameter*> (p)->paramID;
        EXPECT_EQ (target.value (juce::Identifier (id)), source.value (juce::Identifier (id))) << id;
    }
    EXPECT_TRUE (target.model.stepSequencerTree.isEquivalentTo (source.model.stepSequencerTree));
    EXPECT_EQ (target.model.currentPresetTree["currentPresetName"].toString(), "Warm Pad");
    EXPECT_EQ (target.model.getTrackColour (1), "ff123456");
}

TEST (ProgramXml, PresetFilesLeaveOutAndKeepTheCurrentPreset)
{
    ModelHost host;
    host.loadDefaults();
    // The file has no currentPreset element, so the 4 can only be there after loading if the load
    // leaves the property alone.
    host.model.currentPresetTree.setProperty ("currentPresetNum", 4, nullptr);

    const auto presetFile = host.model.createProgramXml (true);
    ASSERT_NE (presetFile, nullptr);
    EXPECT_EQ (presetFile->getChildByName ("currentPreset"), nullptr);
    EXPECT_EQ (presetFile->getChildElement (0)->getTagName(), "stepsequencer");

    ASSERT_TRUE (host.model.loadProgramXml (*presetFile, false).wasOk());
    EXPECT_EQ ((int) host.model.currentPresetTree["currentPresetNum"], 4);
}

TEST (ProgramXml, MissingValuesMeanDefaultsAndUnknownIdsSurvive)
{
    ModelHost host;
    host.loadDefaults();
    // Moved away from its default, so that the 3 found after loading must come from the PARAM
    // without a value.
    host.model.setParameterValue (9, ParameterIds::chordGroup (1));

    // "5" and "5.0" must read alike. "bypass" and "currCG" are compared as text in the second
    // save, so their "0.0" and "3.0" must not be reformatted.
    const auto program = programWith ({ { "chordGroup1", nullptr }, { "bypass", "0.0" }, { "currCG", "3.0" },
                                        { "scale2", "5" }, { "scale3", "5.0" } });
    ASSERT_TRUE (host.model.loadProgramXml (*program, false).wasOk());

    EXPECT_EQ (host.value (ParameterIds::chordGroup (1)), 3.0f);
    EXPECT_EQ (host.value (ParameterIds::scale (2)), 5.0f);
    EXPECT_EQ (host.value (ParameterIds::scale (3)), 5.0f);
    EXPECT_EQ (host.value (ParameterIds::key (1)), 5.0f); // absent: default

    const auto saved = host.model.createProgramXml (true);
    EXPECT_EQ (valueOf (*saved, "bypass"), "0.0");
    EXPECT_EQ (valueOf (*saved, "currCG"), "3.0");
    EXPECT_EQ (saved->getIntAttribute ("version"), 65551);
}

TEST (ProgramXml, LegacyChordTypeBecomesTheFirstChordGroup)
{
    ModelHost host;
    host.loadDefaults();

    // The value moves to chordGroup0 and the old id is gone from the next save, so a second load
    // finds one source for it only.
    const auto program = programWith ({ { "cg0GlobalChordType", "7.0" } });
    ASSERT_TRUE (host.model.loadProgramXml (*program, false).wasOk());
    EXPECT_EQ (host.value (ParameterIds::chordGroup (0)), 7.0f);

    const auto saved = host.model.createProgramXml (true);
    EXPECT_FALSE (hasParam (*saved, "cg0GlobalChordType"));
    EXPECT_EQ (valueOf (*saved, "chordGroup0").getFloatValue(), 7.0f);
    EXPECT_EQ (saved->getStringAttribute ("version"), "65551");
}

TEST (ProgramXml, ProgramWithoutParametersKeepsTheCurrentValues)
{
    ModelHost host;
    host.loadDefaults();
    host.model.setParameterValue (3, ParameterIds::key (0));

    // Without a parameters element nothing is reset, unlike a PARAM missing inside one, which
    // means the default. The step sequencer part is still taken over and leaves one child in the
    // tree.
    juce::XmlElement program ("program");
    program.createNewChildElement ("stepsequencer")->createNewChildElement ("patterns")->setAttribute ("type", "cg");
    ASSERT_TRUE (host.model.loadProgramXml (program, false).wasOk());
    EXPECT_EQ (host.value (ParameterIds::key (0)), 3.0f);
    EXPECT_EQ (host.model.stepSequencerTree.getNumChildren(), 1);
}

TEST (ProgramXml, ValuesWithSurroundingBlanksLoad)
{
    // Trimming makes a new string: the number must be read from that one, not
    // from a temporary already gone (found by the state-blob fuzzer).
    ModelHost host;
    host.loadDefaults();
    ASSERT_TRUE (host.model.loadProgramXml (juce::String (R"(<program><parameters><PARAM id="key0" value="  4.0 "/></parameters></program>)"), false).wasOk());
    EXPECT_EQ (host.value (ParameterIds::key (0)), 4.0f);
}

TEST (ProgramXml, WhatIsNoProgramIsRefusedAndChangesNothing)
{
    // In the last case a good key0 comes before the bad scale0. Since key0 must still be 2
    // afterwards, values cannot be applied one by one until the first error.
    struct Case { const char* name; juce::String text; };
    const Case cases[] = {
        { "other root", R"(<preset><parameters><PARAM id="key0" value="4.0"/></parameters></preset>)" },
        { "broken XML", R"(<program><parameters><PARAM id="key0" value="4.0"></parameters>)" },
        { "not XML", "key0=4" },
        { "value of the wrong type", R"(<program><stepsequencer/><parameters><PARAM id="key0" value="4.0"/><PARAM id="scale0" value="Dorian"/></parameters></program>)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ModelHost host;
        host.loadDefaults();
        host.model.setParameterValue (2, ParameterIds::key (0));
        const auto before = host.model.createProgramXml (false);

        const auto result = host.model.loadProgramXml (c.text, false);
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().isNotEmpty());

        const auto after = host.model.createProgramXml (false);
        // With false the order of attributes counts too, so the saves before and after must match
        // in that as well.
        EXPECT_TRUE (after->isEquivalentTo (before.get(), false));
        EXPECT_EQ (host.value (ParameterIds::key (0)), 2.0f);
    }
}

TEST (ProgramXml, OnlyDecimalNumbersAreValues)
{
    // A sign, digits on one side of the point and an exponent are optional, and blanks around the
    // number are allowed.
    for (const auto* text : { "5", "5.0", "-0.5", "+2", ".5", "5.", "1e3", "2.5E-2", "1e+2", " 4.0 " })
        EXPECT_TRUE (ProgramXml::isDecimalNumber (text)) << text;

    // At least one digit is needed, and one more after an "e". Hexadecimal, "nan" and "inf" are
    // refused although the C library's strtod reads them.
    for (const auto* text : { "", " ", "-", ".", "+.", "e5", "1e", "1e+", "0x10", "5 6", "nan", "inf", "1,5", "4.0f" })
        EXPECT_FALSE (ProgramXml::isDecimalNumber (text)) << text;
}
