// Talks to the X server, on Linux and BSD, about a drag and drop that JUCE runs: giving up the
// drag's selection, finding the window that accepts drops at a point, and telling a window that
// the drag has left. The calls use JUCE's own display connection; without one, or on other
// systems, they do nothing or return 0. The macro must come before the JUCE header, which
// otherwise leaves out its X11 declarations.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/widgets/ExternalDragSelection.h"

#if JUCE_LINUX || JUCE_BSD
namespace
{
::Display* frameworkDisplay()
{
    // Asking must not create the window system as a side effect, so null is a normal answer here.
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
}

// A window announces drop support by carrying the XdndAware property; its presence counts here,
// not the value stored in it. The list is null for a window without properties, and otherwise has
// to be freed by the caller.
bool takesDrops (::Display* display, ::Window window)
{
    auto* x = juce::X11Symbols::getInstance();
    const auto aware = juce::XWindowSystem::getInstance()->getAtoms().XdndAware;
    int count = 0;
    auto* properties = x->xListProperties (display, window, &count);
    const auto found = properties != nullptr && std::find (properties, properties + count, aware) != properties + count;
    if (properties != nullptr)
        x->xFree (properties);
    return found;
}
} // namespace
#endif

void ExternalDragSelection::giveUp()
{
#if JUCE_LINUX || JUCE_BSD
    // The owner is told with a SelectionClear, on which the framework ends
    // its drag; no one else takes the selection.
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return;
    auto* x = juce::X11Symbols::getInstance();
    x->xSetSelectionOwner (display, juce::XWindowSystem::getInstance()->getAtoms().XdndSelection, None, CurrentTime);
    x->xFlush (display);
#endif
}

std::uint64_t ExternalDragSelection::windowTakingDropsAt ([[maybe_unused]] int screenX, [[maybe_unused]] int screenY)
{
#if JUCE_LINUX || JUCE_BSD
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return 0;
    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto root = x->xRootWindow (display, x->xDefaultScreen (display));
    auto window = root;
    // Walks down from the root: each translation yields the child of `window` that holds the
    // point, so an outer window with the property wins over those nested in it. Where no child
    // holds the point, `child` is None, the loop ends and the result is 0.
    while (window != None && ! takesDrops (display, window))
    {
        ::Window child = None;
        int windowX = 0, windowY = 0;
        if (! x->xTranslateCoordinates (display, root, window, screenX, screenY, &windowX, &windowY, &child))
            return 0;
        window = child;
    }
    return (std::uint64_t) window;
#else
    return 0;
#endif
}

std::uint64_t ExternalDragSelection::windowTakingDropsUnderPointer()
{
#if JUCE_LINUX || JUCE_BSD
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return 0;
    auto* x = juce::X11Symbols::getInstance();
    int rootX = 0, rootY = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        ::Window root = None, child = None;
        int windowX = 0, windowY = 0;
        unsigned int buttons = 0;
        if (! x->xQueryPointer (display, x->xRootWindow (display, x->xDefaultScreen (display)),
                                &root, &child, &rootX, &rootY, &windowX, &windowY, &buttons))
            return 0;
    }
    return windowTakingDropsAt (rootX, rootY);
#else
    return 0;
#endif
}

void ExternalDragSelection::leave ([[maybe_unused]] std::uint64_t target, [[maybe_unused]] std::uint64_t source)
{
#if JUCE_LINUX || JUCE_BSD
    auto* display = frameworkDisplay();
    if (display == nullptr || target == 0)
        return;
    auto* x = juce::X11Symbols::getInstance();
    XClientMessageEvent message {};
    message.type = ClientMessage;
    message.display = display;
    message.window = (::Window) target;
    message.message_type = juce::XWindowSystem::getInstance()->getAtoms().XdndLeave;
    message.format = 32;
    message.data.l[0] = (long) source;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    // With an empty event mask the X server delivers the message to the client that created the
    // target window.
    x->xSendEvent (display, (::Window) target, False, 0, (XEvent*) &message);
    x->xFlush (display);
#endif
}
