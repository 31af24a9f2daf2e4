/*
 * Exercises a store of pending model changes that are marked first and handled later. The tests
 * mark changes by kind and index, and hosted parameters by proxy number, then drain both sets
 * through takeAll and compare what comes out. One test covers order, duplicates and emptying; the
 * other covers input that must be turned away.
 */
#include "core/DeferredModelChanges.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Kind = ModelChangeHandlers::Kind;
using Change = DeferredModelChanges::Change;

struct Taken
{
    std::vector<Change> changes;
    std::vector<int> proxies;
};

// Draining empties the store, so a second call returns nothing unless something was marked in
// between.
Taken takeAll (DeferredModelChanges& deferred)
{
    Taken taken;
    deferred.take ([&] (Change c) { taken.changes.push_back (c); });
    deferred.takeHosted ([&] (int proxy) { taken.proxies.push_back (proxy); });
    return taken;
}
} // namespace

// Marked in any order and any number of times, each change is handled once,
// in the model's order, carrying the id of the parameter whose value it reads.
TEST (DeferredModelChanges, EachChangeComesBackOnceInHandlingOrder)
{
    // The id function is null for kinds that read no parameter. The lambdas below spell out a
    // reference return type because a plain one would return a copy and not convert to this
    // pointer.
    struct Family { Kind kind; int count; const juce::Identifier& (*id) (int); };
    const Family families[] = {
        { Kind::keyMapping, ParameterIds::numKeyMappings, ParameterIds::keyMapping },
        { Kind::scalePreset, 1, [] (int) -> const juce::Identifier& { return ParameterIds::scalePreset(); } },
        { Kind::scale, ParameterIds::numScales, ParameterIds::scale },
        { Kind::chordGroupPreset, 1, [] (int) -> const juce::Identifier& { return ParameterIds::chordGroupPreset(); } },
        { Kind::chordGroup, ParameterIds::numChordGroups, ParameterIds::chordGroup },
        { Kind::chordProgression, 1, [] (int) -> const juce::Identifier& { return ParameterIds::chordProgression(); } },
        { Kind::keyPreset, 1, [] (int) -> const juce::Identifier& { return ParameterIds::keyPreset(); } },
        { Kind::key, ParameterIds::numKeys, ParameterIds::key },
        { Kind::mapping, 1, [] (int) -> const juce::Identifier& { return ParameterIds::mapping(); } },
        { Kind::accidental, 1, nullptr },
        { Kind::active, 1, nullptr },
    };

    std::vector<Change> expected;
    // Holds addresses of the returned identifiers, which therefore have to outlive the calls that
    // supply them.
    std::vector<const juce::Identifier*> expectedIds;
    for (const auto& f : families)
        for (int i = 0; i < f.count; ++i)
        {
            expected.push_back ({ f.kind, i });
            expectedIds.push_back (f.id != nullptr ? &f.id (i) : nullptr);
        }
    // A family added to the store but not to the table above, or resized in one place, shows up
    // here as a count mismatch.
    ASSERT_EQ ((int) expected.size(), DeferredModelChanges::numSlots);

    DeferredModelChanges deferred;
    // Marking backwards and twice shows that the order comes from the slots and that a repeat is
    // accepted but merged.
    for (auto c = expected.rbegin(); c != expected.rend(); ++c)
    {
        EXPECT_TRUE (deferred.mark (c->kind, c->index));
        EXPECT_TRUE (deferred.mark (c->kind, c->index));
    }
    for (const auto proxy : { 259, 0, 17, 0 })
        EXPECT_TRUE (deferred.markHosted (proxy));

    const auto taken = takeAll (deferred);
    ASSERT_EQ (taken.changes.size(), expected.size());
    for (size_t n = 0; n < expected.size(); ++n)
    {
        SCOPED_TRACE ((int) n);
        EXPECT_EQ (taken.changes[n].kind, expected[n].kind);
        EXPECT_EQ (taken.changes[n].index, expected[n].index);
        const auto* id = DeferredModelChanges::parameterIdOf (taken.changes[n]);
        // Stops the test if just one side is null, which keeps the dereference below valid.
        ASSERT_EQ (id == nullptr, expectedIds[n] == nullptr);
        if (id != nullptr)
        {
            EXPECT_EQ (*id, *expectedIds[n]);
        }
    }
    // Marked as 259, 0, 17, 0, the proxies come back ascending with the repeated 0 merged.
    EXPECT_EQ (taken.proxies, (std::vector<int> { 0, 17, 259 }));

    const auto again = takeAll (deferred);
    EXPECT_TRUE (again.changes.empty());
    EXPECT_TRUE (again.proxies.empty());
}

// A change outside its family would otherwise land in a neighbour's slot and
// be handled as that parameter.
TEST (DeferredModelChanges, RefusesChangesWithoutASlot)
{
    DeferredModelChanges deferred;
    // Hosted changes are refused by mark even with a plausible index, since they go through
    // markHosted. The other rows step outside a family at either end.
    const Change refused[] = {
        { Kind::none, 0 }, { Kind::hosted, 3 }, { Kind::keyMapping, -1 }, { Kind::keyMapping, 12 },
        { Kind::scale, 4 }, { Kind::chordGroup, 6 }, { Kind::key, 3 },
    };
    for (const auto& c : refused)
    {
        EXPECT_FALSE (deferred.mark (c.kind, c.index)) << (int) c.kind << " " << c.index;
        EXPECT_EQ (DeferredModelChanges::parameterIdOf (c), nullptr);
    }
    EXPECT_FALSE (deferred.markHosted (-1));
    EXPECT_FALSE (deferred.markHosted (ParameterIds::numHostedParameters));

    // A refusal must also leave no trace, so both sets have to be empty.
    const auto taken = takeAll (deferred);
    EXPECT_TRUE (taken.changes.empty());
    EXPECT_TRUE (taken.proxies.empty());
}
