#include "ui/views/PluginWindow.h"

PluginWindow::PluginWindow (juce::AudioProcessorEditor* editor, AudioPluginWrapper::Ptr instrument)
    : juce::DocumentWindow ("Instrument", juce::Colour (0xff000000), juce::DocumentWindow::closeButton, true),
      wrapper (std::move (instrument))
{
    setContentOwned (editor, true);

    setVisible (false);
    setResizable (false, false);
    setAlwaysOnTop (true);
    setUsingNativeTitleBar (true);

    const auto windowPos = editor != nullptr ? editor->getProperties()["windowPos"].toString() : juce::String();
    if (windowPos.isNotEmpty())
    {
        // Numbers split at commas, semicolons or blanks, a missing one is 0;
        // the stored size is ignored, the editor's own size wins.
        setTopLeftPosition (juce::Rectangle<int>::fromString (windowPos).getPosition());
    }
    else
    {
        centreWithSize (getWidth(), getHeight());
    }
}

PluginWindow::~PluginWindow()
{
    storeBounds();
    clearContentComponent(); // the editor goes while its instrument is still held
}

void PluginWindow::storeBounds()
{
    if (wrapper != nullptr)
        wrapper->windowPos = getBounds().toString();
}

void PluginWindow::userTriedToCloseWindow()
{
    setVisible (false);
}

void PluginWindow::closeButtonPressed()
{
    setVisible (false);
}

int PluginWindow::getDesktopWindowStyleFlags() const
{
    return juce::DocumentWindow::getDesktopWindowStyleFlags() & ~juce::ComponentPeer::windowAppearsOnTaskbar;
}
