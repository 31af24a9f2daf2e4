#pragma once

#include "ui/widgets/ParameterUpdatePoller.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <functional>

/** Binds a control to one parameter as the framework's ParameterAttachment
    does (same gesture calls, nothing sent when the normalised value is
    unchanged), but a change made off the message thread reaches the control
    through ParameterUpdatePoller's flags instead of a posted message.

    On the message thread a change sets the control at once. The callback
    receives the plain value and always runs on the message thread. Made,
    used and destroyed on the message thread; destroy it before its control. */
class DeferredParameterAttachment : private juce::AudioProcessorParameter::Listener,
                                    private ParameterUpdatePoller::Client
{
public:
    DeferredParameterAttachment (juce::RangedAudioParameter& parameter,
                                 std::function<void (float)> parameterChangedCallback,
                                 juce::UndoManager* undoManager = nullptr);
    ~DeferredParameterAttachment() override;

    /** Calls the callback with the parameter's current value. */
    void sendInitialUpdate();

    void setValueAsCompleteGesture (float newDenormalisedValue);
    void beginGesture();
    void setValueAsPartOfGesture (float newDenormalisedValue);
    void endGesture();

    juce::RangedAudioParameter& getParameter() const noexcept { return parameter; }

private:
    void parameterValueChanged (int, float newValue) override; // any thread
    void parameterGestureChanged (int, bool) override {}
    void handlePendingUpdate() override;

    juce::RangedAudioParameter& parameter;
    juce::UndoManager* undoManager;
    std::function<void (float)> setValue;
    std::atomic<float> lastValue { 0.0f }; // normalised

    JUCE_DECLARE_NON_COPYABLE (DeferredParameterAttachment)
};
