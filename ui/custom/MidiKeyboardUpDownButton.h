#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace custom
{
class MidiKeyboardComponent;

/** One of the keyboard's two scroll arrows: its owner draws it and a click
    moves the owner by an octave. Owned by the keyboard. */
class MidiKeyboardUpDownButton : public juce::Button
{
public:
    MidiKeyboardUpDownButton (MidiKeyboardComponent& owner, int delta);

    int getDelta() const noexcept { return delta; }

    using juce::Button::clicked;
    void clicked() override;
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    MidiKeyboardComponent& owner;
    const int delta; // −1 down, +1 up

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiKeyboardUpDownButton)
};
} // namespace custom
