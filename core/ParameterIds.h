#pragma once

#include <juce_core/juce_core.h>
#include <vector>

/** Every parameter identifier of the plug-in, and the identifiers of the
    model's state trees.

    Each getter returns an identifier kept in a function-local static: a
    numbered family is built as a whole table on its first call, except the
    families numbered by engine group alone and the chord-step, chord-type,
    arpeggio-slot and mute families, which are built one engine group at a
    time (only the first group's exist as parameters).
    Later calls from any thread (the audio thread included) are one
    initialisation check and one indexed read, with no allocation and no
    lock; a group's first call builds, so the audio thread uses only groups
    the processor's construction built.

    Numbers in ids: g is an engine group 0..7, k a key 0..11 (C = 0) that ids
    carry as chord number k + 1, s a chord-tone degree 1, 2, 3, 4, 5, 6, 7, 9,
    11 or 13. Getters taking an engine use 0 for the chord generator ("cg")
    and 1 for the melody lock ("ml"). An index outside a table is a
    programming error: the getter throws std::out_of_range
    ("invalid vector subscript"). */
namespace ParameterIds
{
using IdTable = std::vector<juce::Identifier>;

constexpr int numGroups = 8;
constexpr int numChordNumbers = 14;
constexpr int numSteps = 14;
constexpr int numArpSlots = 6;
constexpr int numScenes = 8;
constexpr int numPatterns = 4;
constexpr int numScales = 4;
constexpr int numKeys = 3;
constexpr int numChordGroups = 6;
constexpr int numKeyMappings = 12;
constexpr int numHostedParameters = 260;

// Table builders (outer index slowest).
IdTable createChordIds (const juce::String& prefix, const juce::String& middle, const juce::String& suffix);
IdTable createChordStepIds (const juce::String& prefix, const juce::String& middle,
                            const juce::String& stepWord, const juce::String& suffix);
IdTable createIndexedIds (const juce::String& prefix, const juce::String& suffix);
IdTable createArpSlotIds (const juce::String& prefix, const juce::String& middle, const juce::String& suffix);
IdTable createSceneIds (const juce::String& prefix, const juce::String& middle, const juce::String& suffix);
IdTable createQuadIds (const juce::String& prefix, const juce::String& word);
IdTable createKeyIds();
IdTable createChordGroupIds();

/** Throws std::out_of_range ("invalid vector subscript") unless 0 <= index < size. */
void checkIndex (int index, int size);

// Model parameters.
const juce::Identifier& scalePreset();
const juce::Identifier& keyPreset();
const juce::Identifier& chordGroupPreset();
const juce::Identifier& chordProgression();
const juce::Identifier& mapping();
const juce::Identifier& dispArp();
const juce::Identifier& quorvaneOn();
const juce::Identifier& firstScale();
const juce::Identifier& firstKey();
const juce::Identifier& firstChordGroup();

const juce::Identifier& scale (int index);           // "scale0".."scale3"
const juce::Identifier& key (int index);             // "key0".."key2"
const juce::Identifier& chordGroup (int index);      // "chordGroup0".."chordGroup5"
const juce::Identifier& keyMapping (int key);        // "cg0Chord" + (key + 1) + "KeyMapping"

/** "plugin-param-" + index, the proxy of hosted parameter index 0..259. Left
    unpooled: the model keeps the proxies by index. */
juce::String hostedParameter (int index);
extern const char* const hostedParameterPrefix;

/** The ASCII prefix followed by the decimal number ("Plugin Parameter " + 3),
    made in one allocation. */
juce::String numberedText (const char* prefix, int number);

// Chord generator.
const juce::Identifier& cgMute (int sceneTimesEightPlusGroup);
/** The same id's text, leaving its group's ids unpooled (for asking whether
    a group has a generator). */
juce::String cgMuteText (int sceneTimesEightPlusGroup);
const juce::Identifier& cgStrumMode (int group);
const juce::Identifier& cgStrumDuration (int group);
const juce::Identifier& cgStrumVelocity (int group);
const juce::Identifier& cgStackMode (int group);
const juce::Identifier& cgRepeatRate (int group);
const juce::Identifier& cgRepeatGate (int group);
const juce::Identifier& cgVelAlgo (int group);
const juce::Identifier& cgVelPeak (int group);
const juce::Identifier& cgVelRange (int group);
const juce::Identifier& chordType (int group, int chordNumber); // "cg" + g + "Chord" + c + "Type", c 0..13
const juce::Identifier& chordStepOctave (int group, int key, int step);
const juce::Identifier& chordStepActive (int group, int key, int step);
const juce::Identifier& chordStepAccidental (int group, int key, int step);

// Melody lock.
const juce::Identifier& mlMute (int sceneTimesEightPlusGroup);
const juce::Identifier& mlInversions (int group);
const juce::Identifier& mlVelAlgo (int group);
const juce::Identifier& mlVelPeak (int group);
const juce::Identifier& mlVelRange (int group);
const juce::Identifier& mlStackMode (int group);
const juce::Identifier& mlArpMode (int group, int slot);
const juce::Identifier& mlArpAlgo (int group, int slot);
const juce::Identifier& mlArpChord (int group, int slot);
const juce::Identifier& mlArpOctave (int group, int slot);
const juce::Identifier& mlArpGate (int group, int slot);
const juce::Identifier& arpPreset (int group);

// Both engines (engine 0 = "cg", 1 = "ml").
const juce::Identifier& outputOctave (int engine, int index);
const juce::Identifier& holdActive (int engine, int index);
const juce::Identifier& sequencerOn (int engine);
const juce::Identifier& pattern (int engine);
const juce::Identifier& patternGate (int engine, int patternIndex);
const juce::Identifier& patternSwing (int engine, int patternIndex);
const juce::Identifier& patternSustain (int engine, int patternIndex);
} // namespace ParameterIds

/** Types and properties of the model's state trees and of the program XML. */
namespace StateIds
{
ParameterIds::IdTable createTrackColorIds();

const juce::Identifier& parameters();
const juce::Identifier& param();   // "PARAM"
const juce::Identifier& id();
const juce::Identifier& value();
const juce::Identifier& trackColor (int index); // "trackColor0", "trackColor1"
const juce::Identifier& currentPreset();
const juce::Identifier& currentPresetNum();
const juce::Identifier& currentPresetName();
const juce::Identifier& program();
const juce::Identifier& version();
const juce::Identifier& stepsequencer();
const juce::Identifier& patterns();
const juce::Identifier& type();
const juce::Identifier& pattern();
const juce::Identifier& step();
const juce::Identifier& num();
const juce::Identifier& isOn();
const juce::Identifier& currCG();
const juce::Identifier& currML();
const juce::Identifier& cg0GlobalChordType(); // legacy id, converted on load

/** "User": the user preset folder and category. */
const juce::String& userFolderName();
} // namespace StateIds
