#include "tools/testhost/DropWindow.h"

#include <iostream>

DropWindow::DropWindow (const juce::File& folder, juce::Point<int> position)
    : juce::DocumentWindow ("Drop zone", juce::Colours::black, 0)
{
    setUsingNativeTitleBar (true);
    dropZone = new DropZone (folder, [this] (const juce::File& copy) {
        std::cout << "dropped: " << copy.getFullPathName() << std::endl;
        ++numDrops;
    });
    setContentOwned (dropZone, true);
    setTopLeftPosition (position);
    setVisible (true);
}
