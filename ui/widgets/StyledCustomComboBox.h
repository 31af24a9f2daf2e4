#pragma once

#include "ui/widgets/CustomComboBox.h"

/** The chord editor's box: a `CustomComboBox` inside a 1-pixel frame, with
    the mouse-over shape centred at (6, 6). Message thread. */
class StyledCustomComboBox : public CustomComboBox
{
public:
    StyledCustomComboBox();

    void paint (juce::Graphics& g) override;

    static constexpr juce::uint32 frameColour = 0xff484848;
    static constexpr juce::uint32 fillColour = 0xff2e272e;

private:
    JUCE_DECLARE_NON_COPYABLE (StyledCustomComboBox)
};
