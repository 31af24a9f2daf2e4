#include "core/DataModel.h"

#include "core/DefaultTrackColours.h"
#include "core/PresetKeyRules.h"
#include "core/ParameterIds.h"
#include "core/StoredXml.h"
#include "engine/theory/ChordGroupTable.h"
#include "engine/theory/ChordProgressionTable.h"
#include "engine/theory/ScaleTable.h"

#include <cstring>

namespace
{
constexpr int timerIntervalMilliseconds = 200;
constexpr int messageThreadWorkMilliseconds = 10;
constexpr std::array<int, 7> majorScale { 0, 2, 4, 5, 7, 9, 11 };

bool isMessageThread() noexcept
{
    return juce::MessageManager::existsAndIsCurrentThread();
}

bool isBlackPitchClass (int pitchClass) noexcept
{
    switch (pitchClass)
    {
        case 1: case 3: case 6: case 8: case 10: return true;
        default: return false;
    }
}

juce::String numberText (float value, int)
{
    return juce::String (value);
}

const juce::StringArray& getMelodyModeNames()
{
    static const juce::StringArray names { "Chord Tones", "Dynamic Scale", "Relative Scale",
                                           "Absolute Scale", "Chromatic Scale" };
    return names;
}

juce::String entryText (const juce::StringArray& names, float value)
{
    const auto r = juce::roundToInt (value);
    return juce::isPositiveAndBelow (r, names.size()) ? names[r] : juce::String();
}

/** Optional sign, digits with an optional point, optional exponent; what a
    program's "value" may hold. */
bool isDecimalNumber (const juce::String& text)
{
    const auto trimmed = text.trim(); // the pointer below must not outlive it
    auto p = trimmed.getCharPointer();
    if (*p == '-' || *p == '+')
        ++p;

    int digits = 0;
    while (p.isDigit()) { ++p; ++digits; }
    if (*p == '.')
    {
        ++p;
        while (p.isDigit()) { ++p; ++digits; }
    }
    if (digits == 0)
        return false;

    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '-' || *p == '+')
            ++p;
        if (! p.isDigit())
            return false;
        while (p.isDigit())
            ++p;
    }
    return p.isEmpty();
}

using Change = ModelChangeHandlers::Kind;

struct Classified
{
    Change change = Change::none;
    int index = 0;
};

Classified classify (const ModelChangeHandlers::Handler* handler) noexcept
{
    return handler != nullptr ? Classified { handler->kind, handler->index } : Classified {};
}

// Slots of the deferred-change mask, in the order they are handled.
constexpr int keyMappingSlot = 0;        // 12 slots
constexpr int scalePresetSlot = 12;
constexpr int scaleSlot = 13;            // 4
constexpr int chordGroupPresetSlot = 17;
constexpr int chordGroupSlot = 18;       // 6
constexpr int chordProgressionSlot = 24;
constexpr int keyPresetSlot = 25;
constexpr int keySlot = 26;              // 3
constexpr int mappingSlot = 29;
constexpr int accidentalSlot = 30;
constexpr int activeSlot = 31;

int slotOf (const Classified& c) noexcept
{
    const auto inRange = [&c] (int count, int first) { return juce::isPositiveAndBelow (c.index, count) ? first + c.index : -1; };

    switch (c.change)
    {
        case Change::keyMapping:       return inRange (ParameterIds::numKeyMappings, keyMappingSlot);
        case Change::scalePreset:      return scalePresetSlot;
        case Change::scale:            return inRange (ParameterIds::numScales, scaleSlot);
        case Change::chordGroupPreset: return chordGroupPresetSlot;
        case Change::chordGroup:       return inRange (ParameterIds::numChordGroups, chordGroupSlot);
        case Change::chordProgression: return chordProgressionSlot;
        case Change::keyPreset:        return keyPresetSlot;
        case Change::key:              return inRange (ParameterIds::numKeys, keySlot);
        case Change::mapping:          return mappingSlot;
        case Change::accidental:       return accidentalSlot;
        case Change::active:           return activeSlot;
        case Change::hosted:
        case Change::none:             return -1;
    }
    return -1;
}

Classified classifiedForSlot (int slot) noexcept
{
    if (slot < scalePresetSlot)      return { Change::keyMapping, slot - keyMappingSlot };
    if (slot == scalePresetSlot)     return { Change::scalePreset, 0 };
    if (slot < chordGroupPresetSlot) return { Change::scale, slot - scaleSlot };
    if (slot == chordGroupPresetSlot) return { Change::chordGroupPreset, 0 };
    if (slot < chordProgressionSlot) return { Change::chordGroup, slot - chordGroupSlot };
    if (slot == chordProgressionSlot) return { Change::chordProgression, 0 };
    if (slot == keyPresetSlot)       return { Change::keyPreset, 0 };
    if (slot < mappingSlot)          return { Change::key, slot - keySlot };
    if (slot == mappingSlot)         return { Change::mapping, 0 };
    if (slot == accidentalSlot)      return { Change::accidental, 0 };
    return { Change::active, 0 };
}

const juce::Identifier& idForSlot (int slot)
{
    const auto c = classifiedForSlot (slot);
    switch (c.change)
    {
        case Change::keyMapping:       return ParameterIds::keyMapping (c.index);
        case Change::scalePreset:      return ParameterIds::scalePreset();
        case Change::scale:            return ParameterIds::scale (c.index);
        case Change::chordGroupPreset: return ParameterIds::chordGroupPreset();
        case Change::chordGroup:       return ParameterIds::chordGroup (c.index);
        case Change::chordProgression: return ParameterIds::chordProgression();
        case Change::keyPreset:        return ParameterIds::keyPreset();
        case Change::key:              return ParameterIds::key (c.index);
        case Change::mapping:          return ParameterIds::mapping();
        case Change::accidental:
        case Change::active:
        case Change::hosted:
        case Change::none:             break;
    }
    static const juce::Identifier none ("none");
    return none;
}
} // namespace

//==============================================================================
DataModel::DataModel (juce::AudioProcessor& processor)
    : MessageThreadClock::Client (timerIntervalMilliseconds),
      state (processor, nullptr),
      stepSequencerTree (StateIds::stepsequencer()),
      currentPresetTree (StateIds::currentPreset()),
      layer (state),
      messageThreadWork ([this] { runMessageThreadWork(); }, messageThreadWorkMilliseconds)
{
    createParameterLayout();

    // A new instance starts from what the others share.
    if (sharedState->isDirty())
        clockTicked();

    startTicking();

    // Attached to the wrapper, so it stays when a program load replaces the tree.
    state.state.addListener (this);
}

DataModel::~DataModel()
{
    stopTicking();
    state.state.removeListener (this);

    // Engines register the model on their parameters too, and those outlive it.
    for (auto* parameter : state.processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            state.removeParameterListener (withId->paramID, this);
}

void DataModel::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);
}

