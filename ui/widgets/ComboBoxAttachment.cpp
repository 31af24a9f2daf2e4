/*
 * Converts between a parameter's plain value and an item index by way of the normalised range.
 * Changes from the parameter select an item under a flag that silences comboBoxChanged; a user's
 * choice takes the opposite path as one gesture.
 */
#include "ui/widgets/ComboBoxAttachment.h"

#include "core/DataModel.h"

ComboBoxAttachment::ComboBoxAttachment (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                                        juce::ComboBox& b)
    : box (b)
{
    auto* parameter = state.getParameter (parameterId);
    // Leaves attachment null and the box unheard, so neither callback, both of which use
    // attachment, can run.
    if (parameter == nullptr)
        return;

    attachment = std::make_unique<DeferredParameterAttachment> (*parameter, [this] (float f) { setValue (f); });
    // Must follow the assignment above, because the update leads to setValue, which reads
    // attachment.
    attachment->sendInitialUpdate();
    box.addListener (this);
}

ComboBoxAttachment::~ComboBoxAttachment()
{
    box.removeListener (this);
}

void ComboBoxAttachment::setValue (float plainValue)
{
    const auto normalised = attachment->getParameter().convertTo0to1 (plainValue);
    // With four items, a normalised 0.667 times 3 rounds to index 2.
    const auto index = juce::roundToInt (normalised * (float) (box.getNumItems() - 1));
    if (index == box.getSelectedItemIndex())
        return;

    const juce::ScopedValueSetter<bool> ignoring (ignoreCallbacks, true);
    box.setSelectedItemIndex (index, juce::sendNotificationSync);
}

void ComboBoxAttachment::comboBoxChanged (juce::ComboBox*)
{
    if (ignoreCallbacks)
        return;

    const auto numItems = box.getNumItems();
    // Index 1 of four items gives 1 / 3; a single item would divide by zero, so it gives 0.
    const auto normalised = numItems > 1 ? (float) box.getSelectedItemIndex() / (float) (numItems - 1) : 0.0f;
    attachment->setValueAsCompleteGesture (attachment->getParameter().convertFrom0to1 (normalised));
}

// Defined beside the attachment so core/ includes no editor header.
std::unique_ptr<ComboBoxAttachment> DataModel::createComboBoxAttachment (const juce::String& parameterId,
                                                                         juce::ComboBox& box)
{
    return std::make_unique<ComboBoxAttachment> (state, parameterId, box);
}
