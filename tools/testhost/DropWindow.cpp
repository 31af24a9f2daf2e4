#include "tools/testhost/DropWindow.h"

#include <iostream>

DropWindow::DropWindow (const juce::File& folder, juce::Point<int> position)
    : juce::DocumentWindow ("Drop zone", juce::Colours::black, 0, false)
{
    // As the editor's window: made at the default size first, the window
    // manager now and then kept that placement (at the top left, under the
    // editor's window once a press raised that), and a drag never reached it.
    setUsingNativeTitleBar (true);
    dropZone = new DropZone (folder, [this] (const juce::File& copy) {
        std::cout << "dropped: " << copy.getFullPathName() << std::endl;
        ++numDrops;
    });
    setContentOwned (dropZone, true);
    setTopLeftPosition (position);
    addToDesktop();
    setVisible (true);
}
