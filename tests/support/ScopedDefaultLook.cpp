#include "tests/support/ScopedDefaultLook.h"

namespace GuiTest
{
ScopedDefaultLook::ScopedDefaultLook (juce::LookAndFeel* look)
    : previous (&juce::LookAndFeel::getDefaultLookAndFeel())
{
    juce::LookAndFeel::setDefaultLookAndFeel (look);
    juce::Typeface::clearTypefaceCache();
}

ScopedDefaultLook::~ScopedDefaultLook()
{
    // A look gone meanwhile leaves the framework's own.
    juce::LookAndFeel::setDefaultLookAndFeel (previous.get());
    juce::Typeface::clearTypefaceCache();
}
} // namespace GuiTest
