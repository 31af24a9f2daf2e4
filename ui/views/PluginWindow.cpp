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
        // The stored size is ignored: the editor's own size wins.
        setTopLeftPosition (parseWindowPosition (windowPos));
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

juce::Point<int> PluginWindow::parseWindowPosition (const juce::String& text)
{
    // Unlike the framework's rectangle parser, a run of separators such as
    // ", " counts once, so "40, 60" is at y 60, not 0.
    juce::StringArray numbers;
    numbers.addTokens (text, ",; \t\r\n", {});
    numbers.removeEmptyStrings();
    const auto number = [&numbers] (int index) { return numbers[index].getIntValue(); }; // missing: 0
    return { number (0), number (1) };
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
