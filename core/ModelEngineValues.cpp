#include "core/ModelEngineValues.h"

#include "core/ParameterIds.h"
#include "engine/theory/ChordGroupTable.h"
#include "engine/theory/ChordProgressionTable.h"
#include "engine/theory/ScaleTable.h"

#include <chrono>
#include <thread>
#include <utility>

namespace
{
constexpr std::array<int, 7> majorScale { 0, 2, 4, 5, 7, 9, 11 };

// A block started this recently: the audio side derives what is asked.
constexpr juce::uint32 runningMilliseconds = 250;

// The monotonic clock in milliseconds, read once per block: straight from the
// clock, without the framework counter's own bookkeeping around it.
juce::uint32 nowMilliseconds() noexcept
{
    const auto sinceEpoch = std::chrono::steady_clock::now().time_since_epoch();
    return (juce::uint32) std::chrono::duration_cast<std::chrono::milliseconds> (sinceEpoch).count();
}

constexpr juce::uint32 bitOf (ModelEngineValues::Derivation derivation) noexcept
{
    return 1u << (int) derivation;
}

constexpr juce::uint32 explicitChordGroupBit = 1u << 15;
constexpr int firstKeyStepBit = 16;

// The rows deriveAccidentals writes: a publish visits no black key's row.
constexpr juce::uint32 whiteKeyRows = []
{
    juce::uint32 rows = 0;
    for (const auto k : majorScale)
        rows |= 1u << k;
    return rows;
}();

// Ten stores written out: a shift derives twelve rows.
template <typename Row, size_t... degree>
void storeRow (std::array<std::atomic<float>, sizeof... (degree)>& stored, const Row& row, std::index_sequence<degree...>) noexcept
{
    (stored[degree].store (row[degree], std::memory_order_release), ...);
}
} // namespace

ModelEngineValues::ModelEngineValues (juce::AudioProcessorValueTreeState& s, SharedStateSync& shared,
                                      std::function<void()> request)
    : state (s), sync (shared), requestMirror (std::move (request))
{
}

ModelEngineValues::ScopedProgramLoad::ScopedProgramLoad (ModelEngineValues& v) noexcept
    : values (v), previous (v.programLoadThread.exchange (juce::Thread::getCurrentThreadId(), std::memory_order_acq_rel))
{
}

ModelEngineValues::ScopedProgramLoad::~ScopedProgramLoad()
{
    values.programLoadThread.store (previous, std::memory_order_release);
}

ModelEngineValues::Claim::Claim (ModelEngineValues& v) noexcept
    : values (v), held (v.claim.exchange (1, std::memory_order_acquire) == 0)
{
}

ModelEngineValues::Claim::~Claim()
{
    if (held)
        values.claim.store (0, std::memory_order_release);
}

static_assert (std::tuple_size_v<decltype (ModelEngineValues::Sources::scales)> == ParameterIds::numScales);
static_assert (std::tuple_size_v<decltype (ModelEngineValues::Sources::keys)> == ParameterIds::numKeys);

void ModelEngineValues::bind (const Sources& s)
{
    sources = s;
    keyMappingsOwn = true;
    for (size_t k = 0; k < values.keyMapping.size(); ++k)
        keyMappingsOwn = keyMappingsOwn && sources.keyMapping[k] == &values.keyMapping[k];
    songInputsChanged();
}

void ModelEngineValues::noteWritten (const std::atomic<float>* value) noexcept
{
    if (value == &values.scalePreset || value == &values.keyPreset)
    {
        songInputsChanged();
        return;
    }
    const auto isIn = [value] (const auto& row) { return value >= row.data() && value < row.data() + row.size(); };
    if (isIn (values.keyMapping))
        unpublished.fetch_or (keyMappingsBit, std::memory_order_release);
    for (size_t k = 0; k < values.accidental.size(); ++k)
        if (isIn (values.accidental[k]))
        {
            unpublished.fetch_or (1u << k, std::memory_order_release);
            stepsWritten();
            return;
        }
    const auto* firstActive = values.active.front().data();
    if (value >= firstActive && value < firstActive + values.active.size() * values.active.front().size())
        stepsWritten();
}

