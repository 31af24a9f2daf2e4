#include "core/ParameterIds.h"

#include "engine/theory/ScaleTable.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ParameterIds
{
namespace
{
using juce::Identifier;
using juce::isPositiveAndBelow;
using juce::String;

const Identifier& entry (const IdTable& table, int index)
{
    checkIndex (index, (int) table.size());
    return table[(size_t) index];
}

// The framework pools identifier names in one sorted array, so pooling a new
// name moves every pooled name above it. Built in index order, the chord-step
// families alone cost ~120M instructions per module load; pooled in the
// names' own order, each lands just after the one before it. Names are ASCII,
// where std::string's order is the pool's.
IdTable pooledInNameOrder (const std::vector<std::string>& names)
{
    std::vector<size_t> order (names.size());
    std::iota (order.begin(), order.end(), size_t { 0 });
    std::sort (order.begin(), order.end(), [&names] (size_t a, size_t b) { return names[a] < names[b]; });

    IdTable table (names.size());
    for (const auto i : order)
        table[i] = Identifier (names[i].c_str());
    return table;
}

// Built in one string of its final size: the first instance names some 390
// chord steps, and each sum of parts would make a string of its own.
std::string chordStepName (std::string_view prefix, int group, std::string_view middle, int chord,
                           std::string_view stepWord, int step, std::string_view suffix)
{
    std::string name;
    name.reserve (prefix.size() + middle.size() + stepWord.size() + suffix.size() + 3 * 11);
    const auto appendNumber = [&name] (int number)
    {
        char digits[12];
        name.append (digits, std::to_chars (digits, digits + sizeof (digits), number).ptr);
    };
    name.append (prefix);
    appendNumber (group);
    name.append (middle);
    appendNumber (chord);
    name.append (stepWord);
    appendNumber (step);
    name.append (suffix);
    return name;
}

void addChordStepNames (std::vector<std::string>& names, int group, const std::string& prefix, const std::string& middle,
                        const std::string& stepWord, const std::string& suffix)
{
    for (int c = 0; c < numChordNumbers; ++c)
        for (int s = 0; s < numSteps; ++s)
            names.push_back (chordStepName (prefix, group, middle, c, stepWord, s, suffix));
}

std::vector<std::string> chordStepNames (const std::string& prefix, const std::string& middle,
                                         const std::string& stepWord, const std::string& suffix)
{
    std::vector<std::string> names;
    names.reserve ((size_t) (numGroups * numChordNumbers * numSteps));
    for (int g = 0; g < numGroups; ++g)
        addChordStepNames (names, g, prefix, middle, stepWord, suffix);
    return names;
}

enum class StepFamily
{
    octave,
    active,
    accidental
};

/** Whether a step is a chord-tone degree (1-7, 9, 11, 13) of a white key's
    chord number (its pitch class plus one): the steps the first instance
    names. The other entries' ids (chord numbers 0 and 13, a black key's
    steps, which are no parameters since it shares the white key's, and the
    other steps) are pooled only when asked for. */
constexpr bool isNamedStep (int chordNumber, int step) noexcept
{
    return chordNumber >= 1 && chordNumber <= 12 && ! isBlackPitchClass (chordNumber - 1)
           && ((step >= 1 && step <= 7) || step == 9 || step == 11 || step == 13);
}

/** One group's three chord-step families, the named steps' or the others'
    entries (the rest stay empty), pooled together: each family's names fall
    between the others'. */
struct ChordStepTables
{
    IdTable octave, active, accidental;
};

ChordStepTables createChordStepTables (int group, bool namedSteps)
{
    static constexpr auto size = (size_t) (numChordNumbers * numSteps);
    std::vector<std::string> names;
    std::vector<size_t> slots;
    names.reserve (3 * size);
    slots.reserve (3 * size);
    for (const auto family : { StepFamily::octave, StepFamily::active, StepFamily::accidental })
    {
        const auto* suffix = family == StepFamily::octave ? "Octave" : family == StepFamily::active ? "Active" : "Accidental";
        for (int c = 0; c < numChordNumbers; ++c)
            for (int s = 0; s < numSteps; ++s)
                if (isNamedStep (c, s) == namedSteps)
                {
                    names.push_back (chordStepName ("cg", group, "Chord", c, "Step", s, suffix));
                    slots.push_back ((size_t) family * size + (size_t) (numSteps * c + s));
                }
    }

    const auto pooled = pooledInNameOrder (names);
    ChordStepTables tables { IdTable (size), IdTable (size), IdTable (size) };
    IdTable* const families[] { &tables.octave, &tables.active, &tables.accidental };
    for (size_t i = 0; i < pooled.size(); ++i)
        (*families[slots[i] / size])[slots[i] % size] = pooled[i];
    return tables;
}

// Built a group at a time on its first call: only the first generator's
// exist as parameters, and every pooled name that sorts above a new one
// moves when it is pooled, so the seven unused groups' 4116 names would make
// each later "cg" identifier cost tens of thousands of instructions.
const ChordStepTables& chordStepTables (int group, bool namedSteps)
{
    checkIndex (group, numGroups);
    static std::array<std::unique_ptr<const ChordStepTables>, 2 * numGroups> tables;
    static std::array<std::once_flag, 2 * numGroups> built;
    const auto slot = (size_t) (2 * group + (namedSteps ? 0 : 1));
    std::call_once (built[slot], [group, namedSteps, slot]
                    { tables[slot] = std::make_unique<const ChordStepTables> (createChordStepTables (group, namedSteps)); });
    return *tables[slot];
}

const Identifier& stepEntry (int group, int key, int step, StepFamily family)
{
    checkIndex (key + 1, numChordNumbers);
    checkIndex (step, numSteps);
    const auto& tables = chordStepTables (group, isNamedStep (key + 1, step));
    const auto& table = family == StepFamily::octave ? tables.octave : family == StepFamily::active ? tables.active : tables.accidental;
    return table[(size_t) (numSteps * (key + 1) + step)];
}

// Any other table's first build pools the first group's chord-step names
// before its own, while the pool is nearly empty: pooled after other names,
// each of its 210 would move those above it.
void poolChordStepNamesFirst()
{
    chordStepTables (0, true);
}

IdTable numbered (const String& prefix, int count)
{
    poolChordStepNamesFirst();
    IdTable table;
    table.reserve ((size_t) count);
    for (int i = 0; i < count; ++i)
        table.emplace_back (prefix + String (i));
    return table;
}

/** One table per engine prefix, "cg" first. */
template <typename Builder>
std::array<IdTable, 2> perEngine (Builder&& build)
{
    return { build (String ("cg")), build (String ("ml")) };
}

const IdTable& engineTable (const std::array<IdTable, 2>& tables, int engine)
{
    checkIndex (engine, (int) tables.size());
    return tables[(size_t) engine];
}

/** One engine group's part of a family, pooled on the group's first call:
    only the first group's exist as parameters, and every name pooled for
    nothing makes later pooling dearer. Any thread: concurrent first calls
    wait for the one build. */
template <int perGroup>
struct LazyGroups
{
    template <typename Namer>
    const Identifier& get (int group, int index, Namer&& name)
    {
        checkIndex (group, numGroups);
        checkIndex (index, perGroup);
        std::call_once (built[(size_t) group], [&]
                        {
                            poolChordStepNamesFirst();
                            std::vector<std::string> names;
                            names.reserve ((size_t) perGroup);
                            for (int i = 0; i < perGroup; ++i)
                                names.push_back (name (group, i));
                            tables[(size_t) group] = pooledInNameOrder (names);
                        });
        return tables[(size_t) group][(size_t) index];
    }

    std::array<std::once_flag, numGroups> built;
    std::array<IdTable, numGroups> tables;
};

#define QUORVANE_SINGLE_ID(name, text)             \
    const Identifier& name()                       \
    {                                              \
        static const Identifier identifier (text); \
        return identifier;                         \
    }
} // namespace

const char* const hostedParameterPrefix = "plugin-param-";

void checkIndex (int index, int size)
{
    if (index < 0 || index >= size)
        throw std::out_of_range ("invalid vector subscript");
}

IdTable createChordIds (const String& prefix, const String& middle, const String& suffix)
{
    poolChordStepNamesFirst();
    IdTable table;
    table.reserve ((size_t) (numGroups * numChordNumbers));
    for (int g = 0; g < numGroups; ++g)
        for (int c = 0; c < numChordNumbers; ++c)
            table.emplace_back (prefix + String (g) + middle + String (c) + suffix);
    return table;
}

IdTable createChordStepIds (const String& prefix, const String& middle, const String& stepWord, const String& suffix)
{
    return pooledInNameOrder (chordStepNames (prefix.toStdString(), middle.toStdString(),
                                              stepWord.toStdString(), suffix.toStdString()));
}

IdTable createIndexedIds (const String& prefix, const String& suffix)
{
    poolChordStepNamesFirst();
    IdTable table;
    table.reserve ((size_t) numGroups);
    for (int i = 0; i < numGroups; ++i)
        table.emplace_back (prefix + String (i) + suffix);
    return table;
}

IdTable createArpSlotIds (const String& prefix, const String& middle, const String& suffix)
{
    poolChordStepNamesFirst();
    IdTable table;
    table.reserve ((size_t) (numGroups * numArpSlots));
    for (int g = 0; g < numGroups; ++g)
        for (int j = 0; j < numArpSlots; ++j)
            table.emplace_back (prefix + String (g) + middle + String (j) + suffix);
    return table;
}

IdTable createSceneIds (const String& prefix, const String& middle, const String& suffix)
{
    poolChordStepNamesFirst();
    IdTable table;
    table.reserve ((size_t) (numScenes * numGroups));
    for (int s = 0; s < numScenes; ++s)
        for (int g = 0; g < numGroups; ++g)
            table.emplace_back (prefix + String (s) + middle + String (g) + suffix);
    return table;
}

IdTable createQuadIds (const String& prefix, const String& word)
{
    return numbered (prefix + word, numPatterns);
}

IdTable createKeyIds()
{
    return numbered ("key", numKeys);
}

IdTable createChordGroupIds()
{
    return numbered ("chordGroup", numChordGroups);
}

QUORVANE_SINGLE_ID (scalePreset, "scalePreset")
QUORVANE_SINGLE_ID (keyPreset, "keyPreset")
QUORVANE_SINGLE_ID (chordGroupPreset, "chordGroupPreset")
QUORVANE_SINGLE_ID (chordProgression, "chordProgression")
QUORVANE_SINGLE_ID (mapping, "mapping")
QUORVANE_SINGLE_ID (dispArp, "dispArp")
QUORVANE_SINGLE_ID (quorvaneOn, "quorvaneOn")

const Identifier& firstScale() { return scale (0); }
const Identifier& firstKey() { return key (0); }
const Identifier& firstChordGroup() { return chordGroup (0); }

const Identifier& scale (int index)
{
    static const auto table = numbered ("scale", numScales);
    return entry (table, index);
}

const Identifier& key (int index)
{
    static const auto table = createKeyIds();
    return entry (table, index);
}

const Identifier& chordGroup (int index)
{
    static const auto table = createChordGroupIds();
    return entry (table, index);
}

const Identifier& keyMapping (int k)
{
    // Only the first group's exist: the others' names would only fill the pool.
    static const auto table = []
    {
        poolChordStepNamesFirst();
        IdTable ids;
        ids.reserve ((size_t) numKeyMappings);
        for (int c = 1; c <= numKeyMappings; ++c)
            ids.emplace_back ("cg0Chord" + String (c) + "KeyMapping");
        return ids;
    }();
    return entry (table, k);
}

String hostedParameter (int index)
{
    // Made once per process, in one allocation each: every instance names
    // all 260 twice (its parameter and its change handler).
    static const auto table = []
    {
        std::array<String, numHostedParameters> made;
        for (int i = 0; i < numHostedParameters; ++i)
            made[(size_t) i] = numberedText (hostedParameterPrefix, i);
        return made;
    }();
    return isPositiveAndBelow (index, numHostedParameters) ? table[(size_t) index] : numberedText (hostedParameterPrefix, index);
}

String numberedText (const char* prefix, int number)
{
    char text[64];
    const auto length = std::min (std::strlen (prefix), sizeof (text) - 12);
    std::memcpy (text, prefix, length);
    const auto* end = std::to_chars (text + length, text + sizeof (text), number).ptr;
    return String (text, (size_t) (end - text));
}

namespace
{
std::string muteName (int scene, const char* engine, int group)
{
    return "sc" + std::to_string (scene) + engine + std::to_string (group) + "Mute";
}
} // namespace

// Grouped by engine group: index = scene * 8 + group.
#define QUORVANE_SCENE_ID(name, engine)                                                                                    \
    const Identifier& name (int index)                                                                                     \
    {                                                                                                                      \
        static LazyGroups<numScenes> groups;                                                                               \
        checkIndex (index, numScenes * numGroups);                                                                         \
        return groups.get (index % numGroups, index / numGroups, [] (int g, int scene) { return muteName (scene, engine, g); }); \
    }

QUORVANE_SCENE_ID (cgMute, "cg")
QUORVANE_SCENE_ID (mlMute, "ml")

String cgMuteText (int index)
{
    checkIndex (index, numScenes * numGroups);
    return String (muteName (index / numGroups, "cg", index % numGroups));
}

// A group's id is pooled on its first call, as the other per-group
// families' are: only the first group's exist as parameters.
#define QUORVANE_GROUP_ID(name, prefix, suffix)                                                           \
    const Identifier& name (int group)                                                                    \
    {                                                                                                     \
        static LazyGroups<1> groups;                                                                      \
        return groups.get (group, 0, [] (int g, int) { return prefix + std::to_string (g) + suffix; });  \
    }

QUORVANE_GROUP_ID (cgStrumMode, std::string ("cg"), "StrumMode")
QUORVANE_GROUP_ID (cgStrumDuration, std::string ("cg"), "StrumDuration")
QUORVANE_GROUP_ID (cgStrumVelocity, std::string ("cg"), "StrumVelocity")
QUORVANE_GROUP_ID (cgStackMode, std::string ("cg"), "StackMode")
QUORVANE_GROUP_ID (cgRepeatRate, std::string ("cg"), "RepeatRate")
QUORVANE_GROUP_ID (cgRepeatGate, std::string ("cg"), "RepeatGate")
QUORVANE_GROUP_ID (cgVelAlgo, std::string ("cg"), "VelAlgo")
QUORVANE_GROUP_ID (cgVelPeak, std::string ("cg"), "VelPeak")
QUORVANE_GROUP_ID (cgVelRange, std::string ("cg"), "VelRange")
QUORVANE_GROUP_ID (mlInversions, std::string ("ml"), "Inversions")
QUORVANE_GROUP_ID (mlVelAlgo, std::string ("ml"), "VelAlgo")
QUORVANE_GROUP_ID (mlVelPeak, std::string ("ml"), "VelPeak")
QUORVANE_GROUP_ID (mlVelRange, std::string ("ml"), "VelRange")
QUORVANE_GROUP_ID (mlStackMode, std::string ("ml"), "StackMode")
QUORVANE_GROUP_ID (arpPreset, std::string ("ml"), "ArpPreset")

const Identifier& chordType (int group, int chordNumber)
{
    static LazyGroups<numChordNumbers> groups;
    return groups.get (group, chordNumber, [] (int g, int c) { return "cg" + std::to_string (g) + "Chord" + std::to_string (c) + "Type"; });
}

const Identifier& chordStepOctave (int group, int k, int step)
{
    return stepEntry (group, k, step, StepFamily::octave);
}

const Identifier& chordStepActive (int group, int k, int step)
{
    return stepEntry (group, k, step, StepFamily::active);
}

const Identifier& chordStepAccidental (int group, int k, int step)
{
    return stepEntry (group, k, step, StepFamily::accidental);
}

#define QUORVANE_ARP_SLOT_ID(name, middle)                                                           \
    const Identifier& name (int group, int slot)                                                     \
    {                                                                                                \
        static LazyGroups<numArpSlots> groups;                                                       \
        return groups.get (group, slot, [] (int g, int j)                                            \
                           { return "ml" + std::to_string (g) + middle + std::to_string (j); });     \
    }

QUORVANE_ARP_SLOT_ID (mlArpMode, "ArpMode")
QUORVANE_ARP_SLOT_ID (mlArpAlgo, "ArpAlgo")
QUORVANE_ARP_SLOT_ID (mlArpChord, "ArpChord")
QUORVANE_ARP_SLOT_ID (mlArpOctave, "ArpOctave")
QUORVANE_ARP_SLOT_ID (mlArpGate, "ArpGate")

const Identifier& outputOctave (int engine, int index)
{
    static const auto tables = perEngine ([] (const String& p) { return numbered (p + "OutputOctave", numGroups); });
    return entry (engineTable (tables, engine), index);
}

const Identifier& holdActive (int engine, int index)
{
    static const auto tables = perEngine ([] (const String& p) { return numbered (p + "HoldActive", numGroups); });
    return entry (engineTable (tables, engine), index);
}

const Identifier& sequencerOn (int engine)
{
    static const auto tables = perEngine ([] (const String& p) { return IdTable { Identifier (p + "SequencerOn") }; });
    return entry (engineTable (tables, engine), 0);
}

const Identifier& pattern (int engine)
{
    static const auto tables = perEngine ([] (const String& p) { return IdTable { Identifier (p + "Pattern") }; });
    return entry (engineTable (tables, engine), 0);
}

const Identifier& patternGate (int engine, int p)
{
    static const auto tables = perEngine ([] (const String& e) { return createQuadIds (e, "PatternGate"); });
    return entry (engineTable (tables, engine), p);
}

const Identifier& patternSwing (int engine, int p)
{
    static const auto tables = perEngine ([] (const String& e) { return createQuadIds (e, "PatternSwing"); });
    return entry (engineTable (tables, engine), p);
}

const Identifier& patternSustain (int engine, int p)
{
    static const auto tables = perEngine ([] (const String& e) { return createQuadIds (e, "PatternSustain"); });
    return entry (engineTable (tables, engine), p);
}
} // namespace ParameterIds

