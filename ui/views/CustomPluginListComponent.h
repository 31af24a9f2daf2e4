#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <functional>

/** Content of the header's "Plugins" dialog: the process-wide plug-in list
    component (kept in `Settings`, shown here but not owned) above a one-line
    credit strip. Another instance's dialog may take the list away; then
    `onListLost` runs, so the header closes a dialog that would stand empty.
    Message thread. */
class CustomPluginListComponent : public juce::Component
{
public:
    explicit CustomPluginListComponent (juce::PluginListComponent& list);
    ~CustomPluginListComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    bool hasList() const;

    static constexpr int stripHeight = 20;
    static const juce::Colour creditColour;

    std::function<void()> onListLost;

private:
    void childrenChanged() override;

    juce::Component::SafePointer<juce::PluginListComponent> pluginList;

    JUCE_DECLARE_NON_COPYABLE (CustomPluginListComponent)
};