int ModelEngineValues::getDegreePitchClass (int key, bool relative) const noexcept
{
    const auto offsets = whiteKeyOffsets.load();
    const auto current = offsets & 0xff, previous = offsets >> 8;
    const auto c = relative ? (previous - current + 7) % 7 : current;
    const auto w = getWhiteKeyIndex (key);
    return majorScale[(size_t) ((c + w) % 7)];
}

void ModelEngineValues::updateWhiteKeyOffsets() noexcept
{
    const auto previous = getWhiteKeyOffset();
    const auto mode = sources.mapping != nullptr ? (int) sources.mapping->load() : 0;
    const auto current = (mode == 3 || mode == 4) ? getKeyLetterOffset (getCurrentKey(), getCurrentScale()) : 0;
    whiteKeyOffsets.store (previous << 8 | current);
}

void ModelEngineValues::computeRotatedKeyMappings (std::array<int, 12>& mapped) const noexcept
{
    for (int k = 0; k < 12; ++k)
        mapped[(size_t) k] = k;

    for (int k = 0; k < 12; ++k)
    {
        const auto m = getRounded (sources.keyMapping[(size_t) k]);
        if (m != k)
            mapped[(size_t) getDegreePitchClass (k, true)] = getDegreePitchClass (m, true);
    }
}

//==============================================================================
void ModelEngineValues::request (Derivation derivation) noexcept
{
    if (derivation != Derivation::none)
        requested.fetch_or (bitOf (derivation), std::memory_order_acq_rel);
}

void ModelEngineValues::requestKeySteps (int key) noexcept
{
    if (juce::isPositiveAndBelow (key, 12))
        requested.fetch_or (1u << (firstKeyStepBit + key), std::memory_order_acq_rel);
}

void ModelEngineValues::requestChordGroup (int group) noexcept
{
    requestedChordGroup.store (group, std::memory_order_release);
    requested.fetch_or (explicitChordGroupBit, std::memory_order_acq_rel);
}

void ModelEngineValues::derive (Derivation derivation) noexcept
{
    // The flush of the tree that follows must not derive the progression again.
    if (derivation == Derivation::progression)
        arrivedProgression.store (getRounded (sources.chordProgression), std::memory_order_release);
    request (derivation);
    deriveRequested();
}

bool ModelEngineValues::deriveRequested() noexcept
{
    return deriveRequested (true);
}

bool ModelEngineValues::deriveRequested (bool publish) noexcept
{
    const Claim held (*this);
    if (! held.isHeld())
        return false;
    if (deriveRequestedValues())
        announce (publish);
    return true;
}

void ModelEngineValues::deriveRequestedWaiting() noexcept
{
    while (! deriveRequested (false))
        std::this_thread::yield(); // an audio thread derives a block's changes
}

void ModelEngineValues::beginBlock() noexcept
{
    lastBlockStart.store (juce::jmax ((juce::uint32) 1, nowMilliseconds()), std::memory_order_release);
    if (requested.load (std::memory_order_acquire) != 0)
        deriveRequested();
}

bool ModelEngineValues::isAudioRunning() const noexcept
{
    const auto last = lastBlockStart.load (std::memory_order_acquire);
    return last != 0 && nowMilliseconds() - last < runningMilliseconds;
}

