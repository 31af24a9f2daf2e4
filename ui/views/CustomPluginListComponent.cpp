#include "ui/views/CustomPluginListComponent.h"

// Black on black can't be read: the light grey of the header's texts.
const juce::Colour CustomPluginListComponent::creditColour { 0xffcccccc };

CustomPluginListComponent::CustomPluginListComponent (juce::PluginListComponent& list)
    : pluginList (&list)
{
    addAndMakeVisible (list);
}

CustomPluginListComponent::~CustomPluginListComponent()
{
    onListLost = nullptr; // the list leaves with us: nothing was lost
    if (hasList())
        removeChildComponent (pluginList.getComponent());
}

bool CustomPluginListComponent::hasList() const
{
    return pluginList != nullptr && pluginList->getParentComponent() == this;
}

void CustomPluginListComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));

    const auto strip = getLocalBounds().removeFromBottom (juce::jmin (stripHeight, getHeight()));
    const auto text = strip.reduced (4); // clamps at an empty area
    g.setColour (creditColour);
    g.setFont (12.0f);
    g.drawText ("VST Plug-In Technology by Steinberg", text, juce::Justification::centredRight, false);
}

void CustomPluginListComponent::resized()
{
    if (pluginList != nullptr && hasList())
        pluginList->setBounds (0, 0, getWidth(), juce::jmax (0, getHeight() - stripHeight));
}

void CustomPluginListComponent::childrenChanged()
{
    if (! hasList() && onListLost != nullptr)
        onListLost();
}
