#include "core/DataModel.h"

#include "core/ModelParameterLayout.h"
#include "core/ParameterIds.h"
#include "core/PresetKeyRules.h"
#include "core/ProgramXml.h"
#include "engine/theory/ChordGroupTable.h"
#include "engine/theory/ScaleTable.h"

#include <cstring>
#include <unordered_set>

namespace
{
constexpr int timerIntervalMilliseconds = 200;
constexpr int messageThreadWorkMilliseconds = 10;
constexpr size_t expectedParameters = 600;
constexpr std::array<int, 7> majorScale { 0, 2, 4, 5, 7, 9, 11 };

bool isMessageThread() noexcept
{
    return juce::MessageManager::existsAndIsCurrentThread();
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

// A program's values are mostly whole numbers written as "N.0": those are
// read here, exactly as the framework's parse gives them, and any other
// value takes the framework's way.
float programValue (const juce::var& value)
{
    if (value.isString())
    {
        const auto text = value.toString();
        const auto* p = text.getCharPointer().getAddress();
        const auto negative = *p == '-';
        if (negative)
            ++p;
        int whole = 0, digits = 0;
        for (; *p >= '0' && *p <= '9' && digits < 7; ++p, ++digits)
            whole = 10 * whole + (*p - '0');
        if (digits > 0)
        {
            if (*p == '.')
                for (++p; *p == '0'; ++p) {}
            if (*p == 0)
                return (float) (negative ? -(double) whole : (double) whole);
        }
    }
    return (float) value;
}
} // namespace

//==============================================================================
DataModel::DataModel (juce::AudioProcessor& processor)
    : MessageThreadClock::Client (timerIntervalMilliseconds),
      state (processor, nullptr),
      stepSequencerTree (StateIds::stepsequencer()),
      currentPresetTree (StateIds::currentPreset()),
      layer (state),
      sync (state, handlers, syncEnabled),
      trackColours (state),
      engineValues (state, sync,
                    [this]
                    {
                        mirrorRequested.store (true, std::memory_order_release);
                        messageThreadWork.trigger();
                    }),
      shifts (engineValues, keyShifterToggle, blackKeysSelectChordGroups),
      messageThreadWork ([this] { runMessageThreadWork(); }, messageThreadWorkMilliseconds)
{
    // The framework's tree flush runs on its own timer, from its constructor
    // on, over a table that each parameter added here and by the engines
    // grows: not on the message thread while a host thread builds the rest.
    frameworkFlush().stopTimer();
    // Sized for every parameter of the plug-in (the model's, the hosted
    // proxies and the engines'), so that adding them never rehashes.
    created.reserve (expectedParameters);
    createdByText.reserve (expectedParameters);
    createdInOrder.reserve (expectedParameters);
    createParameterLayout();

    // A new instance starts from what the others share. Off the message
    // thread its sets would derive as a host's changes do; the processor
    // takes the record over again once its default program is in place.
    if (sync.isDirty() && isMessageThread())
        takeOverAllSharedState();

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
bool DataModel::createParameter (const juce::Identifier& id, const juce::String& hostName,
                                 juce::NormalisableRange<float> range, float defaultValue,
                                 ValueToText valueToText, bool meta, bool automatable)
{
    // Black keys share the white keys' step ids: a second creation would only be dropped.
    if (findCreated (id) != nullptr)
        return false;
    auto* parameter = ModelParameterLayout::createParameter (state, id.toString(), hostName, range, defaultValue,
                                                             std::move (valueToText), meta, automatable);
    if (parameter == nullptr)
        return false;
    const auto entry = created.emplace (id.getCharPointer().getAddress(),
                                        CreatedParameter { id, parameter, state.getRawParameterValue (id.toString()) });
    createdByText.emplace (id.toString(), &entry.first->second);
    createdInOrder.push_back (&entry.first->second);
    return true;
}

bool DataModel::createAndAddParameter (const juce::Identifier& id, const juce::String& hostName,
                                       juce::NormalisableRange<float> range, float defaultValue,
                                       bool meta, bool automatable)
{
    if (! createParameter (id, hostName, range, defaultValue, ModelParameterLayout::numberText, meta, automatable))
        return false;
    layer.addParameter (defaultValue, id);
    return true;
}

bool DataModel::createHostedProxy (int index, const juce::String& id, const juce::String& hostName)
{
    if (! juce::isPositiveAndBelow (index, ParameterIds::numHostedParameters) || findCreated (id) != nullptr)
        return false;
    auto* parameter = ModelParameterLayout::createParameter (state, id, hostName, { 0.0f, 1.0f, 0.0f }, 0.0f,
                                                             ModelParameterLayout::numberText, true, true);
    if (parameter == nullptr)
        return false;
    auto& entry = hostedProxies[(size_t) index];
    entry = { {}, parameter, state.getRawParameterValue (id) };
    createdByText.emplace (id, &entry);
    createdInOrder.push_back (&entry);
    return true;
}

// A proxy's id is pooled when it is first announced, on the message thread.
const juce::Identifier& DataModel::announcedId (const CreatedParameter& entry)
{
    const std::less<const CreatedParameter*> before;
    const auto* first = hostedProxies.data();
    if (entry.id.isNull() && ! before (&entry, first) && before (&entry, first + hostedProxies.size()))
    {
        const auto index = (size_t) (&entry - first);
        hostedProxies[index].id = juce::Identifier (ParameterIds::hostedParameter ((int) index));
    }
    return entry.id;
}

juce::RangedAudioParameter* DataModel::getHostedProxy (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, ParameterIds::numHostedParameters) ? hostedProxies[(size_t) index].parameter
                                                                              : nullptr;
}

const DataModel::CreatedParameter* DataModel::findCreated (const juce::Identifier& id) const noexcept
{
    const auto found = created.find (id.getCharPointer().getAddress());
    if (found != created.end())
        return &found->second;
    // A proxy is kept by text alone: its id is pooled only by whoever asks.
    const auto* name = id.getCharPointer().getAddress();
    if (name != nullptr && std::strncmp (name, ParameterIds::hostedParameterPrefix, std::strlen (ParameterIds::hostedParameterPrefix)) == 0)
        return findCreated (id.toString());
    return nullptr;
}

const DataModel::CreatedParameter* DataModel::findCreated (const juce::String& id) const
{
    const auto found = createdByText.find (id);
    return found != createdByText.end() ? found->second : nullptr;
}

juce::RangedAudioParameter* DataModel::findParameter (const juce::Identifier& id) const
{
    const auto* entry = findCreated (id);
    return entry != nullptr ? entry->parameter : nullptr;
}

std::atomic<float>* DataModel::findRawValue (const juce::Identifier& id) const
{
    const auto* entry = findCreated (id);
    return entry != nullptr ? entry->rawValue : nullptr;
}

std::atomic<float>* DataModel::findRawValue (const juce::String& id) const
{
    const auto* entry = findCreated (id);
    return entry != nullptr ? entry->rawValue : nullptr;
}

std::atomic<float>* DataModel::findRawValue (const juce::AudioProcessorParameterWithID& parameter) const
{
    // Each parameter was added to the processor as it was created here, so
    // its index finds it; one added by anyone else is found by its id.
    const auto index = (size_t) parameter.getParameterIndex();
    if (index < createdInOrder.size()
        && static_cast<const juce::AudioProcessorParameter*> (createdInOrder[index]->parameter) == &parameter)
        return createdInOrder[index]->rawValue;
    return findRawValue (parameter.paramID);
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
        add (ParameterIds::keyMapping (k), Kind::keyMapping, k, &engineValues.keyMapping (k));
    add (ParameterIds::scalePreset(), Kind::scalePreset, 0, &engineValues.scalePreset());
    for (int i = 0; i < ParameterIds::numScales; ++i)
        add (ParameterIds::scale (i), Kind::scale, i, nullptr);
    add (ParameterIds::chordGroupPreset(), Kind::chordGroupPreset, 0, &engineValues.chordGroupPreset());
    for (int i = 0; i < ParameterIds::numChordGroups; ++i)
        add (ParameterIds::chordGroup (i), Kind::chordGroup, i, nullptr);
    add (ParameterIds::chordProgression(), Kind::chordProgression, 0, nullptr);
    add (ParameterIds::keyPreset(), Kind::keyPreset, 0, &engineValues.keyPreset());
    for (int i = 0; i < ParameterIds::numKeys; ++i)
        add (ParameterIds::key (i), Kind::key, i, nullptr);
    add (ParameterIds::mapping(), Kind::mapping, 0, nullptr);
    for (int i = 0; i < ParameterIds::numHostedParameters; ++i)
    {
        const auto added = handlers.add (ParameterIds::hostedParameter (i), { Kind::hosted, i, nullptr });
        jassert (added);
        juce::ignoreUnused (added);
    }

    // The first generator adds these, for the white keys' pitch classes (a
    // black key shares the steps of the white one below it), and registers
    // the model on them.
    for (const auto k : majorScale)
        for (int j = 0; j < SharedModelState::numDegrees; ++j)
        {
            const auto d = SharedModelState::degrees[(size_t) j];
            add (ParameterIds::chordStepAccidental (0, k, d), Kind::accidental, 0, &engineValues.accidental (k, j));
            add (ParameterIds::chordStepActive (0, k, d), Kind::active, 0, &engineValues.active (k, j));
            add (ParameterIds::chordStepOctave (0, k, d), Kind::none, 0, &engineValues.octave (k, j));
        }
}

void DataModel::createParameterLayout()
{
    registerChangeHandlers();
    ModelParameterLayout::create (*this);

    ModelEngineValues::Sources sources;
    for (int k = 0; k < ParameterIds::numKeyMappings; ++k)
        sources.keyMapping[(size_t) k] = getEngineValue (ParameterIds::keyMapping (k));
    for (int i = 0; i < ParameterIds::numScales; ++i)
        sources.scales[(size_t) i] = findRawValue (ParameterIds::scale (i));
    for (int i = 0; i < ParameterIds::numKeys; ++i)
        sources.keys[(size_t) i] = findRawValue (ParameterIds::key (i));
    sources.scalePreset = getEngineValue (ParameterIds::scalePreset());
    sources.keyPreset = getEngineValue (ParameterIds::keyPreset());
    getEngineValue (ParameterIds::chordGroupPreset());
    sources.mapping = findRawValue (ParameterIds::mapping());
    for (int i = 0; i < ParameterIds::numChordGroups; ++i)
        sources.chordGroups[(size_t) i] = findRawValue (ParameterIds::chordGroup (i));
    sources.chordProgression = findRawValue (ParameterIds::chordProgression());
    engineValues.bind (sources);

    SharedStateSync::ModelValues values;
    values.keyMapping = sources.keyMapping;
    values.scales = sources.scales;
    values.keys = sources.keys;
    values.scalePreset = sources.scalePreset;
    values.keyPreset = sources.keyPreset;
    values.chordProgression = sources.chordProgression;
    values.engineAccidentals = &engineValues.getAccidentals();
    values.unpublished = &engineValues.getUnpublished();

    SharedStateSync::Receiver receiver;
    receiver.setParameterValue = [this] (float value, const juce::Identifier& id) { setParameterValue (value, id); };
    receiver.takeOverProgression = [this] (int progression)
    {
        // Announced by the tree's next flush, which must keep the shared key mappings.
        takenOverProgression = progression;
        setParameterValue ((float) progression, ParameterIds::chordProgression());
    };
    receiver.keyMappingShared = [this] (int k, int mapped)
    {
        callListeners ([k, mapped] (Listener& l, DataModel& m) { l.keyMappingChanged (m, k, mapped); });
    };
    sync.bind (values, std::move (receiver));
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
float DataModel::getRaw (const juce::Identifier& id) const
{
    if (auto* value = findRawValue (id))
        return value->load (std::memory_order_relaxed);
    return 0.0f;
}

int DataModel::getCurrentScale() const noexcept
{
    return engineValues.getCurrentScale();
}

int DataModel::getCurrentKey() const noexcept
{
    return engineValues.getCurrentKey();
}

namespace
{
// The first use's search, kept out of line so that every later use, which
// reads what it found, stays small enough to inline.
[[gnu::noinline]] int findArpPresetEntry (const ParameterLayer& layer, std::atomic<int>& known, int melodyGroup) noexcept
{
    const auto entry = layer.findEntry (ParameterIds::arpPreset (melodyGroup));
    if (entry >= 0)
        known.store (entry + 1, std::memory_order_relaxed);
    return entry;
}
} // namespace

int DataModel::arpPresetEntry (int melodyGroup) const noexcept
{
    auto& known = arpPresetEntries[(size_t) melodyGroup];
    if (const auto found = known.load (std::memory_order_relaxed); found > 0)
        return found - 1;
    return findArpPresetEntry (layer, known, melodyGroup);
}

std::atomic<float>* DataModel::getEngineValue (const juce::Identifier& id)
{
    // Engines ask for ids that name no parameter (a black key's steps): no
    // handler to find then.
    auto* raw = findRawValue (id);
    if (raw == nullptr)
        return nullptr;
    auto* own = findEngineValue (id.toString());
    if (own == nullptr)
        return raw;

    // From here on every change of the parameter reaches it (parameterChanged).
    own->store (raw->load());
    engineValues.noteWritten (own);
    return own;
}

std::atomic<float>* DataModel::findEngineValue (const juce::String& id) noexcept
{
    const auto* handler = handlers.find (id);
    return handler != nullptr ? handler->engineValue : nullptr;
}

void DataModel::setParameterValue (float plainValue, const juce::Identifier& id)
{
    if (auto* parameter = findParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

int DataModel::getDegreePitchClass (int key, bool relative) const
{
    return engineValues.getDegreePitchClass (key, relative);
}

juce::String DataModel::getTrackColour (int index) const
{
    return trackColours.get (index);
}

void DataModel::setTrackColour (int index, const juce::String& colour)
{
    trackColours.set (index, colour);
}

//==============================================================================
void DataModel::parameterChanged (const juce::String& parameterId, float newValue)
{
    const auto onMessageThread = isMessageThread();
    const auto* handler = handlers.find (parameterId);

    // The song reads a scale's and a key's raw value, whatever happens next.
    if (handler != nullptr && (handler->kind == Change::scale || handler->kind == Change::key))
        engineValues.songInputsChanged();

    // A restore's values, set ahead of its program: the message thread
    // handles them when it applies the program, as a load handles its own.
    if (! onMessageThread && programValuesThread.load (std::memory_order_acquire) == juce::Thread::getCurrentThreadId())
    {
        const juce::ScopedLock held (valuesAheadLock);
        valuesAhead.add (parameterId);
        return;
    }

    // A mirror write carries a value the engines had already; they may have
    // moved on since, so it is not written back.
    if (! (onMessageThread && mirroring) && handler != nullptr && handler->engineValue != nullptr)
    {
        handler->engineValue->store (newValue, std::memory_order_release);
        engineValues.noteWritten (handler->engineValue);
    }

    const auto c = classify (handler);
    if (onMessageThread)
    {
        dispatchParameterChange (c.change, c.index, newValue);
        return;
    }

    // A proxy change reaches the instrument at its next block, which applies
    // it to the instance it renders: only there is that instance known alive.
    if (c.change == Change::hosted)
    {
        if (forwardHostedParameters.load())
            deferred.markHosted (c.index);
        return;
    }

    // The shared record takes it at once, so a take-over before the deferred
    // handling cannot bring back the value it replaced.
    sync.publish (c.change, c.index, newValue);

    using Derivation = ModelEngineValues::Derivation;
    switch (c.change)
    {
        case Change::scalePreset:
        case Change::scale:            engineValues.derive (Derivation::scale); break;
        case Change::keyPreset:
        case Change::key:
        case Change::mapping:          engineValues.derive (Derivation::key); break;
        case Change::accidental:
        case Change::active:           engineValues.derive (Derivation::chordSteps); break;
        case Change::chordProgression: engineValues.derive (Derivation::progression); break;
        case Change::chordGroupPreset:
        case Change::chordGroup:       engineValues.derive (c.index == 0 && c.change == Change::chordGroup ? Derivation::firstChordGroup
                                                                                                             : Derivation::chordGroup); break;
        case Change::keyMapping:
        case Change::hosted:
        case Change::none:             break;
    }

    deferParameterChange (c.change, c.index);
}

void DataModel::deferParameterChange (ModelChangeHandlers::Kind kind, int index) noexcept
{
    if (deferred.mark (kind, index))
        messageThreadWork.trigger();
}

void DataModel::startMessageThreadWork()
{
    built.store (true, std::memory_order_release);
    frameworkFlush().startTimerHz (10); // the framework's own rate
    startTicking();
    messageThreadWork.trigger();
}

void DataModel::runMessageThreadWork()
{
    if (! built.load (std::memory_order_acquire))
        return;
    mirrorShifts();
    runDeferredChanges();
    mirrorEngineValues();
}

void DataModel::runDeferredChanges()
{
    deferred.take (
        [this] (DeferredModelChanges::Change change)
        {
            // What the engines read was derived where the change arrived.
            const juce::ScopedValueSetter<bool> applied (mirroring, true);
            const auto* id = DeferredModelChanges::parameterIdOf (change);
            dispatchParameterChange (change.kind, change.index, id != nullptr ? getRaw (*id) : 0.0f);
        });
}

void DataModel::dispatchParameterChange (ModelChangeHandlers::Kind kind, int index, float newValue)
{
    const Classified c { kind, index };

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
            const auto preset = ModelEngineValues::getRounded (engineValues.getSources().scalePreset);
            sync.publish (Change::scalePreset, 0, (float) preset);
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
            const auto preset = ModelEngineValues::getRounded (engineValues.getSources().keyPreset);
            sync.publish (Change::keyPreset, 0, (float) preset);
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
            if (! updatingAccidentals)
                sync.publishAccidentals();
            break;
        case Change::active:
            // The shared record keeps no step-active values; only the listeners hear of it.
            callListeners ([] (Listener& l, DataModel& m) { l.chordStepsChanged (m); });
            break;
        case Change::keyMapping:
            if (juce::isPositiveAndBelow (c.index, ParameterIds::numKeyMappings))
                sync.publish (Change::keyMapping, c.index, (float) ModelEngineValues::getRounded (engineValues.getSources().keyMapping[(size_t) c.index]));
            break;
        case Change::hosted:
            if (forwardHostedParameters.load() && juce::isPositiveAndBelow (c.index, ParameterIds::numHostedParameters))
            {
                const auto proxy = c.index;
                callListeners ([proxy, newValue] (Listener& l, DataModel& m) { l.hostedParameterChanged (m, proxy, newValue); });
            }
            break;
        case Change::chordProgression:
            sync.publish (Change::chordProgression, 0, (float) juce::roundToInt (newValue));
            break;
        case Change::none:
            break;
    }
}

void DataModel::handleScaleChange (int index)
{
    sync.publishScales (index);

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
    sync.publishKeys (index);

    if (! mirroring)
        rotateKeyMappings();
    callListeners ([] (Listener& l, DataModel& m) { l.keyChanged (m); });
}

void DataModel::handleMappingChange()
{
    if (! mirroring)
        rotateKeyMappings();
    callListeners ([] (Listener& l, DataModel& m) { l.mappingChanged (m); });
}

// Mappings taken over from the shared record were rotated by their writer:
// only the offsets follow then.
void DataModel::rotateKeyMappings()
{
    using Derivation = ModelEngineValues::Derivation;
    engineValues.request (takingOverSharedState ? Derivation::whiteKeyOffsets : Derivation::key);
    deriveEngineValues();
}

void DataModel::deriveEngineValues()
{
    if (engineValues.isAudioRunning() && ! loadingProgram && ! takingOverSharedState)
        return;
    engineValues.deriveRequestedWaiting();

    // A take-over derives from inside the listeners' call: the parameters
    // follow in the model's own message-thread work, outside the listeners'
    // lock, which a parameter's own listeners must never wait inside.
    if (takingOverSharedState)
        messageThreadWork.trigger();
    else
        mirrorEngineValues();
}

void DataModel::findMirroredValues()
{
    mirroredParameterCount = state.processor.getParameters().size();
    mirroredKeyMappings.clear();
    mirroredSteps.clear();

    const auto add = [this] (std::vector<MirroredValue>& to, std::atomic<float>& value, const juce::Identifier& id,
                             bool accidental)
    {
        auto* raw = findRawValue (id);
        auto* parameter = findParameter (id);
        if (raw != nullptr && parameter != nullptr)
            to.push_back ({ &value, raw, parameter, accidental });
    };

    for (int k = 0; k < ParameterIds::numKeyMappings; ++k)
        add (mirroredKeyMappings, engineValues.keyMapping (k), ParameterIds::keyMapping (k), false);

    // A black key shares the white key's steps: its ids name no parameter.
    for (int k = 0; k < SharedModelState::numKeys; ++k)
        for (int j = 0; j < SharedModelState::numDegrees && ! isBlackPitchClass (k); ++j)
        {
            const auto d = SharedModelState::degrees[(size_t) j];
            add (mirroredSteps, engineValues.accidental (k, j), ParameterIds::chordStepAccidental (0, k, d), true);
            add (mirroredSteps, engineValues.octave (k, j), ParameterIds::chordStepOctave (0, k, d), false);
            add (mirroredSteps, engineValues.active (k, j), ParameterIds::chordStepActive (0, k, d), false);
        }
}

// The engines' derived values into the host parameters where they differ.
// Mirror writes carry values the engines have already; the shared record
// takes the accidentals once, after the batch.
void DataModel::mirrorEngineValues()
{
    if (! mirrorRequested.exchange (false, std::memory_order_acq_rel))
        return;
    if (mirroredParameterCount != state.processor.getParameters().size())
        findMirroredValues();

    const juce::ScopedValueSetter<bool> applied (mirroring, true);
    auto adopted = false;
    const auto write = [this, &adopted] (const MirroredValue& m)
    {
        const auto wanted = m.engineValue->load (std::memory_order_acquire);
        if (m.rawValue->load() == wanted)
            return false;
        // The parameter already holds what the program set: the engines take it.
        if (m.held)
        {
            m.engineValue->store (m.rawValue->load(), std::memory_order_release);
            engineValues.noteWritten (m.engineValue);
            adopted = true;
            return false;
        }
        m.parameter->setValueNotifyingHost (m.parameter->convertTo0to1 (wanted));
        return true;
    };

    for (const auto& m : mirroredKeyMappings)
        write (m);

    auto accidentalsChanged = false;
    {
        const juce::ScopedValueSetter<bool> batch (updatingAccidentals, true);
        for (const auto& m : mirroredSteps)
            accidentalsChanged = (write (m) && m.accidental) || accidentalsChanged;
    }

    if (accidentalsChanged)
        sync.publishAccidentals();
    if (adopted)
        engineValues.requestChordRebuild();
}

// While a program whose values are set already is applied, what its
// handlers derive again must not replace them: a derived value the program
// holds was saved as the musician left it (an accidental set by hand).
void DataModel::holdMirroredValues (const juce::ValueTree& parameters, bool hold)
{
    if (mirroredParameterCount != state.processor.getParameters().size())
        findMirroredValues();

    std::unordered_set<const std::atomic<float>*> held;
    if (hold)
        for (const auto& child : parameters)
            if (child.hasType (StateIds::param()) && child.hasProperty (StateIds::value()))
                if (const auto* entry = findCreated (child[StateIds::id()].toString()))
                    held.insert (entry->rawValue);

    for (auto* table : { &mirroredKeyMappings, &mirroredSteps })
        for (auto& m : *table)
            m.held = held.count (m.rawValue) != 0;
}

void DataModel::updateChordAccidentals()
{
    engineValues.request (ModelEngineValues::Derivation::scale);
    deriveEngineValues();
}

void DataModel::writeSharedState()
{
    sync.writeAll();
}

void DataModel::takeOverSharedState()
{
    const juce::ScopedValueSetter<bool> takingOver (takingOverSharedState, true);
    sync.takeOver();
}

void DataModel::takeOverAllSharedState()
{
    const juce::ScopedValueSetter<bool> takingOver (takingOverSharedState, true);
    sync.takeOverAll();
}

void DataModel::clockTicked()
{
    if (refreshAllPending.exchange (false))
        refreshAll();

    if (sync.isDirty())
        takeOverSharedState();
}

// Every parameter the tree holds, in the tree's order.
void DataModel::refreshAll()
{
    const juce::ScopedValueSetter<bool> loading (loadingProgram, true);
    for (const auto& child : state.state)
    {
        if (! child.hasType (StateIds::param()))
            continue;
        if (const auto* entry = findCreated (child[StateIds::id()].toString()))
        {
            const auto& identifier = announcedId (*entry);
            callListeners ([&identifier] (Listener& l, DataModel& m) { l.parameterValueChanged (m, identifier); });
        }
    }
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

    const auto* entry = findCreated (tree[StateIds::id()].toString());
    if (entry == nullptr)
        return;

    const auto& identifier = announcedId (*entry);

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
        fromArrival = engineValues.takeArrivedProgression() == value;
    }

    const juce::ScopedValueSetter<bool> takingOver (takingOverSharedState, takingOverSharedState || fromTakeOver);
    const juce::ScopedValueSetter<bool> applied (mirroring, mirroring || fromArrival);
    callListeners ([&identifier] (Listener& l, DataModel& m) { l.parameterValueChanged (m, identifier); });
}

//==============================================================================
void DataModel::mirrorShifts()
{
    shifts.mirror ([this] (float value, const juce::Identifier& id)
    {
        const juce::ScopedValueSetter<bool> applied (mirroring, true);
        setParameterValue (value, id);
    });
}

void DataModel::queueArpPreset (int melodyLock, int note) noexcept
{
    const auto* mappingValue = engineValues.getSources().mapping;
    if (mappingValue != nullptr && (int) mappingValue->load() == 4)
        return;
    if (melodyLock < 1 || melodyLock > ParameterIds::numGroups)
        return;

    layer.queueValueAt (arpPresetEntry (melodyLock - 1), (float) PresetKeyRules::arpPresetFor (note));
}

//==============================================================================
void DataModel::setProgramValues (const juce::ValueTree& parameters)
{
    jassert (! isMessageThread());
    const auto previous = programValuesThread.exchange (juce::Thread::getCurrentThreadId(), std::memory_order_acq_rel);
    const auto& idId = StateIds::id();
    const auto& paramType = StateIds::param();
    const auto& valueId = StateIds::value();
    for (const auto& child : parameters)
    {
        const auto id = child[idId].toString();
        const auto* value = child.getPropertyPointer (valueId);
        if (! child.hasType (paramType) || id.isEmpty() || value == nullptr)
            continue;
        if (const auto* entry = findCreated (id))
            entry->parameter->setValueNotifyingHost (entry->parameter->convertTo0to1 (programValue (*value)));
    }
    programValuesThread.store (previous, std::memory_order_release);
}

std::unique_ptr<juce::XmlElement> DataModel::createProgramXml (bool forPresetFile)
{
    return ProgramXml::create (state, stepSequencerTree, currentPresetTree, forPresetFile);
}

juce::Result DataModel::loadProgramXml (const juce::String& programText, bool writeShared)
{
    const auto xml = ProgramXml::parse (programText);
    if (xml == nullptr)
        return juce::Result::fail ("The program is not readable XML.");
    return loadProgramXml (*xml, writeShared);
}

juce::Result DataModel::loadProgramXml (const juce::XmlElement& program, bool writeShared, ProgramValues values)
{
    if (const auto checked = ProgramXml::check (program); checked.failed())
        return checked;

    const auto treeOf = [&program] (const juce::Identifier& name)
    {
        const auto* child = program.getChildByName (name);
        return child != nullptr ? juce::ValueTree::fromXml (*child) : juce::ValueTree();
    };
    applyProgram (treeOf (StateIds::currentPreset()), treeOf (StateIds::stepsequencer()),
                  treeOf (StateIds::parameters()), writeShared, values);
    return juce::Result::ok();
}

juce::Result DataModel::loadProgram (juce::ValueTree program, bool writeShared, ProgramValues values)
{
    if (const auto checked = ProgramXml::check (program); checked.failed())
        return checked;

    // Taken out of the program, so no model tree keeps a parent.
    const auto take = [&program] (const juce::Identifier& name)
    {
        auto child = ProgramXml::getChildByName (program, name);
        program.removeChild (child, nullptr);
        return child;
    };
    auto preset = take (StateIds::currentPreset());
    auto steps = take (StateIds::stepsequencer());
    auto parameters = take (StateIds::parameters());
    applyProgram (std::move (preset), std::move (steps), std::move (parameters), writeShared, values);
    return juce::Result::ok();
}

// An invalid tree leaves the model's own in place.
void DataModel::applyProgram (juce::ValueTree preset, juce::ValueTree steps, juce::ValueTree parameters, bool writeShared,
                              ProgramValues values)
{
    const juce::ScopedValueSetter<bool> loading (loadingProgram, true);
    const ModelEngineValues::ScopedProgramLoad loadingHere (engineValues);

    const auto treesReplaced = preset.isValid() || steps.isValid();
    if (preset.isValid())
        currentPresetTree = std::move (preset);

    if (steps.isValid())
        stepSequencerTree = std::move (steps);

    // Once for both trees: each announcement re-binds the step patterns.
    if (treesReplaced)
        callListeners ([] (Listener& l, DataModel& m) { l.programLoaded (m); });

    {
        const auto forwarding = forwardHostedParameters.exchange (false);

        juce::StringArray ahead;
        {
            const juce::ScopedLock held (valuesAheadLock);
            ahead.swapWith (valuesAhead);
        }

        // Without "parameters" the current values stay.
        if (parameters.isValid() && values == ProgramValues::replace)
        {
            state.replaceState (parameters);
        }
        else if (parameters.isValid())
        {
            for (int i = 0; i < parameters.getNumProperties(); ++i)
                state.state.setProperty (parameters.getPropertyName (i), parameters.getProperty (parameters.getPropertyName (i)), nullptr);

            // What the value-tree state would have announced had the values
            // changed here: each once, in its order (by id), as they are now.
            // Sorted first: removing duplicates from an unsorted list compares all pairs.
            ahead.sort (false);
            holdMirroredValues (parameters, true);
            for (int i = 0; i < ahead.size(); ++i)
                if (const auto& id = ahead[i]; i == 0 || id != ahead[i - 1])
                    if (const auto* entry = findCreated (id))
                        parameterChanged (id, entry->rawValue->load());
            // Whatever the replay derived, the engines end with the program's values.
            mirrorRequested = true;
            mirrorEngineValues();
            holdMirroredValues ({}, false);
        }

        forwardHostedParameters = forwarding;
    }
    refreshAllPending = true;

    auto& loaded = values == ProgramValues::replace ? state.state : parameters;
    if (const auto legacyChordGroup = ProgramXml::getLegacyChordGroup (loaded))
    {
        setParameterValue (*legacyChordGroup, ParameterIds::chordGroup (0));
        ProgramXml::removeLegacyChordGroup (loaded);
    }

    if (writeShared)
        writeSharedState();
}
