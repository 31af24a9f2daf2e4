/*
 * Creates the default preset folders, then walks the presets folder on a low-priority thread and
 * adds what it finds to the manager's tree. A folder node is filled by recursion before it is
 * attached, and the manager is told of the attachment so that it can add files saved in the
 * meantime.
 */
#include "core/PresetScanner.h"

#include "core/LogFile.h"
#include "core/PresetsManager.h"
#include <algorithm>

namespace
{
// Only the point at which stop() logs a warning; it goes on waiting afterwards.
constexpr int stopWarningMs = 5000;
} // namespace

PresetScanner::PresetScanner (const juce::File& root, juce::ValueTree& presetTree, PresetsManager& manager)
    : juce::Thread ("Quorvane Preset Scanning"),
      presetsRoot (root),
      tree (presetTree),
      owner (manager)
{
    for (const auto& name : getDefaultFolderNames())
        presetsRoot.getChildFile (name).createDirectory(); // a failure only means an empty scan

    // Below normal: creating an instance never waits for the disk.
    startThread (juce::Thread::Priority::low);
}

PresetScanner::~PresetScanner()
{
    stop();
}

const juce::StringArray& PresetScanner::getDefaultFolderNames()
{
    static const juce::StringArray names { "Bold", "Chill", "Dark", "Deep", "Happy", "Smooth", "User", "Warm" };
    return names;
}

bool PresetScanner::hasFinished() const
{
    return ! isThreadRunning();
}

void PresetScanner::stop()
{
    // The caller must not hold the manager's mutex: the scan may need it for its next append, and
    // the join would then never return.
    signalThreadShouldExit();

    if (waitForThreadToExit (stopWarningMs))
        return;

    // A folder listing that hangs (a network drive) holds us here, but ending
    // the thread by force could leave the tree's mutex held for good.
    LogFile::getInstance()->logMessage ("Preset scan still busy after "
                                        + juce::String (stopWarningMs) + " ms; waiting for it to stop");
    waitForThreadToExit (-1);
}

void PresetScanner::run()
{
    scanFolder (presetsRoot, tree);
}

void PresetScanner::scanFolder (const juce::File& folder, juce::ValueTree parent)
{
    if (threadShouldExit())
        return;

    auto entries = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*");
    // Preset numbers follow this order. After the default at 0, Alpha.xml gets 1, two presets in a
    // folder Bold get 2 and 3, and cool.xml gets 4.
    std::sort (entries.begin(), entries.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });

    for (const auto& entry : entries)
    {
        if (threadShouldExit())
            return;

        if (entry.isDirectory())
        {
            auto folderNode = PresetsManager::createFolderNode (entry.getFileName());
            scanFolder (entry, folderNode);

            // Held over both calls, so no other thread finds the folder attached without its
            // pending saves.
            const juce::ScopedLock lock (owner.mutex);
            parent.appendChild (folderNode, nullptr);
            owner.folderAttached (folderNode);
        }
        else if (entry.hasFileExtension (".xml"))
        {
            PresetsManager::addPresetFile (parent, owner, entry);
        }
    }
}
