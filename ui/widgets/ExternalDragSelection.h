#pragma once

/** The operating system's side of a drag that the framework started. A file
    of its own: the X headers it needs define names (None, Status, True, ...)
    that no other code of ours may see. Message thread. */
namespace ExternalDragSelection
{
/** Gives up the drag-and-drop selection that the framework's window owns,
    so the framework ends a drag it still counts as running and reports that
    end; nothing where the system has no such selection. */
void giveUp();
} // namespace ExternalDragSelection
