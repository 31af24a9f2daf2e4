#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

/** The product logo at the left of the header; a press on it opens the
    preferences (the header listens to its mouse). Message thread. */
class Logo : public juce::Component,
             public juce::SettableTooltipClient
{
public:
    Logo();
    ~Logo() override;

    void resized() override;

private:
    std::unique_ptr<juce::Drawable> drawable;

    JUCE_DECLARE_NON_COPYABLE (Logo)
};
