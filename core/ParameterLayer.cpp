#include "core/ParameterLayer.h"

namespace
{
constexpr int applyIntervalMilliseconds = 10;
} // namespace

ParameterLayer::ParameterLayer (juce::AudioProcessorValueTreeState& stateToUse)
    : state (stateToUse),
      entries (new Entry[(size_t) maxEntries]),
      applier ([this] { applyPendingValues(); }, applyIntervalMilliseconds)
{
}

ParameterLayer::~ParameterLayer() = default;

void ParameterLayer::addParameter (float plainValue, const juce::Identifier& id)
{
    const juce::ScopedLock sl (lock);
    const auto index = numEntries.load (std::memory_order_relaxed);

    // Sized for the model's and the engines' parameters together.
    jassert (index < maxEntries);
    if (index >= maxEntries)
        return;

    auto& entry = entries[(size_t) index];
    entry.id = id;
    entry.plainValue.store (plainValue, std::memory_order_relaxed);
    entry.pending.store (false, std::memory_order_relaxed);
    numEntries.store (index + 1, std::memory_order_release);
}

const ParameterLayer::Entry* ParameterLayer::find (const juce::Identifier& id) const noexcept
{
    const auto count = numEntries.load (std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        if (entries[(size_t) i].id == id)
            return &entries[(size_t) i];
    return nullptr;
}

void ParameterLayer::queueValue (const juce::Identifier& id, float plainValue) noexcept
{
    auto* entry = const_cast<Entry*> (find (id));
    if (entry == nullptr)
        return;

    entry->plainValue.store (plainValue, std::memory_order_relaxed);
    entry->pending.store (true, std::memory_order_release);
    applier.trigger();
}

int ParameterLayer::getValue (const juce::Identifier& id) const noexcept
{
    if (auto* entry = find (id))
        return juce::roundToInt (entry->plainValue.load (std::memory_order_relaxed));
    return 0;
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
        if (parameter == nullptr)
            continue;

        // Clear first: a value queued meanwhile raises the flag again and
        // asks for another pass.
        entry.pending.store (false, std::memory_order_relaxed);
        const auto plain = entry.plainValue.load (std::memory_order_relaxed);
        parameter->setValue (parameter->convertTo0to1 (plain));
    }
}
