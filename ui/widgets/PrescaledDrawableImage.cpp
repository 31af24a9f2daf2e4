#include "ui/widgets/PrescaledDrawableImage.h"

namespace
{
bool hasOnlyOpaquePixels (const juce::Image& image)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (pixels.getPixelColour (x, y).getAlpha() != 0xff)
                return false;
    return true;
}
} // namespace

void PrescaledDrawableImage::paint (juce::Graphics& g)
{
    const auto& picture = getImage();
    const auto alpha = getOpacity();
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (! picture.isValid() || alpha <= 0.0f || ! getOverlayColour().isTransparent() || scale <= 0.0f)
    {
        DrawableImage::paint (g);
        return;
    }

    if (picture != source || scale != prescaledScale)
    {
        source = picture;
        prescaledScale = scale;
        const auto w = juce::jmax (1, juce::roundToInt ((float) picture.getWidth() * scale));
        const auto h = juce::jmax (1, juce::roundToInt ((float) picture.getHeight() * scale));
        prescaled = juce::Image (juce::Image::ARGB, w, h, true);
        {
            juce::Graphics copy (prescaled);
            copy.drawImageTransformed (picture, juce::AffineTransform::scale ((float) w / (float) picture.getWidth(),
                                                                            (float) h / (float) picture.getHeight()));
        }

        // Without alpha the copy is a plain store per pixel, not a blend.
        if (hasOnlyOpaquePixels (prescaled))
            prescaled = prescaled.convertedToFormat (juce::Image::RGB);
    }

    g.setOpacity (alpha);
    g.drawImageTransformed (prescaled, juce::AffineTransform::scale ((float) picture.getWidth() / (float) prescaled.getWidth(),
                                                                     (float) picture.getHeight() / (float) prescaled.getHeight()));
}