// What was asked, in the order the rules depend on each other: the offsets
// and the mappings they rotate first, the accidentals of the mappings last.
bool ModelEngineValues::deriveRequestedValues() noexcept
{
    const auto bits = requested.exchange (0, std::memory_order_acq_rel);
    if (bits == 0)
        return false;

    const auto has = [bits] (Derivation d) { return (bits & bitOf (d)) != 0; };

    if (has (Derivation::key))
        deriveValues (Derivation::key);
    else if (has (Derivation::whiteKeyOffsets))
        updateWhiteKeyOffsets();

    if (has (Derivation::progression))
        deriveValues (Derivation::progression);

    for (int k = 0; k < 12; ++k)
        if ((bits & (1u << (firstKeyStepBit + k))) != 0)
            deriveKeySteps (k, getRounded (sources.keyMapping[(size_t) k]));

    if (has (Derivation::firstChordGroup))
        deriveValues (Derivation::firstChordGroup);
    else if (has (Derivation::chordGroup))
        deriveValues (Derivation::chordGroup);
    if ((bits & explicitChordGroupBit) != 0)
        deriveChordGroup (requestedChordGroup.load (std::memory_order_acquire));

    if (has (Derivation::scale))
        deriveValues (Derivation::scale);
    return true;
}

void ModelEngineValues::deriveValues (Derivation derivation) noexcept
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
        case Derivation::whiteKeyOffsets:
            updateWhiteKeyOffsets();
            break;
        case Derivation::progression:
            deriveProgression();
            break;
        case Derivation::chordGroup:
            deriveChordGroup (getRounded (sources.chordGroups[(size_t) juce::jlimit (0, ParameterIds::numChordGroups - 1,
                                                                                       getRounded (&values.chordGroupPreset))]));
            break;
        case Derivation::firstChordGroup:
            // As on the message thread: the model's listeners apply the
            // preset's group, then the generator the first group itself.
            deriveValues (Derivation::chordGroup);
            deriveChordGroup (getRounded (sources.chordGroups[0]));
            break;
        case Derivation::chordSteps:
        case Derivation::none:
            break;
    }
}

void ModelEngineValues::announce (bool publish) noexcept
{
    if (publish)
        sync.publishDerivedValues();
    chordRebuildCount.fetch_add (1, std::memory_order_acq_rel);
    requestMirror();
}

void ModelEngineValues::announceShifts() noexcept
{
    sync.publishShiftedValues();
    chordRebuildCount.fetch_add (1, std::memory_order_acq_rel);
    requestMirror();
}

void ModelEngineValues::deriveAccidentals() noexcept
{
    static_assert (std::tuple_size_v<StepAccidentalRows::value_type> == SharedModelState::numDegrees);
    // Each key takes its degree's row as it is (a shift derives every key).
    // A black key has no steps of its own: nothing reads its row.
    const auto& rows = getStepAccidentalRows (getCurrentScale());
    for (const auto k : majorScale)
    {
        const auto degree = juce::jlimit (0, 6, getWhiteKeyIndex (getRounded (sources.keyMapping[(size_t) k])));
        storeRow (values.accidental[(size_t) k], rows[(size_t) degree],
                  std::make_index_sequence<SharedModelState::numDegrees>());
    }
    unpublished.fetch_or (whiteKeyRows, std::memory_order_release);
    stepsWritten();
}

void ModelEngineValues::deriveRotatedKeyMappings() noexcept
{
    // With the offset unchanged a white key mapped onto a white key is
    // rotated back where it is, and an unmapped key stays: only a black key
    // mapped elsewhere, or a key mapped onto a black one, can move. Without
    // one of those (and with every mapping a whole number, as the rotation
    // would write it) nothing moves, and nothing is computed. A mapping read
    // from elsewhere than this object's own value (known since bind) may move.
    const auto offsets = whiteKeyOffsets.load();
    if ((offsets & 0xff) == (offsets >> 8))
    {
        auto stays = keyMappingsOwn;
        for (int k = 0; k < 12 && stays; ++k)
        {
            if (const auto value = values.keyMapping[(size_t) k].load (std::memory_order_relaxed); value != (float) k)
            {
                const auto m = juce::roundToInt (value);
                stays = (float) m == value && ! isBlackPitchClass (k) && juce::isPositiveAndBelow (m, 12) && ! isBlackPitchClass (m);
            }
        }
        if (stays)
            return;
    }

    std::array<int, 12> mapped {};
    computeRotatedKeyMappings (mapped);
    // A key shift that keeps the offset mostly rotates nothing: only a
    // mapping that moves is written and waits for the record.
    auto anyMoved = false;
    for (int k = 0; k < 12; ++k)
    {
        const auto next = (float) mapped[(size_t) k];
        auto& stored = values.keyMapping[(size_t) k];
        if (stored.load (std::memory_order_relaxed) == next)
            continue;
        stored.store (next, std::memory_order_release);
        anyMoved = true;
    }
    if (anyMoved)
        unpublished.fetch_or (keyMappingsBit, std::memory_order_release);
}

