/*
 * Marks pending parameter changes as bits of one atomic word and hosted proxies as an array of
 * flags. The slot constants fix both the bit layout and the handling order, since take scans from
 * bit 0 upwards. slotOf turns a change into its bit for mark, and changeOf turns a taken bit back
 * into a change, so the two must stay exact inverses over the slots.
 */
#include "core/DeferredModelChanges.h"


namespace
{
using Kind = ModelChangeHandlers::Kind;

constexpr int keyMappingSlot = 0; // 12 slots
constexpr int scalePresetSlot = 12;
constexpr int scaleSlot = 13; // 4
constexpr int chordGroupPresetSlot = 17;
constexpr int chordGroupSlot = 18; // 6
constexpr int chordProgressionSlot = 24;
constexpr int keyPresetSlot = 25;
constexpr int keySlot = 26; // 3
constexpr int mappingSlot = 29;
constexpr int accidentalSlot = 30;
constexpr int activeSlot = 31;

static_assert (activeSlot < DeferredModelChanges::numSlots);
// Each family must fill the gap up to the next slot exactly: a fifth scale would otherwise land on
// slot 17, the chord-group preset's bit.
static_assert (ParameterIds::numKeyMappings == scalePresetSlot - keyMappingSlot
               && ParameterIds::numScales == chordGroupPresetSlot - scaleSlot
               && ParameterIds::numChordGroups == chordProgressionSlot - chordGroupSlot
               && ParameterIds::numKeys == mappingSlot - keySlot);
} // namespace

// The index counts only for the four families; the other kinds ignore it, so an accidental at any
// index gives slot 30. Scale 2 gives 13 + 2 = 15, scale 4 gives -1.
int DeferredModelChanges::slotOf (Change c) noexcept
{
    const auto inRange = [&c] (int count, int first) { return juce::isPositiveAndBelow (c.index, count) ? first + c.index : -1; };

    switch (c.kind)
    {
        case Kind::keyMapping:       return inRange (ParameterIds::numKeyMappings, keyMappingSlot);
        case Kind::scalePreset:      return scalePresetSlot;
        case Kind::scale:            return inRange (ParameterIds::numScales, scaleSlot);
        case Kind::chordGroupPreset: return chordGroupPresetSlot;
        case Kind::chordGroup:       return inRange (ParameterIds::numChordGroups, chordGroupSlot);
        case Kind::chordProgression: return chordProgressionSlot;
        case Kind::keyPreset:        return keyPresetSlot;
        case Kind::key:              return inRange (ParameterIds::numKeys, keySlot);
        case Kind::mapping:          return mappingSlot;
        case Kind::accidental:       return accidentalSlot;
        case Kind::active:           return activeSlot;
        case Kind::hosted:
        case Kind::none:             return -1;
    }
    return -1;
}

// The tests must run in ascending order, as each upper bound relies on the earlier returns. Slot
// 15 passes 12, falls below 17 and becomes scale 15 - 13 = 2.
DeferredModelChanges::Change DeferredModelChanges::changeOf (int slot) noexcept
{
    if (slot < scalePresetSlot)       return { Kind::keyMapping, slot - keyMappingSlot };
    if (slot == scalePresetSlot)      return { Kind::scalePreset, 0 };
    if (slot < chordGroupPresetSlot)  return { Kind::scale, slot - scaleSlot };
    if (slot == chordGroupPresetSlot) return { Kind::chordGroupPreset, 0 };
    if (slot < chordProgressionSlot)  return { Kind::chordGroup, slot - chordGroupSlot };
    if (slot == chordProgressionSlot) return { Kind::chordProgression, 0 };
    if (slot == keyPresetSlot)        return { Kind::keyPreset, 0 };
    if (slot < mappingSlot)           return { Kind::key, slot - keySlot };
    if (slot == mappingSlot)          return { Kind::mapping, 0 };
    if (slot == accidentalSlot)       return { Kind::accidental, 0 };
    return { Kind::active, 0 };
}

const juce::Identifier* DeferredModelChanges::parameterIdOf (Change c)
{
    // Rejects a bad index before it reaches the id getters below.
    if (slotOf (c) < 0)
        return nullptr;

    switch (c.kind)
    {
        case Kind::keyMapping:       return &ParameterIds::keyMapping (c.index);
        case Kind::scalePreset:      return &ParameterIds::scalePreset();
        case Kind::scale:            return &ParameterIds::scale (c.index);
        case Kind::chordGroupPreset: return &ParameterIds::chordGroupPreset();
        case Kind::chordGroup:       return &ParameterIds::chordGroup (c.index);
        case Kind::chordProgression: return &ParameterIds::chordProgression();
        case Kind::keyPreset:        return &ParameterIds::keyPreset();
        case Kind::key:              return &ParameterIds::key (c.index);
        case Kind::mapping:          return &ParameterIds::mapping();
        case Kind::accidental:
        case Kind::active:
        case Kind::hosted:
        case Kind::none:             break;
    }
    return nullptr;
}

bool DeferredModelChanges::mark (Kind kind, int index) noexcept
{
    const auto slot = slotOf ({ kind, index });
    if (slot < 0)
        return false;

    // The atomic OR keeps bits set by other threads. Its release pairs with the acquire in take,
    // so the handler sees what this thread wrote before marking. The one is unsigned because slot
    // 31 uses the top bit.
    changes.fetch_or (juce::uint32 (1) << slot, std::memory_order_acq_rel);
    return true;
}

bool DeferredModelChanges::markHosted (int index) noexcept
{
    if (! juce::isPositiveAndBelow (index, (int) hosted.size()))
        return false;

    hosted[(size_t) index].store (true, std::memory_order_release);
    // Set after the proxy's own flag, because takeHosted clears this one before it scans. In the
    // reverse order a scan could miss the proxy and leave it waiting for another mark.
    anyHosted.store (true, std::memory_order_release);
    return true;
}
