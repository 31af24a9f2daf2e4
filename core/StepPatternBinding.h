#pragma once

#include "engine/StepSequencer.h"

#include <juce_data_structures/juce_data_structures.h>

/** Keeps an engine's step sequencer playing the steps of its "patterns" tree
    (four patterns of the model's "stepsequencer" tree): reads all four when
    a tree is handed over or redirected, and follows each step the view
    switches. Message thread only; the sequencer keeps the steps in atomics,
    so the audio thread never reads the tree.

    The engine adapter that owns the sequencer owns its binding beside it. */
class StepPatternBinding : private juce::ValueTree::Listener
{
public:
    explicit StepPatternBinding (StepSequencer& sequencerToFeed);
    ~StepPatternBinding() override;

    void setPatterns (juce::ValueTree enginePatterns);

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;
    void readSteps();

    StepSequencer& sequencer;
    juce::ValueTree patterns;

    JUCE_DECLARE_NON_COPYABLE (StepPatternBinding)
};
