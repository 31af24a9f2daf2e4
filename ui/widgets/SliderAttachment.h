#pragma once

#include "ui/widgets/DeferredParameterAttachment.h"
#include <juce_gui_basics/juce_gui_basics.h>

/** Keeps a slider and a parameter in step as the framework's
    SliderParameterAttachment does (the parameter's range, texts and default
    on the slider, a drag is one gesture), with automation deferred through
    flags (DeferredParameterAttachment). Made by DataModel::createSliderAttachment;
    message thread; destroy it before the slider. */
class SliderAttachment : private juce::Slider::Listener
{
public:
    SliderAttachment (juce::RangedAudioParameter& parameter, juce::Slider& slider,
                      juce::UndoManager* undoManager = nullptr);
    ~SliderAttachment() override;

private:
    void setValue (float plainValue);
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override { attachment.beginGesture(); }
    void sliderDragEnded (juce::Slider*) override { attachment.endGesture(); }

    juce::Slider& slider;
    DeferredParameterAttachment attachment;
    bool ignoreCallbacks = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderAttachment)
};
