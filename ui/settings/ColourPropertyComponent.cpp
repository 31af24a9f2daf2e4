/*
 * Shows a colour, stored as text in a juce::Value, on a button that opens a colour selector. The
 * copied Value shares its source with the caller's, so both see the same colour. Dialogs are
 * tracked so that none outlives this row.
 */
#include "ui/settings/ColourPropertyComponent.h"
#include "ui/settings/EnhancedColourSelector.h"

ColourPropertyComponent::ColourPropertyComponent (const juce::String& label, const juce::Value& colourValue)
    : juce::PropertyComponent (label, 25), value (colourValue)
{
    addAndMakeVisible (button);
    button.addListener (this);
    value.addListener (this);
    refresh();
}

ColourPropertyComponent::~ColourPropertyComponent()
{
    value.removeListener (this);
    button.removeListener (this);
    // Dialogs already closed have become null here, and deleting null does nothing.
    for (auto& dialog : dialogs)
        delete dialog.getComponent();
}

void ColourPropertyComponent::refresh()
{
    const auto colour = juce::Colour::fromString (value.toString());
    button.setColour (juce::TextButton::buttonColourId, colour);
    button.setColour (juce::TextButton::buttonOnColourId, colour);
}

void ColourPropertyComponent::buttonClicked (juce::Button*)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Color";
    options.dialogBackgroundColour = juce::Colour (0xffd3d3d3);
    // The dialog owns the selector.
    options.content.setOwned (new EnhancedColourSelector (value));
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.componentToCentreAround = nullptr;

    // Drops closed dialogs first, so the list does not grow with each click.
    dialogs.removeIf ([] (const auto& d) { return d == nullptr; });
    dialogs.add (options.launchAsync());
}
