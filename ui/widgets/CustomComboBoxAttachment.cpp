/*
 * Hides the binding in a private class that listens to both the parameter and the box. A parameter
 * change passes through the base class to setValue on the message thread, which selects an item;
 * the box's notice then returns to comboBoxChanged, where a flag stops it. A user's choice finds
 * the flag clear and is sent to the parameter.
 */
#include "ui/widgets/CustomComboBoxAttachment.h"

#include "core/DataModel.h"
#include "ui/widgets/AttachedControlBase.h"
#include "ui/widgets/CustomComboBox.h"

class CustomComboBoxAttachment::Pimpl : private AttachedControlBase,
                                        private juce::ComboBox::Listener
{
public:
    Pimpl (juce::AudioProcessorValueTreeState& s, const juce::String& parameterId, CustomComboBox& b)
        : AttachedControlBase (s, parameterId),
          box (b)
    {
        state.addParameterListener (paramID, this);

        // The box shows the current value before any user action.
        if (auto* raw = state.getRawParameterValue (paramID))
            parameterChanged (paramID, raw->load());

        box.removeListener (this);
        // The box is heard from here on, after the current value has been shown.
        box.addListener (this);
    }

    ~Pimpl() override
    {
        // Both registrations end while setValue still has its override; in the base class it is
        // pure virtual and must not be called.
        box.removeListener (this);
        state.removeParameterListener (paramID, this);
    }

private:
    void setValue (float plainValue) override
    {
        const juce::ScopedLock lock (selfCallbackMutex);
        // The synchronous notice below enters comboBoxChanged on this same thread. The lock is
        // re-entrant, so that call gets through to the flag and returns.
        const juce::ScopedValueSetter<bool> ignoring (ignoreCallbacks, true);
        // Item id 0 means no selection in the framework, hence the shift by one: a value of 2.0
        // selects id 3.
        box.setSelectedId (juce::roundToInt (plainValue) + 1, juce::sendNotificationSync);
    }

    void comboBoxChanged (juce::ComboBox*) override
    {
        const juce::ScopedLock lock (selfCallbackMutex);
        if (ignoreCallbacks)
            return;

        auto* parameter = state.getParameter (paramID);
        if (parameter != nullptr)
            parameter->beginChangeGesture();
        // Undoes the shift, so id 3 sends 2.0. The gesture around it is opened and closed even if
        // the parameter already has that value.
        setNewDenormalisedValue ((float) (box.getSelectedId() - 1));
        if (parameter != nullptr)
            parameter->endChangeGesture();
    }

    CustomComboBox& box;
    bool ignoreCallbacks = false;
    juce::CriticalSection selfCallbackMutex;

    JUCE_DECLARE_NON_COPYABLE (Pimpl)
};

CustomComboBoxAttachment::CustomComboBoxAttachment (juce::AudioProcessorValueTreeState& state,
                                                    const juce::String& parameterId, CustomComboBox& box)
    : pimpl (std::make_unique<Pimpl> (state, parameterId, box))
{
}

CustomComboBoxAttachment::~CustomComboBoxAttachment() = default;

// Defined here, not in core/: the model knows the box and the attachment only
// by name, so core/ stays free of editor headers.
std::unique_ptr<CustomComboBoxAttachment> DataModel::createCustomComboBoxAttachment (const juce::String& parameterId,
                                                                                     CustomComboBox& box)
{
    return std::make_unique<CustomComboBoxAttachment> (state, parameterId, box);
}