// The seven white chord keys, counted from the key's tonic, take the
// progression's degrees, each with the accidentals and octaves of its degree.
void ModelEngineValues::deriveProgression() noexcept
{
    const auto& progression = getChordProgression (getRounded (sources.chordProgression));
    if (progression.isEmpty())
        return;

    const auto offset = getWhiteKeyOffset();
    for (int i = 0; i < 7; ++i)
    {
        const auto k = getMajorScaleSemitone ((i - offset + 7) % 7);
        const auto m = getMajorScaleSemitone ((progression[i % progression.size()] - offset + 7) % 7);
        if (getRounded (sources.keyMapping[(size_t) k]) == m)
            continue;

        values.keyMapping[(size_t) k].store ((float) m, std::memory_order_release);
        unpublished.fetch_or (keyMappingsBit, std::memory_order_release);
        deriveKeySteps (k, m);
    }
}

// A key's accidentals and octaves for the degree its mapping plays, the
// offset included.
void ModelEngineValues::deriveKeySteps (int k, int m) noexcept
{
    const auto e = (getWhiteKeyIndex (m) + getWhiteKeyOffset()) % 7;
    const auto& accidentals = getStepAccidentals (getCurrentScale(), e);
    const auto& octaves = getChordGroupOctaves (getRounded (sources.chordGroups[0]), e);
    const auto c = (size_t) getDegreePitchClass (k, false);
    for (int t = 0; t < SharedModelState::numDegrees; ++t)
    {
        values.accidental[c][(size_t) t].store (t < accidentals.size() ? accidentals[t] : 0.0f, std::memory_order_release);
        values.octave[c][(size_t) t].store (t < octaves.size() ? octaves[t] : 0.0f, std::memory_order_release);
    }
    unpublished.fetch_or (1u << c, std::memory_order_release);
    stepsWritten();
}

// The first generator's steps and octaves of the seven white chord keys, for
// ChordGenerator::applyChordGroup and the chord-group presets. Only the
// loading thread's own derivations skip: the model's load flag belongs to the
// message thread, which also raises it while the clock announces a load, and
// a shift at its event must not depend on where that thread is.
void ModelEngineValues::deriveChordGroup (int group) noexcept
{
    if (programLoadThread.load (std::memory_order_acquire) == juce::Thread::getCurrentThreadId())
        return;

    const auto& groupSteps = getChordGroupSteps (group);
    for (const auto key : majorScale)
    {
        const auto mapped = juce::jlimit (0, 11, getRounded (sources.keyMapping[(size_t) key]));
        const auto degree = (getWhiteKeyIndex (mapped) + getWhiteKeyOffset()) % 7;
        const auto& octaves = getChordGroupOctaves (group, degree);
        const auto c = (size_t) getDegreePitchClass (key, false);
        for (int t = 0; t < SharedModelState::numDegrees; ++t)
        {
            values.active[c][(size_t) t].store (t < groupSteps.size() ? groupSteps[t] : 0.0f, std::memory_order_release);
            values.octave[c][(size_t) t].store (t < octaves.size() ? octaves[t] : 0.0f, std::memory_order_release);
        }
    }
    stepsWritten();
}
