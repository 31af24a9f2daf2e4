#include "ui/QuorvaneAudioProcessorEditor.h"

#include "core/QuorvaneAudioProcessor.h"
#include "ui/lookandfeel/DefaultLookAndFeel.h"

namespace
{
// Lives until the plug-in is unloaded: menus and dialogs may outlive an editor.
DefaultLookAndFeel& processDefaultLookAndFeel()
{
    static DefaultLookAndFeel instance;
    return instance;
}
} // namespace

QuorvaneAudioProcessorEditor::QuorvaneAudioProcessorEditor (QuorvaneAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner)
{
    juce::LookAndFeel::setDefaultLookAndFeel (&processDefaultLookAndFeel());
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* component = desktop.getComponent (i))
            component->sendLookAndFeelChange();

    setLookAndFeel (&lookAndFeel);
    setSize (1000, 640);
}

QuorvaneAudioProcessorEditor::~QuorvaneAudioProcessorEditor()
{
    setLookAndFeel (nullptr);
}

void QuorvaneAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff211f21));
    // Until the views arrive: the product's name in the editor's typeface.
    g.setColour (findColour (juce::Label::textColourId));
    g.setFont (juce::Font (24.0f));
    g.drawText ("Quorvane", getLocalBounds(), juce::Justification::centred, false);
}
