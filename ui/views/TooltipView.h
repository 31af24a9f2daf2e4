#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

/** The strip above the note keyboard where the tip of the control under the
    mouse appears: it owns a tooltip window parented to itself, so tips stay
    inside the editor instead of floating over the host. Message thread. */
class TooltipView : public juce::Component
{
public:
    TooltipView();
    ~TooltipView() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::TooltipWindow& getTooltipWindow() noexcept { return *tooltipWindow; }

private:
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TooltipView)
};
