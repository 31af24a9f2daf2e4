#pragma once

#include "ui/lookandfeel/SettingsLookAndFeel.h"
#include "ui/settings/CustomColourSelector.h"

/** The content of the "Color" dialog: the swatch grid with "OK" and
    "Cancel". "OK" writes the chosen colour as lower-case ARGB hex text
    (alpha ff) into the value; nothing else writes. The value is the
    selector's own and refers to the row's source, so it never dangles. */
class EnhancedColourSelector : public juce::Component,
                               private juce::ChangeListener,
                               private juce::Button::Listener
{
public:
    explicit EnhancedColourSelector (const juce::Value& valueToEdit);
    ~EnhancedColourSelector() override;

    void resized() override;

    CustomColourSelector& getSelector() noexcept { return selector; }
    juce::TextButton& getOkButton() noexcept { return okButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void buttonClicked (juce::Button* button) override;
    void closeDialog();

    CustomColourSelector selector;
    juce::TextButton okButton { "OK" };
    juce::TextButton cancelButton { "Cancel" };
    juce::Value value;
    SettingsLookAndFeel lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE (EnhancedColourSelector)
};
