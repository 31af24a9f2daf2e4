/*
 * Turns parameter values into a toggle state and clicks into 1 or 0. While the button is made to
 * follow the parameter, a flag blocks the way back, so the resulting click notice is not written
 * as a user's change.
 */
#include "ui/widgets/ButtonAttachment.h"

#include "core/DataModel.h"

ButtonAttachment::ButtonAttachment (juce::RangedAudioParameter& parameter, juce::Button& b, juce::UndoManager* um)
    : button (b),
      attachment (parameter, [this] (float f) { setValue (f); }, um)
{
    attachment.sendInitialUpdate();
    // Added after the initial update, whose click notice therefore does not come here.
    button.addListener (this);
}

ButtonAttachment::~ButtonAttachment()
{
    button.removeListener (this);
}

void ButtonAttachment::setValue (float plainValue)
{
    const juce::ScopedValueSetter<bool> ignoring (ignoreCallbacks, true);
    button.setToggleState (plainValue >= 0.5f, juce::sendNotificationSync);
}

void ButtonAttachment::buttonClicked (juce::Button*)
{
    if (! ignoreCallbacks)
        attachment.setValueAsCompleteGesture (button.getToggleState() ? 1.0f : 0.0f);
}

// Defined beside the attachment so core/ includes no editor header.
std::unique_ptr<ButtonAttachment> DataModel::createButtonAttachment (const juce::String& parameterId, juce::Button& button)
{
    if (auto* parameter = state.getParameter (parameterId))
        return std::make_unique<ButtonAttachment> (*parameter, button, nullptr);
    // An unknown id gives null and leaves the button unbound.
    return nullptr;
}
