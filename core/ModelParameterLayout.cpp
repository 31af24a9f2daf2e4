/*
 * Registers the model's host parameters in a fixed order and fills the default step pattern tree.
 * A host lists parameters in creation order, so the sequence of calls in `create` matters: moving
 * one shifts the positions of others. Where the model listens to a parameter, it is attached only
 * once that parameter exists. The hosted proxies come after the model's named parameters, then the
 * pattern tree, and last the tables the audio thread reads. The value texts are functions that
 * outlive `create` and work out their text when called.
 */
#include "core/ModelParameterLayout.h"

#include "core/DataModel.h"
#include "core/ParameterIds.h"
#include "engine/theory/ChordGroupTable.h"
#include "engine/theory/ChordProgressionTable.h"
#include "engine/theory/ScaleTable.h"

#include <array>

namespace
{
// Rounds to the nearest index, so 4.6 reads entry 5. An index outside the list gives an empty text
// instead of a read past its end.
juce::String entryText (const juce::StringArray& names, float value)
{
    const auto r = juce::roundToInt (value);
    return juce::isPositiveAndBelow (r, names.size()) ? names[r] : juce::String();
}

const juce::StringArray& getMelodyModeNames()
{
    // The position of a name is the parameter value it stands for: five names for the values 0 to
    // 4 of the mapping parameter, whose default 1 reads "Dynamic Scale". Reordering them would
    // relabel stored values.
    static const juce::StringArray names { "Chord Tones", "Dynamic Scale", "Relative Scale",
                                           "Absolute Scale", "Chromatic Scale" };
    return names;
}

juce::NormalisableRange<float> steps (float end)
{
    // `end` is the last value, not the number of choices: 11 gives the whole numbers 0 to 11,
    // twelve choices.
    return { 0.0f, end, 1.0f };
}

// First calls of the getters the audio thread uses, so it never builds a table.
void buildAudioThreadTables()
{
    // The results are dropped, since only the build behind each first call matters. Arp preset ids
    // are built per group, so this call readies group 0 alone.
    ParameterIds::arpPreset (0);
    ParameterIds::chordGroup (0);
    getStepAccidentals (0, 0);
    getChordGroupOctaves (0, 0);
    getChordGroupSteps (0);
    getChordProgression (0);
    getKeyLetterOffset (0, 0);
    getMajorScaleSemitone (1);
    getScaleTable();
}
} // namespace

juce::String ModelParameterLayout::numberText (float value, int)
{
    return juce::String (value);
}

juce::RangedAudioParameter* ModelParameterLayout::createParameter (juce::AudioProcessorValueTreeState& state, const juce::String& id,
                                            const juce::String& hostName, juce::NormalisableRange<float> range,
                                            float defaultValue, ValueToText valueToText, bool meta, bool automatable)
{
    // Each of the framework's "with" steps copies every attribute: the four
    // fixed combinations are made once per process, so a parameter takes one step.
    using Attributes = juce::AudioProcessorValueTreeStateParameterAttributes;
    static const std::array<Attributes, 4> fixed = []
    {
        std::array<Attributes, 4> made;
        for (size_t i = 0; i < made.size(); ++i)
            made[i] = Attributes()
                          .withLabel ({})
                          .withMeta ((i & 1) != 0)
                          .withAutomatable ((i & 2) != 0)
                          .withValueFromStringFunction ([] (const juce::String& text) { return text.getFloatValue(); });
        return made;
    }();
    // Bit 0 is meta and bit 1 automatable, the same coding the loop above uses: a meta parameter
    // that is not automatable takes entry 1. The step returns a copy, so the shared entry keeps no
    // parameter's text function.
    const auto attributes = fixed[(meta ? 1u : 0u) + (automatable ? 2u : 0u)].withStringFromValueFunction (std::move (valueToText));

    // The parameter's ownership passes to the framework through the unique_ptr. The pointer
    // returned is for use only and must not be deleted by the caller.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    // The first program load supplies the tree.
    auto* parameter = state.createAndAddParameter (std::make_unique<juce::AudioProcessorValueTreeState::Parameter> (
        juce::ParameterID { id, 1 }, hostName, range, defaultValue, attributes));
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
    return parameter;
}

