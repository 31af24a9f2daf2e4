#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

/** A place in the test host's window to drop files on, as a DAW's track
    takes a dragged MIDI file: each dropped file is copied (never moved) into
    a folder of the host's, and the copy is reported. Message thread. */
class DropZone : public juce::Component,
                 public juce::FileDragAndDropTarget
{
public:
    DropZone (const juce::File& folderForCopies, std::function<void (const juce::File& copy)> onDropped);

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void paint (juce::Graphics&) override;

    int getNumDropped() const noexcept { return numDropped; }
    bool isDragOver() const noexcept { return dragOver; }

private:
    juce::File folder;
    std::function<void (const juce::File&)> dropped;
    bool dragOver = false;
    int numDropped = 0;

    JUCE_DECLARE_NON_COPYABLE (DropZone)
};
