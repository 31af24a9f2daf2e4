/*
 * Ties a slider to a parameter in both directions. The constructor gives the slider the
 * parameter's texts, default and range mapping, brings it to the current value and only then
 * starts listening. Parameter changes come in through setValue, slider changes go out through
 * sliderValueChanged, and the shared ignoreCallbacks flag stops the first from causing the second.
 */
#include "ui/widgets/SliderAttachment.h"

#include "core/DataModel.h"

SliderAttachment::SliderAttachment (juce::RangedAudioParameter& param, juce::Slider& s, juce::UndoManager* um)
    : slider (s),
      attachment (param, [this] (float f) { setValue (f); }, um)
{
    // Both text functions stay on the slider after this object is gone and hold the parameter by
    // reference, so the parameter must outlive their use.
    slider.valueFromTextFunction = [&param] (const juce::String& text) {
        return (double) param.convertFrom0to1 (param.getValueForText (text));
    };
    slider.textFromValueFunction = [&param] (double value) {
        return param.getText (param.convertTo0to1 ((float) value), 0);
    };
    slider.setDoubleClickReturnValue (true, param.convertFrom0to1 (param.getDefaultValue()));

    // The slider's range follows the parameter's own mapping, whatever
    // start and end the slider is later given.
    auto range = param.getNormalisableRange();
    juce::NormalisableRange<double> sliderRange {
        (double) range.start, (double) range.end,
        [range] (double start, double end, double normalised) mutable {
            // Each lambda has its own copy of the range and takes the ends passed in before
            // converting, hence mutable.
            range.start = (float) start;
            range.end = (float) end;
            return (double) range.convertFrom0to1 ((float) normalised);
        },
        [range] (double start, double end, double mapped) mutable {
            range.start = (float) start;
            range.end = (float) end;
            return (double) range.convertTo0to1 ((float) mapped);
        },
        [range] (double start, double end, double mapped) mutable {
            range.start = (float) start;
            range.end = (float) end;
            return (double) range.snapToLegalValue ((float) mapped);
        }
    };
    sliderRange.interval = range.interval;
    sliderRange.skew = range.skew;
    sliderRange.symmetricSkew = range.symmetricSkew;
    slider.setNormalisableRange (sliderRange);

    attachment.sendInitialUpdate();
    // Called directly because setValue does nothing when the slider already holds the value.
    // Listening starts afterwards, so this setup is not sent back as an edit.
    slider.valueChanged();
    slider.addListener (this);
}

SliderAttachment::~SliderAttachment()
{
    slider.removeListener (this);
}

void SliderAttachment::setValue (float plainValue)
{
    // The notification must be synchronous: an asynchronous one would arrive after the flag is
    // restored and be taken for a user's edit.
    const juce::ScopedValueSetter<bool> ignoring (ignoreCallbacks, true);
    slider.setValue (plainValue, juce::sendNotificationSync);
}

void SliderAttachment::sliderValueChanged (juce::Slider*)
{
    if (! ignoreCallbacks)
        attachment.setValueAsPartOfGesture ((float) slider.getValue());
}

// Defined beside the attachment so core/ includes no editor header.
std::unique_ptr<SliderAttachment> DataModel::createSliderAttachment (const juce::String& parameterId, juce::Slider& slider)
{
    if (auto* parameter = state.getParameter (parameterId))
        return std::make_unique<SliderAttachment> (*parameter, slider, nullptr);
    return nullptr;
}
