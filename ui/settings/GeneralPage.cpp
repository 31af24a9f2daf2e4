/*
 * Builds all rows in the constructor and hands them to one property panel. The rows for settings
 * and colours are each given a juce::Value, so an edit goes straight to its source with no apply
 * step.
 */
#include "ui/settings/GeneralPage.h"
#include "core/Settings.h"
#include "ui/settings/ColourPropertyComponent.h"
#include "ui/settings/HelpButtonPropertyComponent.h"

GeneralPage::GeneralPage (Settings& settings, const juce::Value& trackColour0, const juce::Value& trackColour1)
{
    addAndMakeVisible (panel);

    juce::Array<juce::PropertyComponent*> global;
    global.add (new HelpButtonPropertyComponent());
    global.add (new juce::BooleanPropertyComponent (settings.getHideTooltips(), "Hide Tooltips", "Hide"));
    global.add (new juce::BooleanPropertyComponent (settings.getHideKeyboard(), "Hide Keyboard", "Hide"));
    // The second list pairs with the first by position: choosing "Key Shifters" writes 0, "Chord
    // Groups" 1.
    global.add (new juce::ChoicePropertyComponent (settings.getBlackKeysFunction(), "CG Black Keys Function",
                                                   { "Key Shifters", "Chord Groups" }, { 0, 1 }));
    global.add (new juce::ChoicePropertyComponent (settings.getKeyShifterFormat(), "CG Black Keys Format",
                                                   { "Standard", "Toggle" }, { 0, 1 }));
    // The panel takes ownership of the rows, so the raw pointers in the array need no delete here.
    panel.addSection ("Global", global);

    juce::Array<juce::PropertyComponent*> colours;
    colours.add (new ColourPropertyComponent ("Chord Generator", trackColour0));
    colours.add (new ColourPropertyComponent ("Smart Scale/Multi Arp", trackColour1));
    panel.addSection ("Colors", colours);
}

void GeneralPage::resized()
{
    panel.setBounds (getLocalBounds());
}
