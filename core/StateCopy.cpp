#include "core/StateCopy.h"

#include "core/ParameterIds.h"
#include "core/ProgramXml.h"
#include "core/StateBlob.h"
#include "core/TextHash.h"

#include <typeinfo>
#include <utility>

namespace
{
/** The first child of each id among a "parameters" tree's children, by the
    id's text: a flat table, as every capture looks up each parameter. */
class ChildIndex
{
public:
    explicit ChildIndex (const juce::ValueTree& parameters)
        : childIds ((size_t) parameters.getNumChildren())
    {
        size_t size = 16;
        while (size < 2 * childIds.size())
            size *= 2;
        mask = size - 1;
        slots.assign (size, -1);

        for (size_t c = 0; c < childIds.size(); ++c)
        {
            childIds[c] = parameters.getChild ((int) c)[StateIds::id()].toString();
            auto slot = TextHash() (childIds[c]) & mask;
            while (slots[slot] >= 0 && ! TextEqual() (childIds[(size_t) slots[slot]], childIds[c]))
                slot = (slot + 1) & mask;
            if (slots[slot] < 0)
                slots[slot] = (int) c;
        }
    }

    int find (const juce::String& id) const noexcept
    {
        for (auto slot = TextHash() (id) & mask; slots[slot] >= 0; slot = (slot + 1) & mask)
            if (TextEqual() (childIds[(size_t) slots[slot]], id))
                return slots[slot];
        return -1;
    }

private:
    std::vector<juce::String> childIds;
    std::vector<int> slots; // child numbers, -1 where free
    size_t mask = 0;
};

// The value-tree state's own parameter type, which all of ours have, is
// told by its type alone; a search of the class tree costs ~450
// instructions a parameter.
const juce::AudioProcessorParameterWithID* withParameterId (const juce::AudioProcessorParameter* parameter)
{
    using StateParameter = juce::AudioProcessorValueTreeState::Parameter;
    if (parameter != nullptr && typeid (*parameter) == typeid (StateParameter))
        return static_cast<const StateParameter*> (parameter);
    return dynamic_cast<const juce::AudioProcessorParameterWithID*> (parameter);
}
} // namespace

StateCopy::StateCopy (juce::AudioProcessorValueTreeState& parameterState, juce::ValueTree& stepsTree,
                      juce::ValueTree& presetTree, CaptureHosted capturePart, const RawValueOf& rawValueOf)
    : state (parameterState),
      steps (stepsTree),
      preset (presetTree),
      captureHosted (std::move (capturePart))
{
    const auto& all = state.processor.getParameters();
    changesElsewhere = std::make_unique<std::atomic<juce::uint32>[]> ((size_t) all.size());
    ids.reserve ((size_t) all.size());
    rawValues.reserve ((size_t) all.size());
    for (auto* parameter : all)
    {
        const auto* withId = withParameterId (parameter);
        ids.push_back (withId != nullptr ? withId->paramID : juce::String());
        rawValues.push_back (withId == nullptr   ? nullptr
                             : rawValueOf != nullptr ? rawValueOf (*withId)
                                                     : state.getRawParameterValue (withId->paramID));
    }

    state.processor.addListener (this);
    state.state.addListener (this);
    steps.addListener (this);
    preset.addListener (this);
}

StateCopy::~StateCopy()
{
    stopTimer();
    state.processor.removeListener (this);
    state.state.removeListener (this);
    steps.removeListener (this);
    preset.removeListener (this);
}

std::vector<juce::uint32> StateCopy::countChanges() const
{
    std::vector<juce::uint32> counted (rawValues.size());
    for (size_t i = 0; i < rawValues.size(); ++i)
        counted[i] = changesElsewhere[i].load (std::memory_order_acquire);
    return counted;
}

std::shared_ptr<const StateCopy::Snapshot> StateCopy::capture (bool whole)
{
    auto snapshot = std::make_shared<Snapshot>();
    std::shared_ptr<const Snapshot> previous;
    {
        const juce::ScopedLock held (lock);
        previous = current;
    }

    // Counted before the values are read: a change after it counts as one
    // since the copy.
    snapshot->changesCounted = countChanges();

    // Cleared before copying: a change meanwhile copies them again next time.
    if (treesStale.exchange (false) || whole || previous == nullptr)
    {
        if (state.state.isValid())
            snapshot->parameters = state.copyState(); // automated values flushed in first

        snapshot->childOfParameter = findChildren (snapshot->parameters);

        snapshot->steps = steps.createCopy();
        snapshot->preset = preset.createCopy();
    }
    else
    {
        snapshot->parameters = previous->parameters;
        snapshot->childOfParameter = previous->childOfParameter;
        snapshot->steps = previous->steps;
        snapshot->preset = previous->preset;
    }

    // What the value-tree state's flush would write into the tree.
    snapshot->values.resize (rawValues.size());
    for (size_t i = 0; i < rawValues.size(); ++i)
        snapshot->values[i] = rawValues[i] != nullptr ? rawValues[i]->load (std::memory_order_relaxed) : 0.0f;

    if (captureHosted != nullptr)
        snapshot->hosted = captureHosted();
    return snapshot;
}

