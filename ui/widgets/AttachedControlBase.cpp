/*
 * Carries plain parameter values between a state and a control. The newest value is stored before
 * either thread's route is chosen, so several changes flagged between two passes end in one
 * update. Derived classes register and remove the parameter listener themselves.
 */
#include "ui/widgets/AttachedControlBase.h"

AttachedControlBase::AttachedControlBase (juce::AudioProcessorValueTreeState& s, const juce::String& parameterId)
    : state (s),
      paramID (parameterId)
{
}

AttachedControlBase::~AttachedControlBase() = default;

void AttachedControlBase::parameterChanged (const juce::String&, float newValue)
{
    lastValue.store (newValue);

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr
        && juce::MessageManager::getInstanceWithoutCreating()->isThisTheMessageThread())
    {
        // Drops an earlier flagged change, which would otherwise set the control a second time.
        cancelPending();
        setValue (newValue);
    }
    else
    {
        markPending();
    }
}

void AttachedControlBase::handlePendingUpdate()
{
    setValue (lastValue.load());
}

void AttachedControlBase::setNewDenormalisedValue (float plainValue)
{
    if (auto* parameter = state.getParameter (paramID))
    {
        const auto normalised = state.getParameterRange (paramID).convertTo0to1 (plainValue);
        if (parameter->getValue() != normalised)
            parameter->setValueNotifyingHost (normalised);
    }
}
