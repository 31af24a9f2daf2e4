#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

class CustomComboBox;

/** Keeps a CustomComboBox and a parameter in step: item id = plain value + 1
    (rounded). A user's choice goes to the parameter inside a change gesture;
    the box's own change, made to follow the parameter, never goes back.
    Made by DataModel::createCustomComboBoxAttachment; the owner destroys it
    before the box. Message thread, except that the parameter may change on
    any thread (see AttachedControlBase). */
class CustomComboBoxAttachment
{
public:
    CustomComboBoxAttachment (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                              CustomComboBox& box);
    ~CustomComboBoxAttachment();

private:
    class Pimpl;
    std::unique_ptr<Pimpl> pimpl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomComboBoxAttachment)
};
