#pragma once

#include <juce_core/juce_core.h>

/** Files this process hands to other programs (the exported MIDI file) from
    a folder only its user can enter. The shared temporary folder on Linux is
    usually /tmp, where another user could plant a link under a fixed name
    between our delete and our open; inside a folder of our own, with
    owner-only permissions, nobody else can. */
namespace platform
{
/** "<prefix>-<user id>" inside getTempDirectory(), created with owner-only
    permissions when missing. Refused when that name is a link, not a folder,
    or belongs to another user; a folder of ours with wider permissions is
    narrowed to owner-only. */
juce::Result getPrivateTempDirectory (const juce::String& prefix, juce::File& folder);

/** Creates `file` empty, owner-only, failing when anything of that name
    exists already (a link included: the link is not followed). */
juce::Result createNewPrivateFile (const juce::File& file);
} // namespace platform
