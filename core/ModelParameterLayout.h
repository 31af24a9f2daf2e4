#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <functional>

class DataModel;

/** The model's own 292 host parameters, in the order the host lists them:
    ids, host names, ranges, defaults, flags and value texts, with the model
    registered as listener where it reacts; and the default step patterns.

    The parameters are created through the model's two creation routines,
    which the engines use for theirs afterwards. Called once, by the model's
    constructor, on the message thread. Key and progression texts read the
    model's current key and scale when a host asks for them. */
struct ModelParameterLayout
{
    using ValueToText = std::function<juce::String (float value, int maximumLength)>;

    static void create (DataModel& model);

    /** A parameter of the value-tree state: empty label, text parsed as a
        number, linear, not discrete. Added after the state's construction,
        one by one, so the host lists parameters in creation order. An id that
        names a parameter already is dropped by the framework (null then). */
    static juce::RangedAudioParameter* createParameter (juce::AudioProcessorValueTreeState& state, const juce::String& id,
                                 const juce::String& hostName, juce::NormalisableRange<float> range,
                                 float defaultValue, ValueToText valueToText, bool meta, bool automatable);

    /** The default value text: the number in the framework's float form. */
    static juce::String numberText (float value, int maximumLength);

    /** Two "patterns" ("cg", "ml") of four patterns of sixteen steps, on at
        steps 0, 4, 8 and 12. */
    static void createDefaultStepSequencerTree (juce::ValueTree& tree);
};
