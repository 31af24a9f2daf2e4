#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A rotary knob of the effect chains and step sequencers. The look draws no
    knob, only the value text, so the text box takes the whole control: the
    framework's layout would leave a 13-pixel-high knob no room for it. */
class ValueTextSlider : public juce::Slider
{
public:
    ValueTextSlider() = default;

    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE (ValueTextSlider)
};