namespace StateIds
{
using juce::Identifier;

ParameterIds::IdTable createTrackColorIds()
{
    return { Identifier ("trackColor0"), Identifier ("trackColor1") };
}

const Identifier& trackColor (int index)
{
    static const auto table = createTrackColorIds();
    ParameterIds::checkIndex (index, (int) table.size());
    return table[(size_t) index];
}

QUORVANE_SINGLE_ID (parameters, "parameters")
QUORVANE_SINGLE_ID (param, "PARAM")
QUORVANE_SINGLE_ID (id, "id")
QUORVANE_SINGLE_ID (value, "value")
QUORVANE_SINGLE_ID (currentPreset, "currentPreset")
QUORVANE_SINGLE_ID (currentPresetNum, "currentPresetNum")
QUORVANE_SINGLE_ID (currentPresetName, "currentPresetName")
QUORVANE_SINGLE_ID (program, "program")
QUORVANE_SINGLE_ID (version, "version")
QUORVANE_SINGLE_ID (stepsequencer, "stepsequencer")
QUORVANE_SINGLE_ID (patterns, "patterns")
QUORVANE_SINGLE_ID (type, "type")
QUORVANE_SINGLE_ID (pattern, "pattern")
QUORVANE_SINGLE_ID (step, "step")
QUORVANE_SINGLE_ID (num, "num")
QUORVANE_SINGLE_ID (isOn, "isOn")
QUORVANE_SINGLE_ID (currCG, "currCG")
QUORVANE_SINGLE_ID (currML, "currML")
QUORVANE_SINGLE_ID (cg0GlobalChordType, "cg0GlobalChordType")

const juce::String& userFolderName()
{
    static const juce::String name ("User");
    return name;
}
} // namespace StateIds

#undef QUORVANE_SINGLE_ID
#undef QUORVANE_GROUP_ID
#undef QUORVANE_ARP_SLOT_ID
#undef QUORVANE_SCENE_ID
