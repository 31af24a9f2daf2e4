#include "tools/testhost/EditorWindow.h"

EditorWindow::EditorWindow (juce::AudioProcessorEditor* editor)
    : juce::DocumentWindow ("QuorvaneTestHost", juce::Colours::black, juce::DocumentWindow::closeButton, false)
{
    // The native window is made only once size and position are final:
    // made at the default size first, the window manager now and then
    // kept that size and placement (128 x 128 at the top left).
    setUsingNativeTitleBar (true);
    setContentOwned (editor, true);
    setTopLeftPosition (40, 40);
    addToDesktop();
    setVisible (true);
}

void EditorWindow::closeButtonPressed()
{
    setVisible (false);
}
