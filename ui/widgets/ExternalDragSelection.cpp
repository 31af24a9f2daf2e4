#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/widgets/ExternalDragSelection.h"

void ExternalDragSelection::giveUp()
{
#if JUCE_LINUX || JUCE_BSD
    // The owner is told with a SelectionClear, on which the framework ends
    // its drag; no one else takes the selection.
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return;
    auto* x = juce::X11Symbols::getInstance();
    x->xSetSelectionOwner (display, windowSystem->getAtoms().XdndSelection, None, CurrentTime);
    x->xFlush (display);
#endif
}