void DataModel::removeListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.remove (listener);
}

template <typename Callback>
void DataModel::callListeners (Callback&& callback)
{
    listeners.call ([this, &callback] (Listener& l) { callback (l, *this); });
}

//==============================================================================
void DataModel::createParameter (const juce::String& id, const juce::String& hostName,
                                 juce::NormalisableRange<float> range, float defaultValue,
                                 ValueToText valueToText, bool meta, bool automatable)
{
    auto attributes = juce::AudioProcessorValueTreeStateParameterAttributes()
                          .withLabel ({})
                          .withMeta (meta)
                          .withAutomatable (automatable)
                          .withStringFromValueFunction (std::move (valueToText))
                          .withValueFromStringFunction ([] (const juce::String& text) { return text.getFloatValue(); });

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    // One by one after construction: the host's parameter order is the
    // creation order, and the first program load supplies the tree.
    state.createAndAddParameter (std::make_unique<juce::AudioProcessorValueTreeState::Parameter> (
        juce::ParameterID { id, 1 }, hostName, range, defaultValue, attributes));
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}

void DataModel::createAndAddParameter (const juce::String& id, const juce::String& hostName,
                                       juce::NormalisableRange<float> range, float defaultValue,
                                       bool meta, bool automatable)
{
    createParameter (id, hostName, range, defaultValue, numberText, meta, automatable);
    layer.addParameter (defaultValue, juce::Identifier (id));
}

void DataModel::addModelParameterListener (const juce::Identifier& id)
{
    state.addParameterListener (id.toString(), this);
}

// Every id the model listens to, its own and the first generator's steps,
// with what a change of it means and where the engines read it.
void DataModel::registerChangeHandlers()
{
    using Kind = ModelChangeHandlers::Kind;
    const auto add = [this] (const juce::Identifier& id, Kind kind, int index, std::atomic<float>* engineValue)
    {
        const auto added = handlers.add (id.toString(), { kind, index, engineValue });
        jassert (added); // one handler per id
        juce::ignoreUnused (added);
    };

    for (int k = 0; k < ParameterIds::numKeyMappings; ++k)
        add (ParameterIds::keyMapping (k), Kind::keyMapping, k, &engineValues.keyMapping[(size_t) k]);
    add (ParameterIds::scalePreset(), Kind::scalePreset, 0, &engineValues.scalePreset);
    for (int i = 0; i < ParameterIds::numScales; ++i)
        add (ParameterIds::scale (i), Kind::scale, i, nullptr);
    add (ParameterIds::chordGroupPreset(), Kind::chordGroupPreset, 0, &engineValues.chordGroupPreset);
    for (int i = 0; i < ParameterIds::numChordGroups; ++i)
        add (ParameterIds::chordGroup (i), Kind::chordGroup, i, nullptr);
    add (ParameterIds::chordProgression(), Kind::chordProgression, 0, nullptr);
    add (ParameterIds::keyPreset(), Kind::keyPreset, 0, &engineValues.keyPreset);
    for (int i = 0; i < ParameterIds::numKeys; ++i)
        add (ParameterIds::key (i), Kind::key, i, nullptr);
    add (ParameterIds::mapping(), Kind::mapping, 0, nullptr);
    for (int i = 0; i < ParameterIds::numHostedParameters; ++i)
        add (juce::Identifier (ParameterIds::hostedParameter (i)), Kind::hosted, i, nullptr);

    // The first generator adds these, for the white keys' pitch classes (a
    // black key shares the steps of the white one below it), and registers
    // the model on them.
    for (const auto k : majorScale)
        for (int j = 0; j < SharedModelState::numDegrees; ++j)
        {
            const auto d = SharedModelState::degrees[(size_t) j];
            add (ParameterIds::chordStepAccidental (0, k, d), Kind::accidental, 0, &engineValues.accidental[(size_t) k][(size_t) j]);
            add (ParameterIds::chordStepActive (0, k, d), Kind::active, 0, &engineValues.active[(size_t) k][(size_t) j]);
            add (ParameterIds::chordStepOctave (0, k, d), Kind::none, 0, &engineValues.octave[(size_t) k][(size_t) j]);
        }
}

