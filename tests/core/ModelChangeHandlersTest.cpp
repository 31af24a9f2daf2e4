/*
 * Compares the table of change handlers in a real processor's model with the processor's parameter
 * list, in both directions. The first test collects the parameter ids while checking that each
 * model parameter has a handler or is excused, then walks the handlers to find duplicates and
 * unknown ids. The second works on an empty table and shows that the first handler added for an id
 * stays.
 */
#include "core/ModelChangeHandlers.h"
#include "core/ParameterIds.h"
#include "core/QuorvaneAudioProcessor.h"

#include <gtest/gtest.h>

#include <set>

// Every parameter the model makes has exactly one handler, but for those it
// leaves alone on purpose; every handler names a parameter of the plug-in;
// and an id that merely looks like a handled one has none.
TEST (ModelChangeHandlers, EachModelParameterHasOneHandlerOrIsHandlerlessOnPurpose)
{
    QuorvaneAudioProcessor processor;
    const auto& handlers = processor.getModel().getChangeHandlers();
    const std::set<juce::String> handlerless { "dispArp", "quorvaneOn" };

    std::set<juce::String> parameterIds;
    const auto& parameters = processor.getParameters();
    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (parameters[i]);
        ASSERT_NE (withId, nullptr);
        parameterIds.insert (withId->paramID);
        // The model's parameters come first in the processor's list; later ones only add their ids
        // to the set used below.
        if (i < DataModel::numModelParameters)
        {
            // The two flags must differ: a handled id gives false and true, an excused one true
            // and false. An excused id that gains a handler gives false twice and fails.
            EXPECT_NE (handlers.find (withId->paramID) == nullptr, handlerless.count (withId->paramID) == 0) << withId->paramID;
        }
    }

    std::set<juce::String> registered;
    for (int e = 0; e < handlers.size(); ++e)
    {
        // insert reports false in second when the id is already in the set.
        EXPECT_TRUE (registered.insert (handlers.getId (e)).second) << "twice: " << handlers.getId (e);
        EXPECT_EQ (parameterIds.count (handlers.getId (e)), 1u) << "no such parameter: " << handlers.getId (e);
    }

    for (const auto* lookalike : { "scale7", "key", "keyPresets", "cg1Chord1Step1Accidental", "cg0Chord1Step1AccidentalX",
                                   "plugin-param-260", "chordGroup" })
        EXPECT_EQ (handlers.find (lookalike), nullptr) << lookalike;

    EXPECT_EQ (handlers.find ("scale2")->kind, ModelChangeHandlers::Kind::scale);
    EXPECT_EQ (handlers.find ("scale2")->index, 2);
    EXPECT_EQ (handlers.find ("plugin-param-17")->index, 17);
}

TEST (ModelChangeHandlers, RefusesASecondHandlerForAnId)
{
    ModelChangeHandlers handlers;
    EXPECT_TRUE (handlers.add ("a", { ModelChangeHandlers::Kind::scale, 1, nullptr }));
    // Another kind under the same id, so the last check can tell refusal from overwriting.
    EXPECT_FALSE (handlers.add ("a", { ModelChangeHandlers::Kind::key, 2, nullptr }));
    EXPECT_EQ (handlers.size(), 1);
    EXPECT_EQ (handlers.find ("a")->kind, ModelChangeHandlers::Kind::scale);
}
