/*
 * Accepts any file drag, shows by its colour that one is over it, and on a drop copies each file,
 * counts it and calls back.
 */
#include "tools/testhost/DropZone.h"

#include <iostream>

DropZone::DropZone (const juce::File& folderForCopies, std::function<void (const juce::File&)> onDropped)
    : folder (folderForCopies), dropped (std::move (onDropped))
{
    setSize (240, 120);
}

bool DropZone::isInterestedInFileDrag (const juce::StringArray&)
{
    return true;
}

void DropZone::fileDragEnter (const juce::StringArray&, int, int)
{
    dragOver = true;
    repaint();
}

void DropZone::fileDragExit (const juce::StringArray&)
{
    dragOver = false;
    repaint();
}

void DropZone::filesDropped (const juce::StringArray& files, int, int)
{
    // A drop ends the drag as well, so the highlight is cleared here and not just in
    // fileDragExit().
    dragOver = false;
    repaint();
    folder.createDirectory();

    for (const auto& path : files)
    {
        const juce::File file (path);
        // Picks a name not yet taken, so dropping the same file twice leaves two copies.
        const auto copy = folder.getNonexistentChildFile (file.getFileNameWithoutExtension(), file.getFileExtension());
        if (! file.existsAsFile() || ! file.copyFileTo (copy))
        {
            std::cerr << "drop: cannot copy " << path << std::endl;
            // One file that cannot be copied does not keep the rest from being tried, and it is
            // not counted.
            continue;
        }
        ++numDropped;
        if (dropped != nullptr)
            dropped (copy);
    }
}

void DropZone::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (dragOver ? 0xff2e4e2e : 0xff202020));
    g.setColour (juce::Colours::lightgrey);
    g.drawRect (getLocalBounds());
    g.drawText ("Drop files here", getLocalBounds(), juce::Justification::centred, false);
}