void DataModel::createParameterLayout()
{
    registerChangeHandlers();

    const auto steps = [] (float end) { return juce::NormalisableRange<float> (0.0f, end, 1.0f); };
    const auto scaleText = [] (float v, int) { return entryText (getScaleNames(), v); };
    const auto chordGroupText = [] (float v, int) { return entryText (getChordGroupNames(), v); };
    const auto keyText = [this] (float v, int) { return getKeyText (v); };

    for (int k = 0; k < ParameterIds::numKeyMappings; ++k)
    {
        const auto& id = ParameterIds::keyMapping (k);
        createAndAddParameter (id.toString(), "Key Mapping " + juce::String (k), steps (11.0f), (float) k, true, false);
        addModelParameterListener (id);
    }

    createAndAddParameter (ParameterIds::scalePreset().toString(), "Scale Preset", steps (3.0f), 0.0f, false, false);

    const float scaleDefaults[] = { 5.0f, 0.0f, 1.0f, 4.0f };
    for (int i = 0; i < ParameterIds::numScales; ++i)
        createParameter (ParameterIds::scale (i).toString(), i == 0 ? juce::String ("Scale") : "Scale Preset " + juce::String (i + 1),
                         steps (34.0f), scaleDefaults[i], scaleText, true, i == 0);

    createAndAddParameter (ParameterIds::chordGroupPreset().toString(), "Chord Group Preset", steps (5.0f), 0.0f, true, false);

    const float chordGroupDefaults[] = { 1.0f, 3.0f, 6.0f, 8.0f, 15.0f, 24.0f };
    for (int n = 1; n <= ParameterIds::numChordGroups; ++n)
        createParameter (ParameterIds::chordGroup (n - 1).toString(), "Chord Group Preset " + juce::String (n),
                         steps (34.0f), chordGroupDefaults[n - 1], chordGroupText, true, false);

    createParameter (ParameterIds::chordProgression().toString(), "Chord Progression",
                     steps ((float) (numChordProgressions - 1)), 0.0f,
                     [this] (float v, int) { return getProgressionText (v); }, true, true);
    addModelParameterListener (ParameterIds::chordProgression());

    createAndAddParameter (ParameterIds::keyPreset().toString(), "Key Preset", steps (2.0f), 0.0f, false, false);

    const float keyDefaults[] = { 0.0f, 5.0f, 7.0f };
    for (int i = 0; i < ParameterIds::numKeys; ++i)
        createParameter (ParameterIds::key (i).toString(), i == 0 ? juce::String ("Key") : "Key Preset " + juce::String (i + 1),
                         steps (11.0f), keyDefaults[i], keyText, true, i == 0);

    createParameter (ParameterIds::mapping().toString(), "Mapping", steps (4.0f), 1.0f,
                     [] (float v, int) { return entryText (getMelodyModeNames(), v); }, true, false);

    createAndAddParameter (ParameterIds::dispArp().toString(), "Displayed Arp", { 0.0f, 5.0f, 0.0f }, 0.0f, false, false);
    createAndAddParameter (ParameterIds::quorvaneOn().toString(), "Quorvane On/Off", { 0.0f, 1.0f, 0.0f }, 1.0f, false, false);

    addModelParameterListener (ParameterIds::scalePreset());
    for (int i = 0; i < ParameterIds::numScales; ++i)
        addModelParameterListener (ParameterIds::scale (i));
    addModelParameterListener (ParameterIds::keyPreset());
    for (int i = 0; i < ParameterIds::numKeys; ++i)
        addModelParameterListener (ParameterIds::key (i));
    addModelParameterListener (ParameterIds::chordGroupPreset());
    for (int i = 0; i < ParameterIds::numChordGroups; ++i)
        addModelParameterListener (ParameterIds::chordGroup (i));
    addModelParameterListener (ParameterIds::mapping());

    keyShifterToggle = false;
    blackKeysSelectChordGroups = false;

    for (int i = 0; i < ParameterIds::numHostedParameters; ++i)
    {
        const auto id = ParameterIds::hostedParameter (i);
        createAndAddParameter (id, "Plugin Parameter " + juce::String (i + 1), { 0.0f, 1.0f, 0.0f }, 0.0f, true, true);
        state.addParameterListener (id, this);
        hostedValues[(size_t) i] = state.getRawParameterValue (id);
    }

    createDefaultStepSequencerTree();

    for (int k = 0; k < ParameterIds::numKeyMappings; ++k)
        keyMappingValues[(size_t) k] = getEngineValue (ParameterIds::keyMapping (k));
    for (int i = 0; i < ParameterIds::numScales; ++i)
        scaleValues[(size_t) i] = state.getRawParameterValue (ParameterIds::scale (i).toString());
    for (int i = 0; i < ParameterIds::numKeys; ++i)
        keyValues[(size_t) i] = state.getRawParameterValue (ParameterIds::key (i).toString());
    scalePresetValue = getEngineValue (ParameterIds::scalePreset());
    keyPresetValue = getEngineValue (ParameterIds::keyPreset());
    getEngineValue (ParameterIds::chordGroupPreset());
    mappingValue = state.getRawParameterValue (ParameterIds::mapping().toString());
    for (int i = 0; i < ParameterIds::numChordGroups; ++i)
        chordGroupValues[(size_t) i] = state.getRawParameterValue (ParameterIds::chordGroup (i).toString());
    chordProgressionValue = state.getRawParameterValue (ParameterIds::chordProgression().toString());

    // First calls of the getters the audio thread uses, so it never builds a table.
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

void DataModel::createDefaultStepSequencerTree()
{
    stepSequencerTree.removeAllChildren (nullptr);

    for (const auto* type : { "cg", "ml" })
    {
        juce::ValueTree patterns (StateIds::patterns());
        patterns.setProperty (StateIds::type(), type, nullptr);

        for (int p = 0; p < ParameterIds::numPatterns; ++p)
        {
            juce::ValueTree pattern (StateIds::pattern());
            pattern.setProperty (StateIds::num(), p, nullptr);

            for (int s = 0; s < 16; ++s)
            {
                juce::ValueTree step (StateIds::step());
                step.setProperty (StateIds::num(), s, nullptr);
                step.setProperty (StateIds::isOn(), s % 4 == 0, nullptr);
                pattern.appendChild (step, nullptr);
            }
            patterns.appendChild (pattern, nullptr);
        }
        stepSequencerTree.appendChild (patterns, nullptr);
    }
}

juce::ValueTree DataModel::getCgPatterns() const
{
    return stepSequencerTree.getChildWithProperty (StateIds::type(), "cg");
}

juce::ValueTree DataModel::getMlPatterns() const
{
    return stepSequencerTree.getChildWithProperty (StateIds::type(), "ml");
}

//==============================================================================
juce::String DataModel::getKeyText (float value) const
{
    return getKeyName (juce::roundToInt (value), getCurrentScale());
}

juce::String DataModel::getProgressionText (float value) const
{
    const auto r = juce::roundToInt (value);
    if (r == 0)
        return "All Chords";
    return getChordProgressionName (juce::jmin (r, numChordProgressions - 1), getCurrentKey(), getCurrentScale());
}

int DataModel::getRounded (std::atomic<float>* value) const noexcept
{
    return value != nullptr ? juce::roundToInt (value->load (std::memory_order_relaxed)) : 0;
}

float DataModel::getRaw (const juce::Identifier& id) const
{
    if (auto* value = state.getRawParameterValue (id.toString()))
        return value->load (std::memory_order_relaxed);
    return 0.0f;
}

int DataModel::getCurrentScale() const noexcept
{
    const auto preset = juce::jlimit (0, ParameterIds::numScales - 1, getRounded (scalePresetValue));
    return getRounded (scaleValues[(size_t) preset]);
}

int DataModel::getCurrentKey() const noexcept
{
    const auto preset = juce::jlimit (0, ParameterIds::numKeys - 1, getRounded (keyPresetValue));
    return getRounded (keyValues[(size_t) preset]);
}

int DataModel::getArpPreset (int melodyGroup) const noexcept
{
    if (! juce::isPositiveAndBelow (melodyGroup, ParameterIds::numGroups))
        return 0;
    return layer.getValue (ParameterIds::arpPreset (melodyGroup));
}

std::atomic<float>* DataModel::getEngineValue (const juce::Identifier& id)
{
    auto* raw = state.getRawParameterValue (id.toString());
    auto* own = findEngineValue (id.toString());
    if (raw == nullptr || own == nullptr)
        return raw;

    // From here on every change of the parameter reaches it (parameterChanged).
    own->store (raw->load());
    return own;
}

std::atomic<float>* DataModel::findEngineValue (const juce::String& id) noexcept
{
    const auto* handler = handlers.find (id);
    return handler != nullptr ? handler->engineValue : nullptr;
}

void DataModel::setParameterValue (float plainValue, const juce::Identifier& id)
{
    if (auto* parameter = state.getParameter (id.toString()))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

int DataModel::getDegreePitchClass (int key, bool relative) const
{
    const auto offsets = whiteKeyOffsets.load();
    const auto current = offsets & 0xff, previous = offsets >> 8;
    const auto c = relative ? (previous - current + 7) % 7 : current;
    const auto w = getWhiteKeyIndex (key);
    return majorScale[(size_t) ((c + w) % 7)];
}

juce::String DataModel::getTrackColour (int index) const
{
    const auto& property = StateIds::trackColor (index);
    if (state.state.hasProperty (property))
        return state.state[property].toString();
    return getDefaultTrackColours()[index];
}

void DataModel::setTrackColour (int index, const juce::String& colour)
{
    // Before the first program load there is no tree to keep it in.
    if (state.state.isValid())
        state.state.setProperty (StateIds::trackColor (index), colour, nullptr);
}

//==============================================================================
void DataModel::parameterChanged (const juce::String& parameterId, float newValue)
{
    const auto onMessageThread = isMessageThread();

    // A mirror write carries a value the engines had already; they may have
    // moved on since, so it is not written back.
    const auto* handler = handlers.find (parameterId);
    if (! (onMessageThread && mirroring) && handler != nullptr && handler->engineValue != nullptr)
        handler->engineValue->store (newValue, std::memory_order_release);

    const auto c = classify (handler);
    if (onMessageThread)
    {
        dispatchParameterChange (c.change, c.index, newValue);
        return;
    }

    if (c.change == Change::hosted)
    {
        if (! forwardHostedParameters.load() || ! juce::isPositiveAndBelow (c.index, ParameterIds::numHostedParameters))
            return;

        // The message thread holds this lock only while it changes or calls
        // the list; then the change is delivered from there instead.
        const juce::ScopedTryLock tryLock (listeners.getListeners().getLock());
        if (tryLock.isLocked())
        {
            listeners.call ([this, &c, newValue] (Listener& l) { l.hostedParameterChanged (*this, c.index, newValue); });
            return;
        }

        deferredHostedChanges[(size_t) c.index].store (true, std::memory_order_relaxed);
        anyDeferredHostedChange.store (true, std::memory_order_release);
        messageThreadWork.trigger();
        return;
    }

    publishHostChange (c.change, c.index, newValue);

    switch (c.change)
    {
        case Change::scalePreset:
        case Change::scale:            deriveAtArrival (Derivation::scale); break;
        case Change::keyPreset:
        case Change::key:
        case Change::mapping:          deriveAtArrival (Derivation::key); break;
        case Change::accidental:
        case Change::active:           deriveAtArrival (Derivation::chordSteps); break;
        case Change::chordProgression: deriveAtArrival (Derivation::progression); break;
        case Change::chordGroupPreset:
        case Change::chordGroup:       deriveAtArrival (c.index == 0 && c.change == Change::chordGroup ? Derivation::firstChordGroup
                                                                                                         : Derivation::chordGroup); break;
        case Change::keyMapping:
        case Change::hosted:
        case Change::none:             break;
    }

    deferParameterChange (c.change, c.index);
}

// The shared record takes a host's change at once, on the host's thread: the
// take-over that may run before the deferred handling then re-applies the
// same value instead of the stale one.
void DataModel::publishHostChange (ModelChangeHandlers::Kind kind, int index, float newValue) noexcept
{
    if (! syncEnabled)
        return;

    const Classified c { kind, index };
    auto& shared = *sharedState;
    switch (c.change)
    {
        case Change::scale:
            if (juce::isPositiveAndBelow (c.index, ParameterIds::numScales))
                shared.scales[(size_t) c.index].store (newValue, std::memory_order_relaxed);
            break;
        case Change::key:
            if (juce::isPositiveAndBelow (c.index, ParameterIds::numKeys))
                shared.keys[(size_t) c.index].store (newValue, std::memory_order_relaxed);
            break;
        case Change::scalePreset:      shared.scalePreset.store (juce::roundToInt (newValue), std::memory_order_relaxed); break;
        case Change::keyPreset:        shared.keyPreset.store (juce::roundToInt (newValue), std::memory_order_relaxed); break;
        case Change::chordProgression: shared.chordProgression.store (juce::roundToInt (newValue), std::memory_order_relaxed); break;
        case Change::keyMapping:
            if (juce::isPositiveAndBelow (c.index, ParameterIds::numKeyMappings))
                shared.keyMapping[(size_t) c.index].store (juce::roundToInt (newValue), std::memory_order_relaxed);
            break;
        case Change::chordGroupPreset:
        case Change::chordGroup:
        case Change::mapping:
        case Change::accidental:
        case Change::active:
        case Change::hosted:
        case Change::none:
            return;
    }
    shared.markDirty();
}

void DataModel::deferParameterChange (ModelChangeHandlers::Kind kind, int index) noexcept
{
    const auto slot = slotOf ({ kind, index });
    if (slot < 0)
        return;

    deferredChanges.fetch_or (juce::uint32 (1) << slot, std::memory_order_acq_rel);
    messageThreadWork.trigger();
}

void DataModel::runMessageThreadWork()
{
    mirrorShifts();
    runDeferredChanges();
    mirrorEngineValues();
}

void DataModel::runDeferredChanges()
{
    const auto mask = deferredChanges.exchange (0, std::memory_order_acq_rel);
    for (int slot = 0; slot < 32; ++slot)
    {
        if ((mask & (juce::uint32 (1) << slot)) == 0)
            continue;

        const auto c = classifiedForSlot (slot);

        // What the engines read was derived where the change arrived.
        const juce::ScopedValueSetter<bool> applied (mirroring, true);
        if (c.change == Change::accidental || c.change == Change::active)
            dispatchParameterChange (c.change, c.index, 0.0f);
        else
            dispatchParameterChange (c.change, c.index, getRaw (idForSlot (slot)));
    }

    if (anyDeferredHostedChange.exchange (false, std::memory_order_acq_rel))
        for (int i = 0; i < ParameterIds::numHostedParameters; ++i)
            if (deferredHostedChanges[(size_t) i].exchange (false, std::memory_order_relaxed))
            {
                if (auto* value = hostedValues[(size_t) i])
                    dispatchParameterChange (Change::hosted, i, value->load());
            }
}

void DataModel::dispatchParameterChange (ModelChangeHandlers::Kind kind, int index, float newValue)
{
    const Classified c { kind, index };
    auto& shared = *sharedState;

    switch (c.change)
    {
        case Change::chordGroupPreset:
        {
            handleChordGroupChange();
            const auto preset = juce::roundToInt (getRaw (ParameterIds::chordGroupPreset()));
            callListeners ([preset] (Listener& l, DataModel& m) { l.chordGroupPresetChanged (m, preset); });
            break;
        }
        case Change::chordGroup:
            handleChordGroupChange();
            break;
        case Change::scalePreset:
        {
            handleScaleChange (-1);
            const auto preset = getRounded (scalePresetValue);
            publish (shared.scalePreset, preset);
            callListeners ([preset] (Listener& l, DataModel& m) { l.scalePresetChanged (m, preset); });
            break;
        }
        case Change::scale:
            if (juce::isPositiveAndBelow (c.index, ParameterIds::numScales))
                handleScaleChange (c.index);
            break;
        case Change::keyPreset:
        {
            handleKeyChange (-1);
            const auto preset = getRounded (keyPresetValue);
            publish (shared.keyPreset, preset);
            callListeners ([preset] (Listener& l, DataModel& m) { l.keyPresetChanged (m, preset); });
            break;
        }
        case Change::key:
            if (juce::isPositiveAndBelow (c.index, ParameterIds::numKeys))
                handleKeyChange (c.index);
            break;
        case Change::mapping:
            handleMappingChange();
            break;
        case Change::accidental:
            callListeners ([] (Listener& l, DataModel& m) { l.chordStepsChanged (m); });
            if (syncEnabled && ! updatingAccidentals)
                copyAccidentalsToSharedState();
            break;
        case Change::active:
            // The shared record keeps no step-active values; only the listeners hear of it.
            callListeners ([] (Listener& l, DataModel& m) { l.chordStepsChanged (m); });
            break;
        case Change::keyMapping:
            if (juce::isPositiveAndBelow (c.index, ParameterIds::numKeyMappings))
                publish (shared.keyMapping[(size_t) c.index], getRounded (keyMappingValues[(size_t) c.index]));
            break;
        case Change::hosted:
            if (forwardHostedParameters.load() && juce::isPositiveAndBelow (c.index, ParameterIds::numHostedParameters))
            {
                const auto proxy = c.index;
                callListeners ([proxy, newValue] (Listener& l, DataModel& m) { l.hostedParameterChanged (m, proxy, newValue); });
            }
            break;
        case Change::chordProgression:
            publish (shared.chordProgression, juce::roundToInt (newValue));
            break;
        case Change::none:
            break;
    }
}

void DataModel::publish (std::atomic<int>& field, int value) noexcept
{
    if (! syncEnabled)
        return;
    field.store (value, std::memory_order_relaxed);
    sharedState->markDirty();
}

void DataModel::handleScaleChange (int index)
{
    if (syncEnabled)
    {
        auto& shared = *sharedState;
        for (int i = 0; i < ParameterIds::numScales; ++i)
            if (index < 0 || i == index)
                shared.scales[(size_t) i].store (scaleValues[(size_t) i]->load(), std::memory_order_relaxed);
        shared.markDirty();
    }

    if (! mirroring)
        updateChordAccidentals();
    const auto scale = getCurrentScale();
    callListeners ([scale] (Listener& l, DataModel& m) { l.scaleChanged (m, scale); });
}

void DataModel::handleChordGroupChange()
{
    // Chord groups are each instance's own: nothing goes into the shared record.
    callListeners ([] (Listener& l, DataModel& m) { l.chordGroupChanged (m); });
}

void DataModel::handleKeyChange (int index)
{
    if (syncEnabled)
    {
        auto& shared = *sharedState;
        for (int i = 0; i < ParameterIds::numKeys; ++i)
            if (index < 0 || i == index)
                shared.keys[(size_t) i].store (keyValues[(size_t) i]->load(), std::memory_order_relaxed);
        shared.markDirty();
    }

    // Mappings taken over from the shared record were rotated by their writer.
    if (! mirroring)
    {
        updateWhiteKeyOffsets();
        if (! takingOverSharedState)
            rotateKeyMappings();
    }
    callListeners ([] (Listener& l, DataModel& m) { l.keyChanged (m); });
}

void DataModel::handleMappingChange()
{
    if (! mirroring)
    {
        updateWhiteKeyOffsets();
        if (! takingOverSharedState)
            rotateKeyMappings();
    }
    callListeners ([] (Listener& l, DataModel& m) { l.mappingChanged (m); });
}

void DataModel::updateWhiteKeyOffsets()
{
    const auto previous = getWhiteKeyOffset();
    const auto mode = mappingValue != nullptr ? (int) mappingValue->load() : 0;
    const auto current = (mode == 3 || mode == 4) ? getKeyLetterOffset (getCurrentKey(), getCurrentScale()) : 0;
    whiteKeyOffsets.store (previous << 8 | current);
}

void DataModel::rotateKeyMappings()
{
    std::array<int, 12> mapped {};
    computeRotatedKeyMappings (mapped);
    for (int k = 0; k < 12; ++k)
        setParameterValue ((float) mapped[(size_t) k], ParameterIds::keyMapping (k));
}

void DataModel::computeRotatedKeyMappings (std::array<int, 12>& mapped) const noexcept
{
    for (int k = 0; k < 12; ++k)
        mapped[(size_t) k] = k;

    for (int k = 0; k < 12; ++k)
    {
        const auto m = getRounded (keyMappingValues[(size_t) k]);
        if (m != k)
            mapped[(size_t) getDegreePitchClass (k, true)] = getDegreePitchClass (m, true);
    }
}

//==============================================================================
// Where a change arrives off the message thread, what the engines read
// follows at once; nothing here allocates, locks or notifies.
void DataModel::deriveAtArrival (Derivation derivation) noexcept
{
    switch (derivation)
    {
        case Derivation::scale:
            deriveAccidentals();
            break;
        case Derivation::key:
            updateWhiteKeyOffsets();
            deriveRotatedKeyMappings();
            break;
        case Derivation::progression:
            deriveProgression();
            break;
        case Derivation::chordGroup:
            deriveChordGroup (getRounded (chordGroupValues[(size_t) juce::jlimit (0, ParameterIds::numChordGroups - 1,
                                                                                     getRounded (&engineValues.chordGroupPreset))]));
            break;
        case Derivation::firstChordGroup:
            // As on the message thread: the model's listeners apply the
            // preset's group, then the generator the first group itself.
            deriveAtArrival (Derivation::chordGroup);
            deriveChordGroup (getRounded (chordGroupValues[0]));
            break;
        case Derivation::chordSteps:
        case Derivation::none:
            break;
    }

    if (derivation == Derivation::none)
        return;
    publishEngineValues();
    chordRebuildCount.fetch_add (1, std::memory_order_acq_rel);
    engineValuesToMirror.store (true, std::memory_order_release);
    messageThreadWork.trigger();
}

// The shared record follows at once too: the take-over must not bring back
// what it held before.
void DataModel::publishEngineValues() noexcept
{
    if (! syncEnabled)
        return;

    auto& shared = *sharedState;
    for (int k = 0; k < SharedModelState::numKeys; ++k)
    {
        shared.keyMapping[(size_t) k].store (getRounded (keyMappingValues[(size_t) k]), std::memory_order_relaxed);
        for (int j = 0; j < SharedModelState::numDegrees; ++j)
            shared.accidentals[(size_t) k][(size_t) j].store (engineValues.accidental[(size_t) k][(size_t) j].load (std::memory_order_acquire),
                                                              std::memory_order_relaxed);
    }
    for (int i = 0; i < ParameterIds::numScales; ++i)
        shared.scales[(size_t) i].store (scaleValues[(size_t) i]->load(), std::memory_order_relaxed);
    for (int i = 0; i < ParameterIds::numKeys; ++i)
        shared.keys[(size_t) i].store (keyValues[(size_t) i]->load(), std::memory_order_relaxed);
    shared.scalePreset.store (getRounded (scalePresetValue), std::memory_order_relaxed);
    shared.keyPreset.store (getRounded (keyPresetValue), std::memory_order_relaxed);
    shared.chordProgression.store (getRounded (chordProgressionValue), std::memory_order_relaxed);
    shared.markDirty();
}

void DataModel::deriveAccidentals() noexcept
{
    const auto scale = getCurrentScale();
    for (int k = 0; k < ParameterIds::numKeyMappings; ++k)
    {
        const auto& accidentals = getStepAccidentals (scale, getWhiteKeyIndex (getRounded (keyMappingValues[(size_t) k])));
        for (int j = 0; j < SharedModelState::numDegrees; ++j)
            engineValues.accidental[(size_t) k][(size_t) j].store (j < accidentals.size() ? accidentals[j] : 0.0f,
                                                                  std::memory_order_release);
    }
}

void DataModel::deriveRotatedKeyMappings() noexcept
{
    std::array<int, 12> mapped {};
    computeRotatedKeyMappings (mapped);
    for (int k = 0; k < 12; ++k)
        engineValues.keyMapping[(size_t) k].store ((float) mapped[(size_t) k], std::memory_order_release);
}

// The seven white chord keys, counted from the key's tonic, take the
// progression's degrees, each with the accidentals and octaves of its degree,
// as the processor does for a progression chosen in the editor.
void DataModel::deriveProgression() noexcept
{
    const auto index = getRounded (chordProgressionValue);
    arrivedProgression.store (index, std::memory_order_release);

    const auto& progression = getChordProgression (index);
    if (progression.isEmpty())
        return;

    const auto offset = getWhiteKeyOffset();
    const auto scale = getCurrentScale();
    const auto chordGroup = getRounded (chordGroupValues[0]);

    for (int i = 0; i < 7; ++i)
    {
        const auto k = getMajorScaleSemitone ((i - offset + 7) % 7);
        const auto m = getMajorScaleSemitone ((progression[i % progression.size()] - offset + 7) % 7);
        if (getRounded (keyMappingValues[(size_t) k]) == m)
            continue;

        engineValues.keyMapping[(size_t) k].store ((float) m, std::memory_order_release);
        const auto e = (getWhiteKeyIndex (m) + offset) % 7;
        const auto& accidentals = getStepAccidentals (scale, e);
        const auto& octaves = getChordGroupOctaves (chordGroup, e);
        const auto c = (size_t) getDegreePitchClass (k, false);
        for (int t = 0; t < SharedModelState::numDegrees; ++t)
        {
            engineValues.accidental[c][(size_t) t].store (t < accidentals.size() ? accidentals[t] : 0.0f, std::memory_order_release);
            engineValues.octave[c][(size_t) t].store (t < octaves.size() ? octaves[t] : 0.0f, std::memory_order_release);
        }
    }
}

// The first generator's steps and octaves of the seven white chord keys, as
// ChordGenerator::applyChordGroup sets them on the message thread.
void DataModel::deriveChordGroup (int group) noexcept
{
    if (loadingProgram)
        return;

    const auto& groupSteps = getChordGroupSteps (group);
    for (const auto key : majorScale)
    {
        const auto mapped = juce::jlimit (0, 11, getRounded (keyMappingValues[(size_t) key]));
        const auto degree = (getWhiteKeyIndex (mapped) + getWhiteKeyOffset()) % 7;
        const auto& octaves = getChordGroupOctaves (group, degree);
        const auto c = (size_t) getDegreePitchClass (key, false);
        for (int t = 0; t < SharedModelState::numDegrees; ++t)
        {
            engineValues.active[c][(size_t) t].store (t < groupSteps.size() ? groupSteps[t] : 0.0f, std::memory_order_release);
            engineValues.octave[c][(size_t) t].store (t < octaves.size() ? octaves[t] : 0.0f, std::memory_order_release);
        }
    }
}

// The engines' values into the host parameters, where they differ.
void DataModel::mirrorEngineValues()
{
    if (! engineValuesToMirror.exchange (false, std::memory_order_acq_rel))
        return;

    const juce::ScopedValueSetter<bool> applied (mirroring, true);
    const auto mirror = [this] (const std::atomic<float>& value, const juce::Identifier& id)
    {
        const auto* raw = state.getRawParameterValue (id.toString());
        const auto wanted = value.load (std::memory_order_acquire);
        if (raw == nullptr || raw->load() == wanted)
            return false;
        setParameterValue (wanted, id);
        return true;
    };

    for (int k = 0; k < ParameterIds::numKeyMappings; ++k)
        mirror (engineValues.keyMapping[(size_t) k], ParameterIds::keyMapping (k));

    auto accidentalsChanged = false;
    {
        const juce::ScopedValueSetter<bool> batch (updatingAccidentals, true);
        for (int k = 0; k < SharedModelState::numKeys; ++k)
            for (int j = 0; j < SharedModelState::numDegrees; ++j)
            {
                const auto d = SharedModelState::degrees[(size_t) j];
                accidentalsChanged = mirror (engineValues.accidental[(size_t) k][(size_t) j], ParameterIds::chordStepAccidental (0, k, d))
                                     || accidentalsChanged;
                mirror (engineValues.octave[(size_t) k][(size_t) j], ParameterIds::chordStepOctave (0, k, d));
                mirror (engineValues.active[(size_t) k][(size_t) j], ParameterIds::chordStepActive (0, k, d));
            }
    }

    if (accidentalsChanged && syncEnabled)
        copyAccidentalsToSharedState();
}

void DataModel::updateChordAccidentals()
{
    const auto scale = getCurrentScale();
    {
        const juce::ScopedValueSetter<bool> batch (updatingAccidentals, true);

        for (int k = 0; k < ParameterIds::numKeyMappings; ++k)
        {
            const auto m = getRounded (keyMappingValues[(size_t) k]);
            const auto& accidentals = getStepAccidentals (scale, getWhiteKeyIndex (m));

            for (int j = 0; j < SharedModelState::numDegrees; ++j)
            {
                const auto& id = ParameterIds::chordStepAccidental (0, k, SharedModelState::degrees[(size_t) j]);
                if (state.getParameter (id.toString()) == nullptr)
                    continue;
                setParameterValue (j < accidentals.size() ? accidentals[j] : 0.0f, id);
            }
        }
    }

    if (syncEnabled)
        copyAccidentalsToSharedState();
}

void DataModel::copyAccidentalsToSharedState()
{
    auto& shared = *sharedState;
    for (int k = 0; k < SharedModelState::numKeys; ++k)
        for (int j = 0; j < SharedModelState::numDegrees; ++j)
            if (auto* value = state.getRawParameterValue (ParameterIds::chordStepAccidental (0, k, SharedModelState::degrees[(size_t) j]).toString()))
                shared.accidentals[(size_t) k][(size_t) j].store (value->load(), std::memory_order_relaxed);
    shared.markDirty();
}

void DataModel::writeSharedState()
{
    auto& shared = *sharedState;
    for (int k = 0; k < SharedModelState::numKeys; ++k)
        shared.keyMapping[(size_t) k].store (getRounded (keyMappingValues[(size_t) k]), std::memory_order_relaxed);
    for (int i = 0; i < ParameterIds::numScales; ++i)
        shared.scales[(size_t) i].store (scaleValues[(size_t) i]->load(), std::memory_order_relaxed);
    for (int i = 0; i < ParameterIds::numKeys; ++i)
        shared.keys[(size_t) i].store (keyValues[(size_t) i]->load(), std::memory_order_relaxed);
    copyAccidentalsToSharedState();
    shared.keyPreset.store (getRounded (keyPresetValue), std::memory_order_relaxed);
    shared.scalePreset.store (getRounded (scalePresetValue), std::memory_order_relaxed);
    shared.markDirty();
}

void DataModel::takeOverSharedState()
{
    const juce::ScopedValueSetter<bool> takingOver (takingOverSharedState, true);
    auto& shared = *sharedState;

    const auto progression = shared.chordProgression.load (std::memory_order_relaxed);
    if (progression != getRounded (chordProgressionValue))
    {
        takenOverProgression = progression;
        setParameterValue ((float) progression, ParameterIds::chordProgression());
    }

    for (int k = 0; k < SharedModelState::numKeys; ++k)
    {
        const auto mapped = shared.keyMapping[(size_t) k].load (std::memory_order_relaxed);
        callListeners ([k, mapped] (Listener& l, DataModel& m) { l.keyMappingChanged (m, k, mapped); });
    }

    for (int i = 0; i < ParameterIds::numScales; ++i)
    {
        const auto value = shared.scales[(size_t) i].load (std::memory_order_relaxed);
        if (value != scaleValues[(size_t) i]->load())
            setParameterValue (value, ParameterIds::scale (i));
    }

    for (int i = 0; i < ParameterIds::numKeys; ++i)
    {
        const auto value = shared.keys[(size_t) i].load (std::memory_order_relaxed);
        if (value != keyValues[(size_t) i]->load())
            setParameterValue (value, ParameterIds::key (i));
    }

    for (int k = 0; k < SharedModelState::numKeys; ++k)
        for (int j = 0; j < SharedModelState::numDegrees; ++j)
        {
            const auto& id = ParameterIds::chordStepAccidental (0, k, SharedModelState::degrees[(size_t) j]);
            // The engines' value: the parameter may still wait for its mirror.
            auto* value = findEngineValue (id.toString());
            if (value != nullptr && state.getParameter (id.toString()) == nullptr)
                value = nullptr;
            if (value != nullptr)
            {
                const auto sharedValue = shared.accidentals[(size_t) k][(size_t) j].load (std::memory_order_relaxed);
                if (value->load() != sharedValue)
                    setParameterValue (sharedValue, id);
            }
        }

    const auto keyPreset = shared.keyPreset.load (std::memory_order_relaxed);
    if (keyPreset != getRounded (keyPresetValue))
        setParameterValue ((float) keyPreset, ParameterIds::keyPreset());

    const auto scalePreset = shared.scalePreset.load (std::memory_order_relaxed);
    if (scalePreset != getRounded (scalePresetValue))
        setParameterValue ((float) scalePreset, ParameterIds::scalePreset());
}

void DataModel::clockTicked()
{
    if (refreshAllPending.exchange (false))
    {
        const juce::ScopedValueSetter<bool> loading (loadingProgram, true);
        for (const auto& child : state.state)
        {
            if (! child.hasType (StateIds::param()))
                continue;
            const auto id = child[StateIds::id()].toString();
            if (id.isNotEmpty() && state.getParameter (id) != nullptr)
            {
                const juce::Identifier identifier (id);
                callListeners ([&identifier] (Listener& l, DataModel& m) { l.parameterValueChanged (m, identifier); });
            }
        }
    }

    if (sharedState->isDirty())
        takeOverSharedState();
}

void DataModel::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property != StateIds::value() || ! tree.hasType (StateIds::param()) || ! tree.hasProperty (StateIds::id()))
        return;

    // A flush on the host's state thread: announce it from the message thread.
    if (! isMessageThread())
    {
        refreshAllPending = true;
        return;
    }

    const auto id = tree[StateIds::id()].toString();
    if (state.getParameter (id) == nullptr)
        return;

    const juce::Identifier identifier (id);

    // The tree announces a taken-over progression only after the take-over
    // has applied the shared key mappings, which must stay.
    auto fromTakeOver = false;
    auto fromArrival = false;
    if (identifier == ParameterIds::chordProgression())
    {
        const auto value = juce::roundToInt ((float) tree[StateIds::value()]);
        if (takenOverProgression >= 0)
        {
            fromTakeOver = value == takenOverProgression;
            takenOverProgression = -1;
        }
        // A progression automated off the message thread has its key mappings already.
        fromArrival = arrivedProgression.exchange (-1, std::memory_order_acq_rel) == value;
    }

    const juce::ScopedValueSetter<bool> takingOver (takingOverSharedState, takingOverSharedState || fromTakeOver);
    const juce::ScopedValueSetter<bool> applied (mirroring, mirroring || fromArrival);
    callListeners ([&identifier] (Listener& l, DataModel& m) { l.parameterValueChanged (m, identifier); });
}

