#include "core/StepPatternBinding.h"

#include "core/ParameterIds.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
/** A "patterns" tree as the model keeps it, with the given steps on in
    pattern 0 (the other three patterns have every step off). */
juce::ValueTree makePatterns (const std::vector<int>& stepsOn)
{
    juce::ValueTree patterns (StateIds::patterns());
    patterns.setProperty (StateIds::type(), "cg", nullptr);

    for (int p = 0; p < 4; ++p)
    {
        juce::ValueTree pattern (StateIds::pattern());
        pattern.setProperty (StateIds::num(), p, nullptr);

        for (int s = 0; s < 16; ++s)
        {
            juce::ValueTree step (StateIds::step());
            step.setProperty (StateIds::num(), s, nullptr);
            const auto on = p == 0 && std::find (stepsOn.begin(), stepsOn.end(), s) != stepsOn.end();
            step.setProperty (StateIds::isOn(), on ? 1 : 0, nullptr);
            pattern.appendChild (step, nullptr);
        }
        patterns.appendChild (pattern, nullptr);
    }
    return patterns;
}

std::vector<int> stepsOn (const StepSequencer& sequencer)
{
    std::vector<int> on;
    for (int i = 0; i < StepSequencer::numSteps; ++i)
        if (sequencer.isStepOn (i))
            on.push_back (i);
    return on;
}
} // namespace

TEST (StepPatternBinding, SequencerFollowsTheTreeItIsGiven)
{
    PlaybackTiming timing;
    StepSequencer sequencer { &timing };
    StepPatternBinding binding { sequencer };

    auto patterns = makePatterns ({ 0 });
    binding.setPatterns (patterns);
    EXPECT_EQ (stepsOn (sequencer), std::vector<int> { 0 });

    // The view writes the tree; each pattern keeps its own steps.
    patterns.getChild (0).getChild (4).setProperty (StateIds::isOn(), true, nullptr);
    patterns.getChild (1).getChild (8).setProperty (StateIds::isOn(), true, nullptr);
    patterns.getChild (0).getChild (0).setProperty (StateIds::isOn(), false, nullptr);
    EXPECT_EQ (stepsOn (sequencer), std::vector<int> { 4 });
    sequencer.setPattern (1);
    EXPECT_EQ (stepsOn (sequencer), std::vector<int> { 8 });

    // A property outside a pattern's steps changes nothing.
    patterns.setProperty (StateIds::isOn(), true, nullptr);
    patterns.getChild (1).setProperty (StateIds::isOn(), false, nullptr);
    EXPECT_EQ (stepsOn (sequencer), std::vector<int> { 8 });

    // A program load hands over a new tree: all four patterns are read again,
    // and the old tree is no longer followed.
    sequencer.setPattern (0);
    binding.setPatterns (makePatterns ({ 3, 7 }));
    EXPECT_EQ (stepsOn (sequencer), (std::vector<int> { 3, 7 }));
    sequencer.setPattern (1);
    EXPECT_TRUE (stepsOn (sequencer).empty());
    patterns.getChild (1).getChild (2).setProperty (StateIds::isOn(), true, nullptr);
    EXPECT_TRUE (stepsOn (sequencer).empty());
}

TEST (StepPatternBinding, ReadsAStoredTreeByNumberWhateverItsOrder)
{
    PlaybackTiming timing;
    StepSequencer sequencer { &timing };
    StepPatternBinding binding { sequencer };

    // As a program load gives it: numbers are text, patterns and steps in any
    // order; the first child with a number counts, numbers out of range do not.
    const auto xml = juce::parseXML (R"(<patterns type="cg">
        <pattern num="1"><step num="5" isOn="1"/></pattern>
        <pattern num="0">
          <step num="9" isOn="1"/><step num="2" isOn="1"/><step num="2" isOn="0"/>
          <step num="16" isOn="1"/><step num="3.5" isOn="1"/><step num="4" isOn="0"/>
        </pattern>
        <pattern num="0"><step num="7" isOn="1"/></pattern>
      </patterns>)");
    ASSERT_NE (xml, nullptr);
    binding.setPatterns (juce::ValueTree::fromXml (*xml));

    EXPECT_EQ (stepsOn (sequencer), (std::vector<int> { 2, 9 }));
    sequencer.setPattern (1);
    EXPECT_EQ (stepsOn (sequencer), std::vector<int> { 5 });
    sequencer.setPattern (2);
    EXPECT_TRUE (stepsOn (sequencer).empty());
}
