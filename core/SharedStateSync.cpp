#include "core/SharedStateSync.h"

#include "core/ParameterIds.h"
#include "engine/theory/ScaleTable.h"

#include <algorithm>
#include <cstring>

namespace
{
// A field and what this model last saw of it. The record is stored before
// the seen value and read after it, so a take-over that finds this model's
// own new value as seen finds it in the record too.
template <typename T>
bool write (std::atomic<T>& field, std::atomic<T>& seenField, T value, bool always) noexcept
{
    if (! always && seenField.load (std::memory_order_acquire) == value)
        return false;
    field.store (value, std::memory_order_release);
    seenField.store (value, std::memory_order_release);
    return true;
}

// An accidental as seen, compared by its bits: the value this model wrote
// there is the same value, and integer compares are half the work of a
// floating-point one on the rows a scale shift publishes.
juce::uint32 bitsOf (float value) noexcept
{
    juce::uint32 bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

bool writeAccidental (std::atomic<float>& field, std::atomic<float>& seenField, float value, bool always) noexcept
{
    if (! always && bitsOf (seenField.load (std::memory_order_acquire)) == bitsOf (value))
        return false;
    field.store (value, std::memory_order_release);
    seenField.store (value, std::memory_order_release);
    return true;
}

// A whole row of accidentals, its ten writes spelled out: a scale shift
// publishes seven of them.
template <typename Row, size_t... degree>
bool writeRow (Row& fields, Row& seenFields, const Row& own, bool always, std::index_sequence<degree...>) noexcept
{
    auto written = false;
    ((written = writeAccidental (fields[degree], seenFields[degree], own[degree].load (std::memory_order_acquire), always) || written), ...);
    return written;
}

// The raw values of entry `index` of a row, or of all of them (-1).
template <size_t size>
bool writeEach (std::array<std::atomic<float>, size>& fields, std::array<std::atomic<float>, size>& seenFields,
                const std::array<std::atomic<float>*, size>& own, int index, bool always) noexcept
{
    auto written = false;
    for (size_t i = 0; i < size; ++i)
        if (index < 0 || (int) i == index)
            written = write (fields[i], seenFields[i], own[i]->load(), always) || written;
    return written;
}
} // namespace

SharedStateSync::SharedStateSync (juce::AudioProcessorValueTreeState& s, const ModelChangeHandlers& h, const bool& syncEnabled)
    : state (s), handlers (h), enabled (syncEnabled)
{
}

void SharedStateSync::bind (const ModelValues& v, Receiver r)
{
    values = v;
    receiver = std::move (r);

    // The keys whose accidentals the engines read: a black key has none of its
    // own, and its ids are not asked for, which would only pool their names.
    for (int k = 0; k < SharedModelState::numKeys; ++k)
        for (int j = 0; j < SharedModelState::numDegrees && ! isBlackPitchClass (k); ++j)
        {
            const auto* handler = handlers.find (ParameterIds::chordStepAccidental (0, k, SharedModelState::degrees[(size_t) j]).toString());
            sharesAccidental[(size_t) k][(size_t) j] = values.engineAccidentals != nullptr && handler != nullptr
                                                       && handler->kind == Kind::accidental && handler->engineValue != nullptr;
        }
    for (int k = 0; k < SharedModelState::numKeys; ++k)
        numSharedAccidentals[(size_t) k] = (int) std::count (sharesAccidental[(size_t) k].begin(), sharesAccidental[(size_t) k].end(), true);

    // Seen as it is now; a record others have written is taken over whole
    // (takeOverAll) by the model that joins it.
    auto& shared = *record;
    for (int k = 0; k < SharedModelState::numKeys; ++k)
    {
        seen.keyMapping[(size_t) k].store (shared.keyMapping[(size_t) k].load());
        for (int j = 0; j < SharedModelState::numDegrees; ++j)
            seen.accidentals[(size_t) k][(size_t) j].store (shared.accidentals[(size_t) k][(size_t) j].load());
    }
    for (int i = 0; i < ParameterIds::numScales; ++i)
        seen.scales[(size_t) i].store (shared.scales[(size_t) i].load());
    for (int i = 0; i < ParameterIds::numKeys; ++i)
        seen.keys[(size_t) i].store (shared.keys[(size_t) i].load());
    seen.keyPreset.store (shared.keyPreset.load());
    seen.scalePreset.store (shared.scalePreset.load());
    seen.chordProgression.store (shared.chordProgression.load());
    seenWrites = shared.getWriteCount();
    markAllUnpublished();
}

juce::uint32 SharedStateSync::takeUnpublished (juce::uint32 mask, Writing writing) noexcept
{
    if (writing == Writing::all || values.unpublished == nullptr)
        return mask;
    return values.unpublished->fetch_and (~mask, std::memory_order_acq_rel) & mask;
}

void SharedStateSync::markAllUnpublished() noexcept
{
    if (values.unpublished != nullptr)
        values.unpublished->fetch_or (unpublishedAccidentalRows | unpublishedKeyMappings, std::memory_order_release);
}

int SharedStateSync::rounded (const std::atomic<float>* value) noexcept
{
    return value != nullptr ? juce::roundToInt (value->load (std::memory_order_relaxed)) : 0;
}

// A take-over applies the record's values on its thread; what they cause
// there is not published again.
bool SharedStateSync::isPublishing() const noexcept
{
    if (! enabled)
        return false;
    // Mostly no take-over runs: then the calling thread is none of them.
    const auto applying = applyingThread.load (std::memory_order_acquire);
    return applying == nullptr || applying != juce::Thread::getCurrentThreadId();
}

//==============================================================================
bool SharedStateSync::writeKeyMappings (Writing writing) noexcept
{
    if (takeUnpublished (unpublishedKeyMappings, writing) == 0)
        return false;

    auto written = false;
    for (int k = 0; k < SharedModelState::numKeys; ++k)
        written = write (record->keyMapping[(size_t) k], seen.keyMapping[(size_t) k], rounded (values.keyMapping[(size_t) k]),
                         writing == Writing::all)
                  || written;
    return written;
}

bool SharedStateSync::writeScales (int index, Writing writing) noexcept
{
    return writeEach (record->scales, seen.scales, values.scales, index, writing == Writing::all);
}

bool SharedStateSync::writeKeys (int index, Writing writing) noexcept
{
    return writeEach (record->keys, seen.keys, values.keys, index, writing == Writing::all);
}

// From the engines' values: a parameter may still wait for its mirror. A
// shift publishes after every derivation: a key that shares all its degrees
// is walked without asking per degree whether it shares.
bool SharedStateSync::writeAccidentals (Writing writing) noexcept
{
    const auto always = writing == Writing::all;
    auto written = false;
    for (auto rows = takeUnpublished (unpublishedAccidentalRows, writing); rows != 0; rows &= rows - 1)
    {
        const auto k = __builtin_ctz (rows);
        const auto numShared = numSharedAccidentals[(size_t) k];
        if (numShared == 0)
            continue;

        const auto& own = (*values.engineAccidentals)[(size_t) k];
        auto& seenRow = seen.accidentals[(size_t) k];
        auto& recordRow = record->accidentals[(size_t) k];
        const auto& shares = sharesAccidental[(size_t) k];
        if (numShared == SharedModelState::numDegrees)
        {
            written = writeRow (recordRow, seenRow, own, always, std::make_index_sequence<SharedModelState::numDegrees>())
                      || written;
            continue;
        }
        for (size_t j = 0; j < (size_t) SharedModelState::numDegrees; ++j)
            if (shares[j])
                written = writeAccidental (recordRow[j], seenRow[j], own[j].load (std::memory_order_acquire), always) || written;
    }
    return written;
}

bool SharedStateSync::writePresets (Writing writing) noexcept
{
    const auto keyWritten = write (record->keyPreset, seen.keyPreset, rounded (values.keyPreset), writing == Writing::all);
    const auto scaleWritten = write (record->scalePreset, seen.scalePreset, rounded (values.scalePreset), writing == Writing::all);
    return keyWritten || scaleWritten;
}

bool SharedStateSync::writeProgression (Writing writing) noexcept
{
    return write (record->chordProgression, seen.chordProgression, rounded (values.chordProgression), writing == Writing::all);
}

//==============================================================================
// The record takes a host's change at once, on the host's thread.
void SharedStateSync::publish (Kind kind, int index, float newValue) noexcept
{
    if (! isPublishing())
        return;

    auto& shared = *record;
    auto written = false;
    switch (kind)
    {
        case Kind::scale:
            if (juce::isPositiveAndBelow (index, ParameterIds::numScales))
                written = write (shared.scales[(size_t) index], seen.scales[(size_t) index], newValue, false);
            break;
        case Kind::key:
            if (juce::isPositiveAndBelow (index, ParameterIds::numKeys))
                written = write (shared.keys[(size_t) index], seen.keys[(size_t) index], newValue, false);
            break;
        case Kind::scalePreset:      written = write (shared.scalePreset, seen.scalePreset, juce::roundToInt (newValue), false); break;
        case Kind::keyPreset:        written = write (shared.keyPreset, seen.keyPreset, juce::roundToInt (newValue), false); break;
        case Kind::chordProgression: written = write (shared.chordProgression, seen.chordProgression, juce::roundToInt (newValue), false); break;
        case Kind::keyMapping:
            if (juce::isPositiveAndBelow (index, ParameterIds::numKeyMappings))
                written = write (shared.keyMapping[(size_t) index], seen.keyMapping[(size_t) index], juce::roundToInt (newValue), false);
            break;
        case Kind::chordGroupPreset:
        case Kind::chordGroup:
        case Kind::mapping:
        case Kind::accidental:
        case Kind::active:
        case Kind::hosted:
        case Kind::none:
            break;
    }
    if (written)
        shared.markWritten();
}

void SharedStateSync::publishScales (int index) noexcept
{
    if (isPublishing() && writeScales (index, Writing::changed))
        record->markWritten();
}

void SharedStateSync::publishKeys (int index) noexcept
{
    if (isPublishing() && writeKeys (index, Writing::changed))
        record->markWritten();
}

void SharedStateSync::publishAccidentals() noexcept
{
    if (isPublishing() && writeAccidentals (Writing::changed))
        record->markWritten();
}

void SharedStateSync::publishDerivedValues() noexcept
{
    if (! isPublishing())
        return;

    // Each one, whether or not another wrote.
    const auto mappings = writeKeyMappings (Writing::changed);
    const auto accidentals = writeAccidentals (Writing::changed);
    const auto scales = writeScales (-1, Writing::changed);
    const auto keys = writeKeys (-1, Writing::changed);
    const auto presets = writePresets (Writing::changed);
    const auto progression = writeProgression (Writing::changed);
    if (mappings || accidentals || scales || keys || presets || progression)
        record->markWritten();
}

void SharedStateSync::publishShiftedValues() noexcept
{
    if (! isPublishing())
        return;

    const auto mappings = writeKeyMappings (Writing::changed);
    const auto accidentals = writeAccidentals (Writing::changed);
    const auto presets = writePresets (Writing::changed);
    if (mappings || accidentals || presets)
        record->markWritten();
}

void SharedStateSync::writeAll() noexcept
{
    writeKeyMappings (Writing::all);
    writeScales (-1, Writing::all);
    writeKeys (-1, Writing::all);
    writeAccidentals (Writing::all);
    writePresets (Writing::all);
    record->markWritten();
}

//==============================================================================
void SharedStateSync::takeOver()
{
    const auto writes = record->getWriteCount();
    if (writes == seenWrites)
        return;
    seenWrites = writes;
    apply (false);
}

void SharedStateSync::takeOverAll()
{
    seenWrites = record->getWriteCount();
    apply (true);
}

// A field is applied when the record's value is not the one this model last
// saw (whole: not this model's own), and seen only once applied: until then
// this model's value is still the one it saw, which publishes nothing.
// Applying key mappings, scales and presets derives accidentals here; where
// that moved one away from the record's, the record's is applied too, so the
// models stay in step however each derived its own. Accidentals come last,
// after everything that derives them.
void SharedStateSync::apply (bool whole)
{
    auto& shared = *record;
    const auto previousThread = applyingThread.exchange (juce::Thread::getCurrentThreadId(), std::memory_order_acq_rel);
    // Where what is seen moves here, the next publish of changes visits the
    // row (all of them for a whole take-over). A take-over of this model's
    // own writes moves nothing, so the next shift publishes only its own rows.
    juce::uint32 seenMoved = 0;
    const juce::ScopeGuard applied { [&]
    {
        if (whole)
            markAllUnpublished();
        else if (seenMoved != 0 && values.unpublished != nullptr)
            values.unpublished->fetch_or (seenMoved, std::memory_order_release);
        applyingThread.store (previousThread, std::memory_order_release);
    } };

    std::array<std::array<float, SharedModelState::numDegrees>, SharedModelState::numKeys> accidentalsBefore {};
    for (int k = 0; k < SharedModelState::numKeys; ++k)
        for (int j = 0; j < SharedModelState::numDegrees; ++j)
            if (sharesAccidental[(size_t) k][(size_t) j])
                accidentalsBefore[(size_t) k][(size_t) j] = (*values.engineAccidentals)[(size_t) k][(size_t) j].load (std::memory_order_acquire);

    const auto take = [whole] (const auto& field, auto& seenField, auto own, auto&& applyValue)
    {
        const auto last = seenField.load (std::memory_order_acquire);
        const auto value = field.load (std::memory_order_acquire);
        if (whole ? value != own : value != last)
            applyValue (value);
        seenField.store (value, std::memory_order_release);
    };

    take (shared.chordProgression, seen.chordProgression, rounded (values.chordProgression),
          [this] (int progression) { receiver.takeOverProgression (progression); });

    for (int k = 0; k < SharedModelState::numKeys; ++k)
    {
        if (shared.keyMapping[(size_t) k].load (std::memory_order_acquire) != seen.keyMapping[(size_t) k].load (std::memory_order_acquire))
            seenMoved |= unpublishedKeyMappings;
        take (shared.keyMapping[(size_t) k], seen.keyMapping[(size_t) k], rounded (values.keyMapping[(size_t) k]),
              [this, k] (int mapped) { receiver.keyMappingShared (k, mapped); });
    }

    for (int i = 0; i < ParameterIds::numScales; ++i)
        take (shared.scales[(size_t) i], seen.scales[(size_t) i], values.scales[(size_t) i]->load(),
              [this, i] (float scale) { receiver.setParameterValue (scale, ParameterIds::scale (i)); });

    for (int i = 0; i < ParameterIds::numKeys; ++i)
        take (shared.keys[(size_t) i], seen.keys[(size_t) i], values.keys[(size_t) i]->load(),
              [this, i] (float key) { receiver.setParameterValue (key, ParameterIds::key (i)); });

    take (shared.keyPreset, seen.keyPreset, rounded (values.keyPreset),
          [this] (int preset) { receiver.setParameterValue ((float) preset, ParameterIds::keyPreset()); });
    take (shared.scalePreset, seen.scalePreset, rounded (values.scalePreset),
          [this] (int preset) { receiver.setParameterValue ((float) preset, ParameterIds::scalePreset()); });

    for (int k = 0; k < SharedModelState::numKeys; ++k)
        for (int j = 0; j < SharedModelState::numDegrees; ++j)
        {
            if (! sharesAccidental[(size_t) k][(size_t) j])
                continue;
            const auto& id = ParameterIds::chordStepAccidental (0, k, SharedModelState::degrees[(size_t) j]);
            if (state.getParameter (id.toString()) == nullptr)
                continue;

            // Compared with the engines' value: the parameter may still wait for its mirror.
            auto& seenField = seen.accidentals[(size_t) k][(size_t) j];
            const auto last = seenField.load (std::memory_order_acquire);
            const auto value = shared.accidentals[(size_t) k][(size_t) j].load (std::memory_order_acquire);
            const auto own = (*values.engineAccidentals)[(size_t) k][(size_t) j].load (std::memory_order_acquire);
            const auto moved = own != accidentalsBefore[(size_t) k][(size_t) j];
            if (value != own && (whole || value != last || moved))
                receiver.setParameterValue (value, id);
            if (value != last)
                seenMoved |= 1u << k;
            seenField.store (value, std::memory_order_release);
        }
}
