#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace GuiTest
{
/** Makes `look` the desktop's default look-and-feel (nullptr: the
    framework's own) for the object's life, then puts back the one before.
    Each time the framework's typeface cache is emptied too: it keeps the
    typefaces that the look of the time resolved by name, so text measured
    under another look would keep that look's typeface. Message thread. */
class ScopedDefaultLook
{
public:
    explicit ScopedDefaultLook (juce::LookAndFeel* look);
    ~ScopedDefaultLook();

private:
    juce::WeakReference<juce::LookAndFeel> previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedDefaultLook)
};
} // namespace GuiTest
