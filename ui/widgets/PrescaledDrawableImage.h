#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <optional>
#include <vector>

/** A juce::DrawableImage shown stretched over its bounds (the main
    background: a 1984 x 1062 picture on 992 x 531), drawing a copy resampled
    once to the screen's pixels, so each repaint is a plain copy instead of a
    filtered resampling of the large picture. The copy is made again when the
    pixel scale, the size or the image changes; it is made with the same
    filter, so the pixels are those of the resampled draw.

    It is placed by setStretchedBounds, not by a component transform: a
    transformed child turns its parent's clip into an edge table for every
    repaint and keeps the parent from leaving out the opaque children that
    cover it. */
class PrescaledDrawableImage : public juce::DrawableImage
{
public:
    PrescaledDrawableImage() = default;

    /** Shows the whole picture stretched over this area of the parent. */
    void setStretchedBounds (juce::Rectangle<int> area);

    /** Paints what this image shows under a component drawn over it (in
        that component's coordinates), for an opaque component that shows
        the picture where it draws nothing of its own. Where the picture is
        one colour all under that component, a fill of the clip (which lies
        within that component). */
    void paintUnder (juce::Graphics& g, const juce::Component& over);

    void paint (juce::Graphics& g) override;
    void parentHierarchyChanged() override;

private:
    struct Under
    {
        const juce::Component* over;
        juce::Rectangle<int> pixels; // of the copy
        std::optional<juce::Colour> colour;
    };

    void updateCopy (float scale);
    const std::optional<juce::Colour>& colourUnder (const juce::Component& over);

    juce::Rectangle<int> stretchedBounds;
    std::vector<Under> unders; // of the current copy
    juce::Image source; // the image the copy was made from
    juce::Image prescaled;
    float prescaledScale = 0.0f;
    juce::Point<int> prescaledSize;

    JUCE_DECLARE_NON_COPYABLE (PrescaledDrawableImage)
};
