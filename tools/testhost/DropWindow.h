#pragma once

#include "tools/testhost/DropZone.h"

/** The "Drop zone" window, below the editor's where a DAW's tracks would
    be: prints "dropped: PATH" for each copy its DropZone made. */
class DropWindow : public juce::DocumentWindow
{
public:
    DropWindow (const juce::File& folder, juce::Point<int> position);

    DropZone& zone() noexcept { return *dropZone; }
    int drops() const noexcept { return numDrops; }

private:
    DropZone* dropZone = nullptr; // owned as the content
    int numDrops = 0;

    JUCE_DECLARE_NON_COPYABLE (DropWindow)
};