void ModelParameterLayout::create (DataModel& model)
{
    auto& state = model.state;
    // The framework ignores a listener for an id it does not know, so this has to run after the
    // parameter's creation.
    const auto listen = [&] (const juce::Identifier& id) { state.addParameterListener (id.toString(), &model); };

    const auto scaleText = [] (float v, int) { return entryText (getScaleNames(), v); };
    const auto chordGroupText = [] (float v, int) { return entryText (getChordGroupNames(), v); };
    // Holds the model by reference, so the model must outlive every call of this text function.
    // The same goes for the progression text below.
    const auto keyText = [&model] (float v, int) { return getKeyName (juce::roundToInt (v), model.getCurrentScale()); };
    const auto progressionText = [&model] (float v, int)
    {
        const auto r = juce::roundToInt (v);
        // Zero has a text of its own and never reaches the progression names; values above the
        // last progression are held to it.
        if (r == 0)
            return juce::String ("All Chords");
        return getChordProgressionName (juce::jmin (r, numChordProgressions - 1), model.getCurrentKey(), model.getCurrentScale());
    };

    for (int k = 0; k < ParameterIds::numKeyMappings; ++k)
    {
        const auto& id = ParameterIds::keyMapping (k);
        // The default is the key's own number, so each key starts out mapped to itself.
        model.createAndAddParameter (id, "Key Mapping " + juce::String (k), steps (11.0f), (float) k, true, false);
        listen (id);
    }

    model.createAndAddParameter (ParameterIds::scalePreset(), "Scale Preset", steps (3.0f), 0.0f, false, false);

    // One default per slot, read without a bounds check, so the array must grow with `numScales`.
    // Only slot 0 is automatable and goes unnumbered; slot 1 is shown as "Scale Preset 2".
    const float scaleDefaults[] = { 5.0f, 0.0f, 1.0f, 4.0f };
    for (int i = 0; i < ParameterIds::numScales; ++i)
        model.createParameter (ParameterIds::scale (i), i == 0 ? juce::String ("Scale") : "Scale Preset " + juce::String (i + 1),
                               steps (34.0f), scaleDefaults[i], scaleText, true, i == 0);

    model.createAndAddParameter (ParameterIds::chordGroupPreset(), "Chord Group Preset", steps (5.0f), 0.0f, true, false);

    const float chordGroupDefaults[] = { 1.0f, 3.0f, 6.0f, 8.0f, 15.0f, 24.0f };
    // `n` counts from 1 for the host name, while id and default count from 0: n = 1 gives "Chord
    // Group Preset 1", id "chordGroup0" and default 1.
    for (int n = 1; n <= ParameterIds::numChordGroups; ++n)
        model.createParameter (ParameterIds::chordGroup (n - 1), "Chord Group Preset " + juce::String (n),
                               steps (34.0f), chordGroupDefaults[n - 1], chordGroupText, true, false);

    model.createParameter (ParameterIds::chordProgression(), "Chord Progression",
                           steps ((float) (numChordProgressions - 1)), 0.0f, progressionText, true, true);
    listen (ParameterIds::chordProgression());

    model.createAndAddParameter (ParameterIds::keyPreset(), "Key Preset", steps (2.0f), 0.0f, false, false);

    const float keyDefaults[] = { 0.0f, 5.0f, 7.0f };
    for (int i = 0; i < ParameterIds::numKeys; ++i)
        model.createParameter (ParameterIds::key (i), i == 0 ? juce::String ("Key") : "Key Preset " + juce::String (i + 1),
                               steps (11.0f), keyDefaults[i], keyText, true, i == 0);

    model.createParameter (ParameterIds::mapping(), "Mapping", steps (4.0f), 1.0f,
                           [] (float v, int) { return entryText (getMelodyModeNames(), v); }, true, false);

    // An interval of 0 means no snapping: unlike the `steps` ranges, this one also accepts values
    // between whole numbers.
    model.createAndAddParameter (ParameterIds::dispArp(), "Displayed Arp", { 0.0f, 5.0f, 0.0f }, 0.0f, false, false);
    model.createAndAddParameter (ParameterIds::quorvaneOn(), "Quorvane On/Off", { 0.0f, 1.0f, 0.0f }, 1.0f, false, false);

    listen (ParameterIds::scalePreset());
    for (int i = 0; i < ParameterIds::numScales; ++i)
        listen (ParameterIds::scale (i));
    listen (ParameterIds::keyPreset());
    for (int i = 0; i < ParameterIds::numKeys; ++i)
        listen (ParameterIds::key (i));
    listen (ParameterIds::chordGroupPreset());
    for (int i = 0; i < ParameterIds::numChordGroups; ++i)
        listen (ParameterIds::chordGroup (i));
    listen (ParameterIds::mapping());

    model.keyShifterToggle = false;
    model.blackKeysSelectChordGroups = false;

    // The proxies' host names, made once per process as their ids are.
    static const auto proxyNames = []
    {
        std::array<juce::String, ParameterIds::numHostedParameters> names;
        // Names count from 1 and ids from 0: index 0 is "Plugin Parameter 1" with the id
        // "plugin-param-0".
        for (int i = 0; i < ParameterIds::numHostedParameters; ++i)
            names[(size_t) i] = ParameterIds::numberedText ("Plugin Parameter ", i + 1);
        return names;
    }();
    for (int i = 0; i < ParameterIds::numHostedParameters; ++i)
    {
        const auto id = ParameterIds::hostedParameter (i);
        model.createHostedProxy (i, id, proxyNames[(size_t) i]);
        state.addParameterListener (id, &model);
    }

    createDefaultStepSequencerTree (model.stepSequencerTree);
    buildAudioThreadTables();
}

