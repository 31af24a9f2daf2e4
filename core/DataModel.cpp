#include "core/DataModel.h"

#include "core/DefaultTrackColours.h"

namespace
{
juce::String trackColourProperty (int index)
{
    return "trackColor" + juce::String (index);
}
} // namespace

DataModel::DataModel (juce::AudioProcessor& processor)
    : state (processor, nullptr)
{
    createAndAddParameter ("quorvaneOn", "Quorvane On/Off", { 0.0f, 1.0f, 0.0f }, 1.0f, false, false);

    // The first program load supplies the real tree.
    state.state = juce::ValueTree ("parameters");
}

DataModel::~DataModel() = default;

void DataModel::createAndAddParameter (const juce::String& id, const juce::String& hostName,
                                       juce::NormalisableRange<float> range, float defaultValue,
                                       bool meta, bool automatable)
{
    auto attributes = juce::AudioProcessorValueTreeStateParameterAttributes()
                          .withLabel ({})
                          .withMeta (meta)
                          .withAutomatable (automatable)
                          .withStringFromValueFunction ([] (float value, int) { return juce::String (value); })
                          .withValueFromStringFunction ([] (const juce::String& text) { return text.getFloatValue(); });

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    // Parameters are added one by one after construction, as the program
    // format and the host's parameter order expect.
    state.createAndAddParameter (std::make_unique<juce::AudioProcessorValueTreeState::Parameter> (
        juce::ParameterID { id, 1 }, hostName, range, defaultValue, attributes));
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}

juce::String DataModel::getTrackColour (int index) const
{
    const auto property = trackColourProperty (index);
    if (state.state.hasProperty (property))
        return state.state[property].toString();
    return getDefaultTrackColours()[index];
}

void DataModel::setTrackColour (int index, const juce::String& colour)
{
    state.state.setProperty (trackColourProperty (index), colour, nullptr);
}
