/*
 * Draws a picture stretched to a fixed area from a copy already resampled to physical pixels, so
 * repaints skip the costly scaling. updateCopy rebuilds the copy when the picture, scale or size
 * changes, and both paint routes call it before reading the copy. A component lying over the
 * picture can call paintUnder to draw its own backdrop, which becomes a flat fill where the copy
 * has a single opaque colour. Cases the copy can't serve go to DrawableImage's own painting.
 */
#include "ui/widgets/PrescaledDrawableImage.h"

namespace
{
// One translucent pixel is enough to rule out the RGB format, which has no alpha to store it in.
// The scan runs when the copy is rebuilt, not on each paint.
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

void PrescaledDrawableImage::setStretchedBounds (juce::Rectangle<int> area)
{
    stretchedBounds = area;
    setPaintingIsUnclipped (false); // clipped, its parent leaves out the opaque children over it
    // A transform left on the drawable would apply on top of the bounds and move the picture out
    // of `area`.
    setTransform ({});
    setBounds (area);
}

// A drawable takes its picture's bounds when it joins a parent; the
// stretched area stays.
void PrescaledDrawableImage::parentHierarchyChanged()
{
    DrawableImage::parentHierarchyChanged();
    if (! stretchedBounds.isEmpty())
        setStretchedBounds (stretchedBounds);
}

void PrescaledDrawableImage::paintUnder (juce::Graphics& g, const juce::Component& over)
{
    if (! isVisible())
        return;

    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (getOpacity() >= 1.0f && getOverlayColour().isTransparent() && ! stretchedBounds.isEmpty()
        && getImage().isValid() && scale > 0.0f)
    {
        updateCopy (scale);
        if (const auto& colour = colourUnder (over))
        {
            g.setColour (*colour);
            g.fillAll();
            return;
        }
    }

    juce::Graphics::ScopedSaveState saved (g);
    // Shifts the origin so the part of the picture beneath `over` lands at its top left: if that
    // corner lies at (30, 12) in the picture, the origin moves by (-30, -12).
    g.setOrigin (getLocalPoint (&over, juce::Point<int>()) * -1);
    paint (g);
}

// Returns the one opaque colour beneath `over`, or an empty optional if there is none. The
// reference points into the cache, so use it before the next call or copy update.
const std::optional<juce::Colour>& PrescaledDrawableImage::colourUnder (const juce::Component& over)
{
    const auto area = getLocalArea (&over, over.getLocalBounds()).toFloat();
    // For a 100 x 50 component with a 150 x 75 copy, an area of 20 x 20 at (10, 10) becomes 30 x
    // 30 at (15, 15), then 32 x 32 at (14, 14) with the one-pixel margin.
    const auto pixels = area.transformedBy (juce::AffineTransform::scale ((float) prescaled.getWidth() / (float) getWidth(),
                                                                        (float) prescaled.getHeight() / (float) getHeight()))
                            .getSmallestIntegerContainer().expanded (1);

    for (const auto& u : unders)
        if (u.over == &over && u.pixels == pixels)
            return u.colour;

    std::optional<juce::Colour> colour;
    // An area flush with the picture's edge sticks out by its margin, so it gets no colour and is
    // painted in the ordinary way.
    if (prescaled.getBounds().contains (pixels))
    {
        const juce::Image::BitmapData data (prescaled, pixels.getX(), pixels.getY(), pixels.getWidth(), pixels.getHeight(),
                                            juce::Image::BitmapData::readOnly);
        const auto first = data.getPixelColour (0, 0);
        bool uniform = first.isOpaque();
        for (int y = 0; uniform && y < data.height; ++y)
            for (int x = 0; uniform && x < data.width; ++x)
                uniform = data.getPixelColour (x, y) == first;
        if (uniform)
            colour = first;
    }

    // Drops the oldest entry so that the cache stays at eight, since a component that moves or
    // resizes adds a new entry for each pixel area.
    if (unders.size() >= 8)
        unders.erase (unders.begin());
    unders.push_back ({ &over, pixels, colour });
    return unders.back().colour;
}

void PrescaledDrawableImage::updateCopy (float scale)
{
    const auto& picture = getImage();
    const juce::Point<int> size (juce::jmax (1, juce::roundToInt ((float) getWidth() * scale)),
                                 juce::jmax (1, juce::roundToInt ((float) getHeight() * scale)));
    if (picture == source && scale == prescaledScale && size == prescaledSize)
        return;

    source = picture;
    prescaledScale = scale;
    prescaledSize = size;
    // The cached colours were sampled from the old copy and would be wrong for the new one, even
    // at the same pixel area.
    unders.clear();
    prescaled = juce::Image (juce::Image::ARGB, size.x, size.y, true);
    {
        juce::Graphics copy (prescaled);
        copy.drawImageTransformed (picture, juce::AffineTransform::scale ((float) size.x / (float) picture.getWidth(),
                                                                        (float) size.y / (float) picture.getHeight()));
    }

    // Without alpha the copy is a plain store per pixel, not a blend.
    if (hasOnlyOpaquePixels (prescaled))
        prescaled = prescaled.convertedToFormat (juce::Image::RGB);
}

void PrescaledDrawableImage::paint (juce::Graphics& g)
{
    const auto& picture = getImage();
    const auto alpha = getOpacity();
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (stretchedBounds.isEmpty() || ! picture.isValid() || alpha <= 0.0f || ! getOverlayColour().isTransparent()
        || scale <= 0.0f)
    {
        DrawableImage::paint (g);
        return;
    }

    updateCopy (scale);

    // Only the pixels the clip holds: the renderer clips the whole image
    // drawn, row by row, so a small repaint would pay for the full picture.
    const auto toPixels = juce::AffineTransform::scale ((float) prescaled.getWidth() / (float) getWidth(),
                                                        (float) prescaled.getHeight() / (float) getHeight());
    // The extra pixel on each side gives interpolation its neighbours at the clip's edge; the
    // intersection then keeps the area inside the copy.
    const auto area = g.getClipBounds().toFloat().transformedBy (toPixels).getSmallestIntegerContainer().expanded (1)
                          .getIntersection (prescaled.getBounds());
    if (area.isEmpty())
        return;

    g.setOpacity (alpha);
    // The clipped image shares the copy's pixels. It is moved back to its place in the copy, then
    // scaled down to component units: with a copy of 150 pixels for a width of 100, the factor 2/3
    // cancels a display scale of 1.5.
    g.drawImageTransformed (prescaled.getClippedImage (area),
                            juce::AffineTransform::translation ((float) area.getX(), (float) area.getY())
                                .followedBy (toPixels.inverted()));
}
