#pragma once

#include <juce_core/juce_core.h>

/** The one place that knows where the OS keeps a user's folders.

    The plug-in was designed around the Windows shell: the application-data
    folder (CSIDL_APPDATA), the documents folder (CSIDL_PERSONAL) and the temp
    path. On Linux these are, in order: $XDG_CONFIG_HOME (else ~/.config), the
    XDG documents folder (else ~/Documents), and $TMPDIR (else /tmp). Every other
    part of the code asks here, so tests can redirect all of them through HOME,
    the XDG variables and TMPDIR. */
namespace platform
{
/** The user's application-data folder itself (not yet our sub-folder). */
juce::File getUserApplicationDataDirectory();

/** The user's documents folder (the presets live below it). */
juce::File getUserDocumentsDirectory();

/** The folder for temporary files (exported MIDI). */
juce::File getTempDirectory();

/** File name of the scanning program, which the plug-in looks for in its
    application-data folder. Kept as the product has always named it. */
inline constexpr const char* scannerExecutableName = "Torvisk32.exe";
} // namespace platform