// The state's own tree and a restored one of ours hold the parameters in
// their order: while each child has its parameter's id (ids are distinct, so
// none comes earlier), no index is built.
std::vector<int> StateCopy::findChildren (const juce::ValueTree& parameters) const
{
    std::vector<int> found (ids.size(), -1);
    const auto numChildren = (size_t) parameters.getNumChildren();
    size_t i = 0;
    for (; i < ids.size() && i < numChildren; ++i)
    {
        const auto* id = parameters.getChild ((int) i).getPropertyPointer (StateIds::id());
        if (ids[i].isEmpty() || id == nullptr || ! id->isString() || ! TextEqual() (id->toString(), ids[i]))
            break;
        found[i] = (int) i;
    }

    if (i < ids.size())
    {
        const ChildIndex children (parameters);
        for (; i < ids.size(); ++i)
            found[i] = children.find (ids[i]);
    }
    return found;
}

void StateCopy::publish (std::shared_ptr<const Snapshot> snapshot, juce::uint64 finished)
{
    hosting = snapshot->hosted.description != nullptr;
    std::shared_ptr<const Snapshot> previous; // let go of outside the lock
    {
        const juce::ScopedLock held (lock);
        previous = std::exchange (current, std::move (snapshot));
        if (finished != 0 && pendingNumber == finished)
        {
            pending.reset();
            pendingNumber = 0;
            pendingCounted.clear();
        }
    }

    // An instrument's own state changes without telling us: its part is
    // taken again now and then while one is hosted.
    ticksSinceCapture = 0;
    if (hosting && ! isTimerRunning())
        startTimer (captureMilliseconds);
}

void StateCopy::update()
{
    auto snapshot = capture (true);
    dirty = false; // what the copy's own flush wrote in is in it
    publish (std::move (snapshot), 0);
}

void StateCopy::treesChanged()
{
    treesStale = true;
    changed();
}

void StateCopy::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A parameter's value is read from the parameter itself when copying.
    if (! (property == StateIds::value() && tree.hasType (StateIds::param()) && tree.getParent() == state.state))
        treesStale = true;
    changed();
}

void StateCopy::changed()
{
    if (dirty.exchange (true))
        return;
    if (! isTimerRunning())
        startTimer (captureMilliseconds);
}

void StateCopy::timerCallback()
{
    if (dirty || (hosting && ++ticksSinceCapture >= 1000 / captureMilliseconds))
    {
        auto snapshot = capture (false);
        dirty = false;
        publish (std::move (snapshot), 0);
    }
    else if (! hosting)
        stopTimer();
}

void StateCopy::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float)
{
    // Any thread, the audio thread included: one atomic add. The message
    // thread's own changes reach the copy together, by its next capture.
    if (! juce::MessageManager::existsAndIsCurrentThread() && juce::isPositiveAndBelow (index, (int) rawValues.size()))
        changesElsewhere[(size_t) index].fetch_add (1, std::memory_order_release);
}

juce::ValueTree StateCopy::withValuesSince (juce::ValueTree parameters, const std::vector<float>* captured,
                                            const std::vector<juce::uint32>& counted,
                                            const std::function<int (size_t)>& childOf) const
{
    // As the value-tree state's flush writes them. A copy is shared, so the
    // values go into one of its own.
    auto copied = false;
    for (size_t i = 0; i < rawValues.size() && i < counted.size(); ++i)
    {
        if (rawValues[i] == nullptr)
            continue;
        const auto elsewhere = changesElsewhere[i].load (std::memory_order_acquire) != counted[i];
        if (! elsewhere && captured == nullptr)
            continue;
        const auto child = childOf (i);
        // A parameter the program lacks (an older program) joins it with a
        // value set since, as the value-tree state gives it a child once the
        // program is applied.
        if (child < 0)
        {
            if (! elsewhere)
                continue;
            if (! std::exchange (copied, true))
                parameters = parameters.createCopy();
            juce::ValueTree tree (StateIds::param());
            tree.setProperty (StateIds::id(), ids[i], nullptr);
            tree.setProperty (StateIds::value(), rawValues[i]->load (std::memory_order_relaxed), nullptr);
            parameters.appendChild (tree, nullptr);
            continue;
        }
        const auto value = elsewhere ? rawValues[i]->load (std::memory_order_relaxed) : (*captured)[i];
        if (const auto tree = parameters.getChild (child); tree.hasProperty (StateIds::value()) && (float) tree[StateIds::value()] == value)
            continue;
        if (! std::exchange (copied, true))
            parameters = parameters.createCopy();
        parameters.getChild (child).setProperty (StateIds::value(), value, nullptr);
    }
    return parameters;
}

