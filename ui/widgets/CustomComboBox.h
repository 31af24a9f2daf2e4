#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The combo box of every view: always buffered to an image, draws its
    text-when-nothing-selected itself and opens its list with fixed menu
    options (one column, items 20 pixels high, at least as wide as the box),
    whatever the look-and-feel's own pop-up options say. Message thread only. */
class CustomComboBox : public juce::ComboBox
{
public:
    explicit CustomComboBox (const juce::String& componentName = {});
    ~CustomComboBox() override;

    void paint (juce::Graphics& g) override;
    void showPopup() override;

private:
    juce::Label* findLabel() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomComboBox)
};
