#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A preferences row showing one track colour as a coloured button; a click
    opens the asynchronous "Color" dialog on the value. Dialogs this row
    opened close with it, so none outlives the preferences window. */
class ColourPropertyComponent : public juce::PropertyComponent,
                                private juce::Button::Listener,
                                private juce::Value::Listener
{
public:
    ColourPropertyComponent (const juce::String& label, const juce::Value& colourValue);
    ~ColourPropertyComponent() override;

    void refresh() override;

    juce::TextButton& getButton() noexcept { return button; }

private:
    void buttonClicked (juce::Button*) override;
    void valueChanged (juce::Value&) override { refresh(); }

    juce::TextButton button;
    juce::Value value;
    juce::Array<juce::Component::SafePointer<juce::DialogWindow>> dialogs;

    JUCE_DECLARE_NON_COPYABLE (ColourPropertyComponent)
};
