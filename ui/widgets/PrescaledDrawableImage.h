#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A juce::DrawableImage that is shown through a transform (the main
    background: a 1984 x 1062 picture on 992 x 531) and draws a copy
    resampled once to the screen's pixels, so each repaint is a plain copy
    instead of a filtered resampling of the large picture. The copy is made
    again when the pixel scale or the image changes; it is made with the
    same filter, so the pixels are those of the resampled draw. */
class PrescaledDrawableImage : public juce::DrawableImage
{
public:
    PrescaledDrawableImage() = default;

    void paint (juce::Graphics& g) override;

private:
    juce::Image source;   // the image the copy was made from
    juce::Image prescaled;
    float prescaledScale = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (PrescaledDrawableImage)
};
