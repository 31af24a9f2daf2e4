#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

class PresetsManager;

/** The thread that fills a `PresetsManager`'s preset tree once, from the
    program files below the presets folder.

    Owned by its manager and constructed by it, which starts the thread at
    once; the tree and the manager outlive it. Folder nodes are filled while
    still detached and attached under the manager's mutex, so the scan only
    ever appends at the end of what is already there and the numbers of
    presets already listed never change.

    Destruction asks the thread to stop and joins it; it is never killed, so
    it can't leave the mutex held or the tree half-changed. The scan checks
    the request before each entry, so the wait is one file or folder listing
    at most. */
class PresetScanner : private juce::Thread
{
public:
    PresetScanner (const juce::File& presetsRoot, juce::ValueTree& tree, PresetsManager& owner);
    ~PresetScanner() override;

    /** The sub-folders created below the presets folder, in order. */
    static const juce::StringArray& getDefaultFolderNames();

    /** True once the scan has finished or been stopped. */
    bool hasFinished() const;

    /** Asks the scan to stop and waits until the thread has ended. */
    void stop();

private:
    void run() override;
    void scanFolder (const juce::File& folder, juce::ValueTree parent);

    const juce::File presetsRoot;
    juce::ValueTree& tree;
    PresetsManager& owner;

    JUCE_DECLARE_NON_COPYABLE (PresetScanner)
};
