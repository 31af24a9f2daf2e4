#include "core/StepPatternBinding.h"

#include "core/ParameterIds.h"

#include <array>

StepPatternBinding::StepPatternBinding (StepSequencer& sequencerToFeed) : sequencer (sequencerToFeed)
{
    patterns.addListener (this);
}

StepPatternBinding::~StepPatternBinding()
{
    patterns.removeListener (this);
}

void StepPatternBinding::setPatterns (juce::ValueTree enginePatterns)
{
    // Another tree moves the listener with the assignment, and
    // valueTreeRedirected reads it; the same tree is read here.
    if (patterns == enginePatterns)
        readSteps();
    else
        patterns = enginePatterns;
}

namespace
{
// The index a child's "num" names, as a search for the first child with an
// equal "num" would find it; -1 for none below size.
int numberOf (const juce::ValueTree& child, int size)
{
    const auto& num = child.getProperty (StateIds::num());
    const auto n = (int) num;
    return juce::isPositiveAndBelow (n, size) && num == juce::var (n) ? n : -1;
}
} // namespace

// One pass over the children: the first child with a number wins, as it would
// for a search by number.
void StepPatternBinding::readSteps()
{
    std::array<juce::uint16, StepSequencer::numPatterns> masks {};
    std::array<bool, StepSequencer::numPatterns> patternSeen {};
    for (const auto& pattern : patterns)
    {
        const auto p = numberOf (pattern, StepSequencer::numPatterns);
        if (p < 0 || patternSeen[(size_t) p])
            continue;
        patternSeen[(size_t) p] = true;

        std::array<bool, StepSequencer::numSteps> stepSeen {};
        for (const auto& step : pattern)
        {
            const auto i = numberOf (step, StepSequencer::numSteps);
            if (i < 0 || stepSeen[(size_t) i])
                continue;
            stepSeen[(size_t) i] = true;
            if ((bool) step.getProperty (StateIds::isOn(), false))
                masks[(size_t) p] = (juce::uint16) (masks[(size_t) p] | (1u << i));
        }
    }

    for (int p = 0; p < StepSequencer::numPatterns; ++p)
        sequencer.setPatternSteps (p, masks[(size_t) p]);
}

void StepPatternBinding::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    const auto parent = tree.getParent();
    const auto p = (int) parent.getProperty (StateIds::num(), -1);
    if (! parent.hasType (StateIds::pattern()) || ! juce::isPositiveAndBelow (p, StepSequencer::numPatterns))
        return;

    sequencer.setStepOn (p, (int) tree.getProperty (StateIds::num(), 0), (bool) tree.getProperty (StateIds::isOn(), false));
}

void StepPatternBinding::valueTreeRedirected (juce::ValueTree&)
{
    readSteps();
}
