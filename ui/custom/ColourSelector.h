#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

namespace custom
{
/** Our cut-down colour selector: only a preview at the top and a grid of
    swatches below it. Colours are always opaque (an alpha of ff is forced on
    every colour set into it); a swatch click takes its colour at once, with
    no menu, and a swatch is never overwritten. Message thread. */
class ColourSelector : public juce::Component,
                       public juce::ChangeBroadcaster
{
public:
    /** The arguments are accepted for the framework's signature and ignored:
        the sections are fixed and the edge gap is always 4. */
    explicit ColourSelector (int sectionsToShow = 0, int edgeGap = 4, int gapAroundColourSpaceComponent = 7);
    ~ColourSelector() override;

    juce::Colour getCurrentColour() const noexcept { return colour; }
    void setCurrentColour (juce::Colour newColour, juce::NotificationType notification = juce::sendNotification);

    virtual int getNumSwatches() const { return 0; }
    virtual juce::Colour getSwatchColour (int index) const;
    virtual void setSwatchColour (int index, const juce::Colour& newColour);

    juce::Rectangle<int> getPreviewArea() const noexcept { return previewArea; }
    juce::Component* getSwatch (int index) const;

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr int edgeGap = 4;

    class SwatchComponent;

private:
    juce::Colour colour { 0xffffffff };
    float h = 0.0f, s = 0.0f, v = 1.0f;
    juce::OwnedArray<SwatchComponent> swatches;
    juce::Rectangle<int> previewArea;

    JUCE_DECLARE_NON_COPYABLE (ColourSelector)
};
} // namespace custom
