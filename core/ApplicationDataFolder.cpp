/*
 * Forms the path of the plug-in's folder without creating it.
 */
#include "core/ApplicationDataFolder.h"

#include "platform/PlatformFolders.h"

juce::File getApplicationDataFolder()
{
    return platform::getUserApplicationDataDirectory().getChildFile ("Quorvane");
}