void StateCopy::writeBlob (std::unique_ptr<juce::XmlElement> program, const juce::XmlElement* description,
                           const juce::MemoryBlock& instrumentState, juce::MemoryBlock& destData)
{
    juce::XmlElement root (StateBlob::stateTag);
    if (program != nullptr)
        root.addChildElement (program.release());
    if (description != nullptr)
        root.createNewChildElement (StateBlob::pluginTag)->addChildElement (new juce::XmlElement (*description));
    StateBlob::write (root, instrumentState, destData);
}

bool StateCopy::write (juce::MemoryBlock& destData) const
{
    std::shared_ptr<const Snapshot> snapshot;
    {
        const juce::ScopedLock held (lock);
        snapshot = current;
    }
    if (snapshot == nullptr)
        return false;

    const auto parameters = withValuesSince (snapshot->parameters, &snapshot->values, snapshot->changesCounted,
                                             [&] (size_t i) { return snapshot->childOfParameter[i]; });
    writeBlob (ProgramXml::create (parameters, snapshot->steps, snapshot->preset, false),
               snapshot->hosted.description.get(), snapshot->hosted.state, destData);
    return true;
}

juce::uint64 StateCopy::setPending (const void* data, size_t size)
{
    juce::MemoryBlock bytes (data, size);
    const juce::ScopedLock held (lock);
    pending.swapWith (bytes);
    pendingCounted.clear();
    pendingNumber = ++lastNumber;
    return pendingNumber;
}

void StateCopy::pendingValuesSet (juce::uint64 number)
{
    auto counted = countChanges();
    const juce::ScopedLock held (lock);
    if (pendingNumber == number)
        pendingCounted.swap (counted);
}

bool StateCopy::readPending (juce::MemoryBlock& destData) const
{
    juce::MemoryBlock bytes;
    std::vector<juce::uint32> counted;
    {
        const juce::ScopedLock held (lock);
        if (pendingNumber == 0)
            return false;
        bytes = pending;
        counted = pendingCounted;
    }

    const auto changedSince = [&]
    {
        for (size_t i = 0; i < counted.size(); ++i)
            if (changesElsewhere[i].load (std::memory_order_acquire) != counted[i])
                return true;
        return false;
    };
    if (counted.empty() || ! changedSince())
    {
        destData.append (bytes.getData(), bytes.getSize());
        return true;
    }

    // The host set values since the restore: its program with them.
    const auto blob = StateBlob::read (bytes.getData(), (int) bytes.getSize());
    const auto program = blob.getProgram();
    const auto parameters = ProgramXml::getChildByName (program, StateIds::parameters());
    const ChildIndex children (parameters);
    const auto values = withValuesSince (parameters, nullptr, counted, [&] (size_t i) { return children.find (ids[i]); });

    const auto description = blob.getPluginDescription();
    writeBlob (ProgramXml::create (values, ProgramXml::getChildByName (program, StateIds::stepsequencer()),
                                   ProgramXml::getChildByName (program, StateIds::currentPreset()), false),
               description.get(), juce::MemoryBlock (blob.instrumentState, (size_t) blob.instrumentStateSize), destData);
    return true;
}

bool StateCopy::takePending (juce::uint64 number, juce::MemoryBlock& bytes, juce::uint64& taken) const
{
    const juce::ScopedLock held (lock);
    if (pendingNumber == 0 || (number != 0 && number != pendingNumber))
        return false;
    bytes = pending;
    taken = pendingNumber;
    return true;
}

void StateCopy::finishPending (juce::uint64 taken)
{
    auto snapshot = capture (true);
    dirty = false;
    publish (std::move (snapshot), taken);
}

void StateCopy::dropPending()
{
    const juce::ScopedLock held (lock);
    pending.reset();
    pendingNumber = 0;
    pendingCounted.clear();
}
