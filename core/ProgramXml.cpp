/*
 * Packs the state trees into a program element and vets programs on their way back in. Saving goes
 * from the live state through a copy to the second `create`, which nests the trees as XML under
 * one root. Loading starts from text in `parse` or from a tree, and either `check` accepts or
 * refuses the whole program before anything is applied. Both checks share `isDecimalNumber`, so
 * the XML and tree forms follow one rule for values. Nothing is kept between calls.
 */
#include "core/ProgramXml.h"

#include "core/ParameterIds.h"
#include "core/StoredXml.h"

#include <cstring>

std::unique_ptr<juce::XmlElement> ProgramXml::create (juce::AudioProcessorValueTreeState& state,
                                                      const juce::ValueTree& stepSequencer,
                                                      const juce::ValueTree& currentPreset,
                                                      bool forPresetFile)
{
    if (! state.state.isValid())
        return nullptr;

    return create (state.copyState(), stepSequencer, currentPreset, forPresetFile);
}

std::unique_ptr<juce::XmlElement> ProgramXml::create (const juce::ValueTree& parameters,
                                                      const juce::ValueTree& stepSequencer,
                                                      const juce::ValueTree& currentPreset,
                                                      bool forPresetFile)
{
    if (! parameters.isValid())
        return nullptr;

    auto parametersXml = parameters.createXml();
    auto stepsXml = stepSequencer.createXml();
    auto presetXml = currentPreset.createXml();
    // An invalid tree gives null XML, so all three trees must be valid, even for a preset file,
    // which then drops `presetXml`.
    if (parametersXml == nullptr || stepsXml == nullptr || presetXml == nullptr)
        return nullptr;

    auto program = std::make_unique<juce::XmlElement> (StateIds::program());
    program->setAttribute (StateIds::version(), version);
    // `addChildElement` takes ownership, hence the releases; an unreleased `presetXml` is deleted
    // on return.
    if (! forPresetFile)
        program->addChildElement (presetXml.release());
    program->addChildElement (stepsXml.release());
    program->addChildElement (parametersXml.release());
    return program;
}

std::unique_ptr<juce::XmlElement> ProgramXml::parse (const juce::String& text)
{
    // The pointer refers to `text`'s own storage, and `strlen` gives its size in bytes, where
    // `String::length` would count characters.
    const auto utf8 = text.toRawUTF8();
    return StoredXml::isSafeToParse (utf8, std::strlen (utf8)) ? juce::parseXML (text) : nullptr;
}

juce::Result ProgramXml::check (const juce::XmlElement& program)
{
    if (! program.hasTagName (StateIds::program().toString()))
        return juce::Result::fail ("Not a program: the root element is <" + program.getTagName() + ">.");

    // A program without parameters passes, and so does an entry without a value; an empty value
    // fails, as it has no digit.
    if (const auto* parametersXml = program.getChildByName (StateIds::parameters()))
        for (const auto* param : parametersXml->getChildWithTagNameIterator (StateIds::param().toString()))
            if (param->hasAttribute (StateIds::value().toString())
                && ! isDecimalNumber (param->getStringAttribute (StateIds::value())))
                return juce::Result::fail ("Not a program: the value of \"" + param->getStringAttribute (StateIds::id())
                                           + "\" is no number.");

    return juce::Result::ok();
}

juce::Result ProgramXml::check (const juce::ValueTree& program)
{
    if (! hasTagName (program, StateIds::program()))
        return juce::Result::fail ("Not a program: the root element is <" + program.getType().toString() + ">.");

    // Checked on every restore, for each of some 600 values: each value is
    // found once, and the ids are fetched once.
    const auto& paramType = StateIds::param();
    const auto& valueId = StateIds::value();
    const auto parameters = getChildByName (program, StateIds::parameters());
    for (const auto& param : parameters)
        if (hasTagName (param, paramType))
            if (const auto* value = param.getPropertyPointer (valueId); value != nullptr && ! isDecimalNumber (value->toString()))
                return juce::Result::fail ("Not a program: the value of \"" + param[StateIds::id()].toString()
                                           + "\" is no number.");

    return juce::Result::ok();
}

bool ProgramXml::hasTagName (const juce::ValueTree& tree, const juce::Identifier& name)
{
    // Comparing identifiers is cheap, so the exact match goes first and text is compared just when
    // it misses.
    return tree.hasType (name) || (tree.isValid() && tree.getType().toString().equalsIgnoreCase (name.toString()));
}

juce::ValueTree ProgramXml::getChildByName (const juce::ValueTree& tree, const juce::Identifier& name)
{
    // An invalid tree has no children, so the result of a failed lookup can be passed in and gives
    // an invalid tree again.
    for (const auto& child : tree)
        if (hasTagName (child, name))
            return child;
    return {};
}

std::optional<float> ProgramXml::getLegacyChordGroup (const juce::ValueTree& parameters)
{
    const auto legacy = parameters.getChildWithProperty (StateIds::id(), StateIds::cg0GlobalChordType().toString());
    if (! legacy.isValid())
        return std::nullopt;
    // Going through text reads a value stored as a string or as a number alike. An entry with no
    // value, or with text that doesn't start with a number, gives 0 rather than nothing.
    return (float) legacy[StateIds::value()].toString().getDoubleValue();
}

void ProgramXml::removeLegacyChordGroup (juce::ValueTree& parameters)
{
    // `ValueTree` is a reference to shared data, so the entry also disappears from every other
    // handle to this tree.
    const auto legacy = parameters.getChildWithProperty (StateIds::id(), StateIds::cg0GlobalChordType().toString());
    if (legacy.isValid())
        parameters.removeChild (legacy, nullptr);
}

bool ProgramXml::isDecimalNumber (const juce::String& text)
{
    // Space around the number is allowed, as the framework's trim takes it
    // off; skipped here, since a trimmed copy is made per value of a restore.
    // The number's characters are ASCII, so they are read as bytes: a byte
    // of a longer character never equals one of them.
    const auto* p = text.getCharPointer().findEndOfWhitespace().getAddress();
    const auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };
    if (*p == '-' || *p == '+')
        ++p;

    // Counts digits on both sides of the point together: "5." and ".5" pass with one digit each,
    // "." fails with none.
    int digits = 0;
    while (isDigit (*p)) { ++p; ++digits; }
    if (*p == '.')
    {
        ++p;
        while (isDigit (*p)) { ++p; ++digits; }
    }
    if (digits == 0)
        return false;

    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '-' || *p == '+')
            ++p;
        // "1e3" and "1e-3" pass; "1e" and "1e+" are refused here.
        if (! isDigit (*p))
            return false;
        while (isDigit (*p))
            ++p;
    }
    // Whatever the scan didn't consume must be whitespace: "0x10" stops at the "x" and "1,5" at
    // the comma, so both fail, as do "nan" and "inf" earlier for want of a digit.
    return juce::CharPointer_UTF8 (p).findEndOfWhitespace().isEmpty();
}
