/*
 * Links one parameter to a callback that takes plain values. Changes arrive normalised, are
 * stored, and reach the callback either at once on the message thread or later through the pending
 * flag. User changes go the other way, as one complete gesture or as beginGesture, any number of
 * partial values, then endGesture.
 */
#include "ui/widgets/DeferredParameterAttachment.h"

namespace
{
bool onMessageThread() noexcept
{
    // Never creates the message manager: that would allocate off the message thread.
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && manager->isThisTheMessageThread();
}
} // namespace

DeferredParameterAttachment::DeferredParameterAttachment (juce::RangedAudioParameter& p,
                                                          std::function<void (float)> callback,
                                                          juce::UndoManager* um)
    : parameter (p),
      undoManager (um),
      setValue (std::move (callback))
{
    parameter.addListener (this);
}

DeferredParameterAttachment::~DeferredParameterAttachment()
{
    parameter.removeListener (this);
}

void DeferredParameterAttachment::sendInitialUpdate()
{
    // Takes the same path as a real change, so on the message thread the callback has run when
    // this returns. The index 0 is ignored.
    parameterValueChanged (0, parameter.getValue());
}

void DeferredParameterAttachment::setValueAsCompleteGesture (float newDenormalisedValue)
{
    const auto normalised = parameter.convertTo0to1 (newDenormalisedValue);
    // An unchanged value opens no gesture, so the host is not shown an empty one.
    if (parameter.getValue() == normalised)
        return;

    beginGesture();
    parameter.setValueNotifyingHost (normalised);
    endGesture();
}

void DeferredParameterAttachment::beginGesture()
{
    // Starts a new transaction so that undo treats this gesture apart from earlier changes.
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();

    parameter.beginChangeGesture();
}

void DeferredParameterAttachment::setValueAsPartOfGesture (float newDenormalisedValue)
{
    const auto normalised = parameter.convertTo0to1 (newDenormalisedValue);
    if (parameter.getValue() != normalised)
        parameter.setValueNotifyingHost (normalised);
}

void DeferredParameterAttachment::endGesture()
{
    parameter.endChangeGesture();
}

void DeferredParameterAttachment::parameterValueChanged (int, float newValue)
{
    // Stored before the flag is raised, so whoever handles the flag finds this value or a newer
    // one.
    lastValue.store (newValue, std::memory_order_release);

    if (onMessageThread())
    {
        // This value supersedes an earlier flagged one, so the callback need not run again for it.
        cancelPending();
        handlePendingUpdate();
    }
    else
    {
        markPending();
    }
}

void DeferredParameterAttachment::handlePendingUpdate()
{
    // Conversion to the plain value waits until here, and an empty callback is skipped because
    // calling it would throw.
    if (setValue != nullptr)
        setValue (parameter.convertFrom0to1 (lastValue.load (std::memory_order_acquire)));
}