void ModelParameterLayout::createDefaultStepSequencerTree (juce::ValueTree& tree)
{
    // Clearing first lets a repeated call replace the patterns instead of adding a second set. The
    // null undo manager here and below keeps these edits out of any undo history.
    tree.removeAllChildren (nullptr);

    // Every pattern of both engines has the same steps: one is built, the
    // others are copies with their own number and type, which keeps each
    // property's place and kind.
    juce::ValueTree firstPattern (StateIds::pattern());
    firstPattern.setProperty (StateIds::num(), 0, nullptr);
    for (int s = 0; s < 16; ++s)
    {
        juce::ValueTree step (StateIds::step());
        step.setProperty (StateIds::num(), s, nullptr);
        step.setProperty (StateIds::isOn(), s % 4 == 0, nullptr);
        firstPattern.appendChild (step, nullptr);
    }

    juce::ValueTree chordPatterns (StateIds::patterns());
    chordPatterns.setProperty (StateIds::type(), "cg", nullptr);
    for (int p = 0; p < ParameterIds::numPatterns; ++p)
    {
        // A ValueTree is a handle to a shared node, and a node has one parent only. Without a copy
        // each round would renumber the same pattern.
        auto pattern = firstPattern.createCopy();
        pattern.setProperty (StateIds::num(), p, nullptr);
        chordPatterns.appendChild (pattern, nullptr);
    }

    // The copy is deep, so the four patterns and their steps come along and only the type has to
    // change.
    auto melodyPatterns = chordPatterns.createCopy();
    melodyPatterns.setProperty (StateIds::type(), "ml", nullptr);
    tree.appendChild (chordPatterns, nullptr);
    tree.appendChild (melodyPatterns, nullptr);
}
