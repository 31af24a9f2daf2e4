/*
 * Reapplies the label's full-size bounds after the framework's layout, which sets its own.
 */
#include "ui/widgets/ValueTextSlider.h"

void ValueTextSlider::resized()
{
    juce::Slider::resized();
    for (auto* child : getChildren())
        if (dynamic_cast<juce::Label*> (child) != nullptr)
            child->setBounds (getLocalBounds());
}
