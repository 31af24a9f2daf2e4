#include "core/StepPatternBinding.h"

#include "core/ParameterIds.h"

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
    // The listener moves with the assignment; valueTreeRedirected re-reads.
    patterns = enginePatterns;
    readSteps();
}

void StepPatternBinding::readSteps()
{
    for (int p = 0; p < StepSequencer::numPatterns; ++p)
    {
        const auto pattern = patterns.getChildWithProperty (StateIds::num(), p);
        juce::uint16 mask = 0;
        for (int i = 0; i < StepSequencer::numSteps; ++i)
            if ((bool) pattern.getChildWithProperty (StateIds::num(), i).getProperty (StateIds::isOn(), false))
                mask = (juce::uint16) (mask | (1u << i));
        sequencer.setPatternSteps (p, mask);
    }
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
