/*
 * Loads one plug-in file in the calling process, filters what it describes and appends the
 * instruments to the scan's result.
 */
#include "core/PluginScanner.h"

bool PluginScanner::findPluginTypesFor (juce::AudioPluginFormat& format,
                                        juce::OwnedArray<juce::PluginDescription>& result,
                                        const juce::String& fileOrIdentifier)
{
    // A stopped scan leaves the file unread, not failed.
    if (shouldExit())
        return true;

    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, fileOrIdentifier);
    keepOnlyInstruments (found);

    result.addArray (found);
    // result now owns these pointers, so found lets go of them without deleting.
    found.clearQuick (false);
    return true;
}

void PluginScanner::keepOnlyInstruments (juce::OwnedArray<juce::PluginDescription>& descriptions)
{
    // Runs backwards because a removal moves the later entries down.
    for (int i = descriptions.size(); --i >= 0;)
        if (! descriptions.getUnchecked (i)->isInstrument)
            descriptions.remove (i);
}
