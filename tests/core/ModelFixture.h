/*
 * Lets tests drive a DataModel through the smallest processor that can own one. Constructing the
 * host builds the model and starts its message-thread work; a test then typically loads defaults
 * and reads or changes parameters through the accessors. The processor overrides do no audio or
 * state work.
 */
#pragma once

#include "core/DataModel.h"
#include "core/ParameterIds.h"
#include <juce_audio_processors/juce_audio_processors.h>

/** A bare processor around one DataModel, for tests that need the model
    without the rest of an instance. */
namespace testing_support
{
class ModelHost : public juce::AudioProcessor
{
public:
    ModelHost() : model (*this) { model.startMessageThreadWork(); }

    /** Every parameter at its default, as the first program load gives it. */
    void loadDefaults (bool writeSharedState = false)
    {
        // The parameters element is left empty, so the program names no values and the model has
        // to fall back on defaults.
        juce::XmlElement program ("program");
        program.createNewChildElement ("parameters");
        model.loadProgramXml (program, writeSharedState);
    }

    // Reads the plain value, not the normalised 0 to 1 one. The id must belong to the state, as
    // the lookup gives null for an unknown one.
    float value (const juce::Identifier& id) const
    {
        return model.state.getRawParameterValue (id.toString())->load();
    }

    juce::RangedAudioParameter& parameter (const juce::Identifier& id) const
    {
        return *model.state.getParameter (id.toString());
    }

    const juce::String getName() const override { return "ModelHost"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    // Constructed after the AudioProcessor base and destroyed before it, so the processor handed
    // to the model outlives it.
    DataModel model;
};
} // namespace testing_support
