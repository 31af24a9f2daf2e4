/*
 * Carries parameter values from any thread to the message thread through a fixed array of entries
 * and a hash index over it. addParameter fills an entry, then its index slot, then raises the
 * count; lookups read the count first and then probe the slots. A queued value waits in its entry
 * behind a pending flag until applyPendingValues, run by the applier, hands it to the parameter.
 */
#include "core/ParameterLayer.h"

namespace
{
constexpr int applyIntervalMilliseconds = 10;
} // namespace

ParameterLayer::ParameterLayer (juce::AudioProcessorValueTreeState& stateToUse)
    : state (stateToUse),
      entries (new Entry[(size_t) maxEntries]),
      slots (new std::atomic<int>[(size_t) indexSize]),
      applier ([this] { applyPendingValues(); }, applyIntervalMilliseconds)
{
    // A power of two lets a mask wrap the probe, slot 2047 going on to 0; more slots than entries
    // keeps one free, so each probe ends.
    static_assert ((indexSize & (indexSize - 1)) == 0 && indexSize > maxEntries);
    for (int i = 0; i < indexSize; ++i)
        slots[(size_t) i].store (-1, std::memory_order_relaxed);
}

// Equal identifiers share one pooled name, so its address is the key.
size_t ParameterLayer::slotFor (const juce::Identifier& id) noexcept
{
    const auto address = (juce::uint64) (juce::pointer_sized_uint) id.getCharPointer().getAddress();
    // The shift leaves the product's top 24 bits, and the mask keeps the lower 11 of them, giving
    // a slot from 0 to 2047.
    return (size_t) ((address * 0x9e3779b97f4a7c15ull) >> 40) & (size_t) (indexSize - 1);
}

ParameterLayer::~ParameterLayer() = default;

void ParameterLayer::addParameter (float plainValue, const juce::Identifier& id)
{
    const juce::ScopedLock sl (lock);
    const auto index = numEntries.load (std::memory_order_relaxed);

    // Sized for the model's and the engines' parameters together.
    jassert (index < maxEntries);
    // An id turned away here has no entry: queueing it does nothing and reading it gives 0.
    if (index >= maxEntries)
        return;

    auto& entry = entries[(size_t) index];
    entry.id = id;
    entry.plainValue.store (plainValue, std::memory_order_relaxed);
    entry.pending.store (false, std::memory_order_relaxed);

    // Later entries with the same id probe past earlier ones, so the first wins.
    for (auto slot = slotFor (id);; slot = (slot + 1) & (size_t) (indexSize - 1))
        if (slots[slot].load (std::memory_order_relaxed) < 0)
        {
            slots[slot].store (index, std::memory_order_release);
            break;
        }

    numEntries.store (index + 1, std::memory_order_release);
}

const ParameterLayer::Entry* ParameterLayer::find (const juce::Identifier& id) const noexcept
{
    const auto count = numEntries.load (std::memory_order_acquire);
    for (auto slot = slotFor (id);; slot = (slot + 1) & (size_t) (indexSize - 1))
    {
        const auto i = slots[slot].load (std::memory_order_acquire);
        // Entries are never removed, so a free slot proves the id is absent.
        if (i < 0)
            return nullptr;
        // An entry still being added is not there yet.
        if (i < count && entries[(size_t) i].id == id)
            return &entries[(size_t) i];
    }
}

int ParameterLayer::findEntry (const juce::Identifier& id) const noexcept
{
    const auto* entry = find (id);
    return entry != nullptr ? (int) (entry - entries.get()) : -1;
}

void ParameterLayer::queueValue (const juce::Identifier& id, float plainValue) noexcept
{
    // An unknown id arrives as -1, which queueValueAt ignores.
    queueValueAt (findEntry (id), plainValue);
}

int ParameterLayer::getValue (const juce::Identifier& id) const noexcept
{
    return getValueAt (findEntry (id));
}

void ParameterLayer::applyPendingValues()
{
    const auto count = numEntries.load (std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
    {
        auto& entry = entries[(size_t) i];
        if (! entry.pending.load (std::memory_order_acquire))
            continue;

        auto* parameter = state.getParameter (entry.id.toString());
        // The flag stays raised, so a later pass tries this entry again.
        if (parameter == nullptr)
            continue;

        // Clear first: a value queued meanwhile raises the flag again and
        // asks for another pass.
        entry.pending.store (false, std::memory_order_relaxed);
        const auto plain = entry.plainValue.load (std::memory_order_relaxed);
        parameter->setValue (parameter->convertTo0to1 (plain));
    }
}
