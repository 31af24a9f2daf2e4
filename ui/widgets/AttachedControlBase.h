#pragma once

#include "ui/widgets/ParameterUpdatePoller.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>

/** Binds one control to one parameter of a value-tree state by id.

    A parameter may change on any thread (host automation arrives on the
    audio thread): there the change is only stored and flagged, and the
    shared ParameterUpdatePoller sets the control on the message thread
    within one of its passes (nothing posted, locked or allocated); on the
    message thread it is set at once.
    Derived classes set their control in `setValue`, always on the message
    thread, and send user changes back with `setNewDenormalisedValue`. */
class AttachedControlBase : public juce::AudioProcessorValueTreeState::Listener,
                            private ParameterUpdatePoller::Client
{
public:
    AttachedControlBase (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId);
    ~AttachedControlBase() override;

    void parameterChanged (const juce::String& parameterId, float newValue) override;
    virtual void setValue (float plainValue) = 0;

    void handlePendingUpdate() override;

protected:
    /** Sets the parameter to this plain value and tells the host, unless its
        normalised value is already that. Message thread. */
    void setNewDenormalisedValue (float plainValue);

    juce::AudioProcessorValueTreeState& state;
    juce::String paramID;
    std::atomic<float> lastValue { 0.0f }; // plain; written on any thread, read on the message thread

    JUCE_DECLARE_NON_COPYABLE (AttachedControlBase)
};
