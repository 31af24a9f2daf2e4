#pragma once

#include "core/PresetScanner.h"
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

/** The presets of one plug-in instance: the in-memory preset tree with the
    built-in "default" program and every program file found below the presets
    folder ("Quorvane"/"Presets" in the user's documents folder), saving into
    its "User" folder, and lookup by preset number.

    Owned by the processor, constructed and destroyed on the message thread;
    construction starts the `PresetScanner` thread, destruction joins it.

    The tree:
        "presetTreeRoot"
          "type_preset"  "presetName" "default", "presetXml" (the built-in program)
          "type_folder"  "folderName"   -> folder and preset nodes, as on disk
          "type_preset"  "presetName", "presetAbsolutePath"
    A preset's number is its place in a depth-first walk in child order, in
    which folders take no number; "default" is 0.

    Threads: the scanner appends while the message thread reads. Every walk
    and every append holds `mutex` (recursive); callers that walk the tree
    themselves (counting, the preset menu) take it around the walk. A preset
    node's properties never change once it is attached, so they may be read
    without the lock. Everything else runs on the message thread. */
class PresetsManager
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** A saved preset has been added (message thread). */
        virtual void presetListChanged (PresetsManager&) = 0;
    };

    PresetsManager();
    ~PresetsManager();

    /** "Quorvane"/"Presets" below the documents folder, created when missing. */
    static juce::File getPresetsFolder();

    /** The root's "User" folder node; invalid until the scan has attached it. */
    juce::ValueTree getUserFolderTree() const;

    /** The preset node with this number, or an invalid tree. */
    juce::ValueTree findPreset (int index) const;

    /** Its "presetName", empty when there is no such preset. */
    juce::String getPresetName (int index) const;

    /** The program of preset `index`, parsed afresh (a file is read again on
        every call). Null when there is no such preset, its file is gone or
        unreadable, or its root is not "program"; the reason goes to the log
        and, when asked for, to `error`. */
    std::unique_ptr<juce::XmlElement> getPresetXml (int index, juce::String* error = nullptr) const;

    /** What `savePreset` did: the name the preset was stored under (the
        user's text made a legal file name) and its file, or why it failed. */
    struct SaveResult
    {
        juce::Result result = juce::Result::ok();
        juce::String presetName;
        juce::File file;

        bool wasOk() const noexcept { return result.wasOk(); }
    };

    /** Writes `program` as "User"/<name>.xml and lists it, telling the
        listeners. A name with a path separator or ".." is refused; other
        characters a file name can't hold are dropped. The file is written to
        a hidden sibling and renamed into place, so a crash never leaves half
        a preset. Saving over an existing preset replaces its file and keeps
        its single tree entry. Failures are logged. */
    SaveResult savePreset (const juce::String& name, const juce::XmlElement& program);

    /** The name a preset saved as `name` gets, empty when it is refused. */
    static juce::String makeLegalPresetName (const juce::String& name);

    /** Adds the number of preset nodes below `tree` to `counter`. The caller
        holds `mutex`. */
    static void countPresets (const juce::ValueTree& tree, int& counter);

    /** Appends the presets of `tree` as items (id = firstId + running counter)
        and its folders as sub-menus; folders without presets are left out.
        The caller holds `mutex`. */
    static void addPresetsToMenu (const juce::ValueTree& tree, juce::PopupMenu& menu, int firstId, int& counter);

    /** Append one preset node under the manager's mutex. A file node is named
        after the file; an empty path or a folder adds nothing. */
    static void addPresetFile (juce::ValueTree parent, PresetsManager& manager, const juce::File& file);
    static void addPresetXml (juce::ValueTree parent, PresetsManager& manager,
                              const juce::String& name, const juce::XmlElement& program);

    /** A detached "type_folder" node (the scanner fills it, then attaches it). */
    static juce::ValueTree createFolderNode (const juce::String& folderName);

    /** A program file's preset name: its file name up to the last dot. */
    static juce::String getPresetNameForPath (const juce::String& path);

    /** Parses a program file; null (with the reason in `error`) when it
        can't be read, doesn't parse or its root is not "program". */
    static std::unique_ptr<juce::XmlElement> readProgramFile (const juce::File& file, juce::String& error);

    /** The scanner, holding `mutex`, once it attached a folder node it
        filled: "User" takes the presets saved before it was in the tree,
        which the scan's listing of it may have missed. */
    void folderAttached (juce::ValueTree folder);

    /** True once the scan has finished (or was stopped). */
    bool isScanFinished() const { return scanner.hasFinished(); }

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    juce::CriticalSection mutex; // recursive
    juce::ValueTree presetTree;

private:
    juce::ValueTree createTree(); // the root with "default", before the scan starts

    juce::Array<juce::File> savedBeforeUserListed; // under `mutex`
    PresetScanner scanner;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (PresetsManager)
};

/** The built-in "default" program, parsed afresh from the embedded text. */
std::unique_ptr<juce::XmlElement> createDefaultProgramXml();
