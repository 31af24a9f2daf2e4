#pragma once

#include <cstdint>

/** The operating system's side of a drag that the framework started. A file
    of its own: the X headers it needs define names (None, Status, True, ...)
    that no other code of ours may see. Message thread. */
namespace ExternalDragSelection
{
/** Gives up the drag-and-drop selection that the framework's window owns,
    so the framework ends a drag it still counts as running and reports that
    end; nothing where the system has no such selection. */
void giveUp();

/** The window that would take a drop where the pointer is now, as the
    framework's drag looks for it: the outermost one that says it takes
    drops. 0 when there is none, or no such system. */
std::uint64_t windowTakingDropsUnderPointer();

/** The same at (screenX, screenY) on the screen, in the system's pixels,
    wherever the pointer is now. */
std::uint64_t windowTakingDropsAt (int screenX, int screenY);

/** Tells `target` that the drag from `source` (the framework's window that
    started it) left it, so it drops whatever it still holds of that drag,
    a drop among them. */
void leave (std::uint64_t target, std::uint64_t source);
} // namespace ExternalDragSelection
