/*
 * Keeps the choice apart from the value until it is confirmed: the value is read once at
 * construction, swatch picks change only the selector, and OK writes back before the dialog
 * closes. Cancel takes the same closing path without the write.
 */
#include "ui/settings/EnhancedColourSelector.h"

EnhancedColourSelector::EnhancedColourSelector (const juce::Value& valueToEdit)
    : value (valueToEdit)
{
    addAndMakeVisible (selector);
    selector.setColour (juce::ColourSelector::backgroundColourId, juce::Colour (0xffd3d3d3));
    addAndMakeVisible (okButton);
    addAndMakeVisible (cancelButton);

    selector.setCurrentColour (juce::Colour::fromString (value.toString()).withAlpha ((juce::uint8) 0xff));

    selector.addChangeListener (this);
    okButton.addListener (this);
    cancelButton.addListener (this);
    setLookAndFeel (&lookAndFeel);

    setSize (400, 80);
}

EnhancedColourSelector::~EnhancedColourSelector()
{
    selector.removeChangeListener (this);
    // The lookAndFeel member is destroyed before the Component base, so the base must stop
    // pointing at it first.
    setLookAndFeel (nullptr);
}

void EnhancedColourSelector::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto selectorWidth = juce::jmin (w, 300);
    selector.setBounds (0, 0, selectorWidth, h);

    // At 400 by 80 the grid takes 300, the buttons start at x = 300 + 20 / 2 = 310, and their tops
    // are at y = 10 and y = 34.
    const auto x = selectorWidth + (w - selectorWidth - 80) / 2;
    const auto y = (h / 2 - 20) / 2;
    okButton.setBounds (x, y, 80, 20);
    cancelButton.setBounds (x, y + 20 + 4, 80, 20);
}

void EnhancedColourSelector::changeListenerCallback (juce::ChangeBroadcaster*)
{
    repaint();
}

void EnhancedColourSelector::buttonClicked (juce::Button* button)
{
    if (button == &okButton)
        value = selector.getCurrentColour().withAlpha ((juce::uint8) 0xff).toString();
    closeDialog();
}

void EnhancedColourSelector::closeDialog()
{
    if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
        dialog->exitModalState (0);
}