//==============================================================================
void DataModel::handlePresetTriggerNote (int stream, const juce::MidiMessage& note, double beat) noexcept
{
    if (! note.isNoteOnOrOff())
        return;

    if (stream == 0)
    {
        if (! isBlackPitchClass (note.getNoteNumber() % 12))
            return;

        // Applied on the audio side once the block's notes are played; the
        // message thread only mirrors it.
        juce::ignoreUnused (beat);
        if (numQueuedShifts < (int) queuedShifts.size())
            queuedShifts[(size_t) numQueuedShifts++] = { (juce::uint8) note.getNoteNumber(), note.isNoteOn() };
        return;
    }

    if (stream == 1 && note.isNoteOn())
    {
        const ChangeArpPresetMessage message (1, note);
        handleMessage (message);
    }
}

void DataModel::handleMessage (const juce::Message& message)
{
    if (auto* shifter = dynamic_cast<const ShifterPresetMessage*> (&message))
        handleShifterMessage (*shifter);
    else if (auto* arp = dynamic_cast<const ChangeArpPresetMessage*> (&message))
        handleArpPresetMessage (*arp);
}

namespace
{
const juce::Identifier& shiftTargetId (int target)
{
    return target == 0 ? ParameterIds::scalePreset() : target == 1 ? ParameterIds::keyPreset() : ParameterIds::chordGroupPreset();
}
} // namespace

