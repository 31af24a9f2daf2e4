/*
 * Reads the X screen in two ways: save runs an external program to write a file, while
 * shareChanged compares live pixels with an earlier image in memory. Both depend on HostDisplay or
 * the X root window rather than on the framework's own window positions.
 */
#include "tools/testhost/ScreenCapture.h"
#include "tools/testhost/ExternalTool.h"
#include "tools/testhost/HostDisplay.h"

#include <iostream>

// Adds the component's offset inside its top-level window to that window's position from
// HostDisplay, so the component must already sit in a window that has a native handle.
juce::Point<int> ScreenCapture::originOf (juce::Component& component)
{
    auto* window = component.getTopLevelComponent();
    return HostDisplay::screenBounds (window->getWindowHandle()).getPosition()
           + window->getLocalPoint (&component, juce::Point<int>());
}

bool ScreenCapture::save (const juce::File& file, juce::Component& editor, juce::String& error)
{
    if (! ExternalTool::run ({ "import", "-window", "root", file.getFullPathName() }, error))
        return false;
    if (! file.existsAsFile())
    {
        error = "screen capture wrote no " + file.getFullPathName();
        return false;
    }
    const auto origin = originOf (editor);
    std::cout << "capture: " << file.getFullPathName() << " with the editor at " << origin.x << " " << origin.y
              << std::endl;
    return true;
}

int ScreenCapture::distance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs ((int) a.getRed() - (int) b.getRed()), std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()));
}

float ScreenCapture::shareChanged (const juce::Image& before, juce::Rectangle<int> area)
{
    // Clipping to the capture keeps each lookup in `before` inside the image.
    area = area.getIntersection (before.getBounds());
    const auto now = HostDisplay::screenPixels (area);
    // A size mismatch means the pixels can't be paired one to one, so it counts as no change; the
    // empty check also prevents a division by zero below.
    if (area.isEmpty() || now.getWidth() != area.getWidth() || now.getHeight() != area.getHeight())
        return 0.0f;
    // `now` starts at the area's corner but `before` at the screen's, hence the added offset. A
    // distance of exactly 12 still counts as unchanged.
    int changed = 0;
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            changed += distance (now.getPixelAt (x, y), before.getPixelAt (area.getX() + x, area.getY() + y)) > 12 ? 1 : 0;
    return (float) changed / (float) (area.getWidth() * area.getHeight());
}
