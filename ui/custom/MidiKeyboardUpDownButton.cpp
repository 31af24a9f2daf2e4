/*
 * Passes a scroll arrow's clicks and painting on to the keyboard through a plain reference, so the
 * keyboard has to outlive its buttons.
 */
#include "ui/custom/MidiKeyboardUpDownButton.h"

#include "ui/custom/MidiKeyboardComponent.h"

namespace custom
{
MidiKeyboardUpDownButton::MidiKeyboardUpDownButton (MidiKeyboardComponent& k, int d)
    : juce::Button ({}), owner (k), delta (d)
{
}

void MidiKeyboardUpDownButton::clicked()
{
    owner.scrollByOctave (delta);
}

void MidiKeyboardUpDownButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    owner.drawUpDownButton (g, getWidth(), getHeight(), highlighted, down, delta > 0);
}
} // namespace custom