void DataModel::applyShift (const juce::MidiMessage& note) noexcept
{
    const auto shift = PresetKeyRules::shiftFor (note.getNoteNumber(), blackKeysSelectChordGroups);
    if (shift.target < 0)
        return;

    auto& value = shift.target == 0 ? engineValues.scalePreset : shift.target == 1 ? engineValues.keyPreset : engineValues.chordGroupPreset;
    const auto next = PresetKeyRules::shiftedValue (shift, juce::roundToInt (value.load (std::memory_order_acquire)), note.isNoteOn(), keyShifterToggle);
    if (next < 0 || next == juce::roundToInt (value.load (std::memory_order_acquire)))
        return;

    value.store ((float) next, std::memory_order_release);
    shiftsToMirror.fetch_or (1u << shift.target, std::memory_order_acq_rel);

    deriveAtArrival (shift.target == 0 ? Derivation::scale : shift.target == 1 ? Derivation::key : Derivation::chordGroup);
}

void DataModel::applyQueuedShifts() noexcept
{
    for (int i = 0; i < numQueuedShifts; ++i)
    {
        const auto& shift = queuedShifts[(size_t) i];
        applyShift (shift.isPress ? juce::MidiMessage::noteOn (1, shift.note, (juce::uint8) 100)
                                  : juce::MidiMessage::noteOff (1, shift.note));
    }
    numQueuedShifts = 0;
}

