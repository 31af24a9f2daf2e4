#pragma once

#include "core/ModelChangeHandlers.h"
#include "core/ParameterIds.h"
#include <array>
#include <atomic>

/** Changes of the model's parameters that arrived off the message thread and
    wait for the message thread's part of their handling (notifications, the
    shared record, host-visible writes), and changes of the hosted
    instrument's proxies that wait for the instrument's next block.

    One bit per parameter of a 32-bit mask, in the order the message thread
    handles them: the twelve key mappings, the scale preset, the four scales,
    the chord-group preset, the six chord groups, the progression, the key
    preset, the three keys, the mapping, then the chord-step accidentals and
    step-active values as one bit each. Beside it, one flag per hosted proxy.

    Any thread marks, wait-free and without allocating; the message thread
    takes the changes, the hosted instrument's block the proxies. A change
    marked twice before it is taken is handled once, with the value the
    parameter then has. */
class DeferredModelChanges
{
public:
    using Kind = ModelChangeHandlers::Kind;

    struct Change
    {
        Kind kind = Kind::none;
        int index = 0;
    };

    static constexpr int numSlots = 32;

    /** False, marking nothing, for a kind without slot (hosted, none) or an
        index outside its family. */
    bool mark (Kind kind, int index) noexcept;

    /** False for an index outside 0..259. */
    bool markHosted (int index) noexcept;

    /** Message thread: takes every marked change and calls
        `handle (Change)` for each, in slot order. */
    template <typename Handle>
    void take (Handle&& handle)
    {
        const auto mask = changes.exchange (0, std::memory_order_acq_rel);
        for (int slot = 0; slot < numSlots; ++slot)
            if ((mask & (juce::uint32 (1) << slot)) != 0)
                handle (changeOf (slot));
    }

    /** The hosted instrument's block: takes every marked proxy and calls
        `handleHosted (index)` for each, in index order. Wait-free; a proxy
        marked while this runs is taken now or by the next call. */
    template <typename HandleHosted>
    void takeHosted (HandleHosted&& handleHosted)
    {
        if (anyHosted.exchange (false, std::memory_order_acq_rel))
            for (int i = 0; i < (int) hosted.size(); ++i)
                if (hosted[(size_t) i].exchange (false, std::memory_order_acquire))
                    handleHosted (i);
    }

    /** The id of the parameter whose value a change carries; null for the
        chord-step bits, which stand for many parameters. */
    static const juce::Identifier* parameterIdOf (Change change);

    static int slotOf (Change change) noexcept; // -1 when it has none
    static Change changeOf (int slot) noexcept;

private:
    std::atomic<juce::uint32> changes { 0 };
    std::array<std::atomic<bool>, ParameterIds::numHostedParameters> hosted {};
    std::atomic<bool> anyHosted { false };
};
