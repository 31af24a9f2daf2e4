#include "ui/views/Logo.h"
#include "ui/lookandfeel/EmbeddedResources.h"

Logo::Logo()
{
    const auto svg = EmbeddedResources::logoSvg();
    if (svg.size > 0)
        drawable = juce::Drawable::createFromImageData (svg.data, (size_t) svg.size);
    if (drawable != nullptr)
    {
        // The press belongs to the logo itself, whatever part of the art is hit.
        drawable->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*drawable);
    }

    setTooltip ("Open Preferences");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

Logo::~Logo() = default;

void Logo::resized()
{
    if (drawable != nullptr && getWidth() > 0 && getHeight() > 0)
        drawable->setTransformToFit (getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}