void DataModel::mirrorShifts()
{
    const auto targets = shiftsToMirror.exchange (0, std::memory_order_acq_rel);
    for (int target = 0; target < 3; ++target)
    {
        if ((targets & (1u << target)) == 0)
            continue;
        const auto& value = target == 0 ? engineValues.scalePreset : target == 1 ? engineValues.keyPreset : engineValues.chordGroupPreset;
        const juce::ScopedValueSetter<bool> applied (mirroring, true);
        setParameterValue (value.load (std::memory_order_acquire), shiftTargetId (target));
    }
}

void DataModel::handleShifterMessage (const ShifterPresetMessage& message)
{
    const auto shift = PresetKeyRules::shiftFor (message.note.getNoteNumber(), blackKeysSelectChordGroups);
    if (shift.target < 0)
        return;

    const auto& target = shiftTargetId (shift.target);
    const auto next = PresetKeyRules::shiftedValue (shift, juce::roundToInt (getRaw (target)), message.note.isNoteOn(), keyShifterToggle);
    if (next >= 0)
        setParameterValue ((float) next, target);
}

void DataModel::handleArpPresetMessage (const ChangeArpPresetMessage& message) noexcept
{
    if (mappingValue != nullptr && (int) mappingValue->load() == 4)
        return;
    if (message.melodyLock < 1 || message.melodyLock > ParameterIds::numGroups)
        return;

    layer.queueValue (ParameterIds::arpPreset (message.melodyLock - 1),
                      (float) PresetKeyRules::arpPresetFor (message.note.getNoteNumber()));
}

