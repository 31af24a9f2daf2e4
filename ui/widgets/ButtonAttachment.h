#pragma once

#include "ui/widgets/DeferredParameterAttachment.h"
#include <juce_gui_basics/juce_gui_basics.h>

/** Keeps a button's toggle state and a parameter in step as the framework's
    ButtonParameterAttachment does (on at values of 0.5 and above, a click is
    one complete gesture), with automation deferred through flags
    (DeferredParameterAttachment). Made by DataModel::createButtonAttachment;
    message thread; destroy it before the button. */
class ButtonAttachment : private juce::Button::Listener
{
public:
    ButtonAttachment (juce::RangedAudioParameter& parameter, juce::Button& button,
                      juce::UndoManager* undoManager = nullptr);
    ~ButtonAttachment() override;

private:
    void setValue (float plainValue);
    void buttonClicked (juce::Button*) override;

    juce::Button& button;
    DeferredParameterAttachment attachment;
    bool ignoreCallbacks = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ButtonAttachment)
};
