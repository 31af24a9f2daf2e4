#pragma once

#include "ui/widgets/DeferredParameterAttachment.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

/** Keeps a combo box and a parameter in step as the framework's value-tree
    combo-box attachment does (item index = normalised value × (items − 1),
    rounded; a choice is one complete gesture), with automation deferred
    through flags (DeferredParameterAttachment). For an id that names no
    parameter it does nothing. Made by DataModel::createComboBoxAttachment;
    message thread; destroy it before the box. */
class ComboBoxAttachment : private juce::ComboBox::Listener
{
public:
    ComboBoxAttachment (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                        juce::ComboBox& box);
    ~ComboBoxAttachment() override;

private:
    void setValue (float plainValue);
    void comboBoxChanged (juce::ComboBox*) override;

    juce::ComboBox& box;
    std::unique_ptr<DeferredParameterAttachment> attachment; // null: no such parameter
    bool ignoreCallbacks = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComboBoxAttachment)
};