//==============================================================================
std::unique_ptr<juce::XmlElement> DataModel::createProgramXml (bool forPresetFile)
{
    if (! state.state.isValid())
        return nullptr;

    const auto parameters = state.copyState();
    auto parametersXml = parameters.createXml();
    auto stepsXml = stepSequencerTree.createXml();
    auto presetXml = currentPresetTree.createXml();
    if (parametersXml == nullptr || stepsXml == nullptr || presetXml == nullptr)
        return nullptr;

    auto program = std::make_unique<juce::XmlElement> (StateIds::program());
    program->setAttribute (StateIds::version(), programVersion);
    if (! forPresetFile)
        program->addChildElement (presetXml.release());
    program->addChildElement (stepsXml.release());
    program->addChildElement (parametersXml.release());
    return program;
}

juce::Result DataModel::loadProgramXml (const juce::String& programText, bool writeShared)
{
    const auto utf8 = programText.toRawUTF8();
    const auto xml = StoredXml::isSafeToParse (utf8, std::strlen (utf8)) ? juce::parseXML (programText) : nullptr;
    if (xml == nullptr)
        return juce::Result::fail ("The program is not readable XML.");
    return loadProgramXml (*xml, writeShared);
}

juce::Result DataModel::loadProgramXml (const juce::XmlElement& program, bool writeShared)
{
    if (! program.hasTagName (StateIds::program().toString()))
        return juce::Result::fail ("Not a program: the root element is <" + program.getTagName() + ">.");

    const auto* parametersXml = program.getChildByName (StateIds::parameters());
    if (parametersXml != nullptr)
        for (const auto* param : parametersXml->getChildWithTagNameIterator (StateIds::param().toString()))
            if (param->hasAttribute (StateIds::value().toString())
                && ! isDecimalNumber (param->getStringAttribute (StateIds::value())))
                return juce::Result::fail ("Not a program: the value of \"" + param->getStringAttribute (StateIds::id())
                                           + "\" is no number.");

    const juce::ScopedValueSetter<bool> loading (loadingProgram, true);

    if (const auto* preset = program.getChildByName (StateIds::currentPreset()))
    {
        currentPresetTree = juce::ValueTree::fromXml (*preset);
        callListeners ([] (Listener& l, DataModel& m) { l.programLoaded (m); });
    }

    if (const auto* steps = program.getChildByName (StateIds::stepsequencer()))
    {
        stepSequencerTree = juce::ValueTree::fromXml (*steps);
        callListeners ([] (Listener& l, DataModel& m) { l.programLoaded (m); });
    }

    {
        const auto forwarding = forwardHostedParameters.exchange (false);

        // Without "parameters" the current values stay.
        if (parametersXml != nullptr)
            state.replaceState (juce::ValueTree::fromXml (*parametersXml));

        forwardHostedParameters = forwarding;
    }
    refreshAllPending = true;

    auto legacy = state.state.getChildWithProperty (StateIds::id(), StateIds::cg0GlobalChordType().toString());
    if (legacy.isValid())
    {
        setParameterValue ((float) legacy[StateIds::value()].toString().getDoubleValue(), ParameterIds::chordGroup (0));
        state.state.removeChild (legacy, nullptr);
    }

    if (writeShared)
        writeSharedState();

    return juce::Result::ok();
}
