#pragma once

#include "core/DataModel.h"
#include "core/MidiExportRecorder.h"
#include "core/MidiRouter.h"
#include "core/PlaybackTiming.h"
#include "core/Settings.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <array>
#include <atomic>

/** One plug-in instance, created and deleted by the host's wrapper (JUCE's
    VST3 or VST2 client) on its message thread. Owns everything of one
    instance; `processBlock` is the per-block MIDI road on the audio thread:
    on-screen keyboard merge, split at middle C into the chord and the melody
    stream, the on/off gate, filtering and re-channelling, and the output
    (chord stream first). */
class QuorvaneAudioProcessor : public juce::AudioProcessor
{
public:
    QuorvaneAudioProcessor();
    ~QuorvaneAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int estimatedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    const juce::String getInputChannelName (int channelIndex) const override;
    const juce::String getOutputChannelName (int channelIndex) const override;

    /** Copies generated note-ons and note-offs into `outputKeyboardState`. */
    void mirrorNotesToKeyboards (const juce::MidiBuffer& generated, int channel);

    /** Messages from the on-screen keyboards (message thread). */
    juce::MidiMessageCollector& getKeyboardCollector() noexcept { return keyboardCollector; }

    int getInstanceNumber() const noexcept { return instanceNumber; }
    int getNoteWindowSamples() const noexcept { return noteWindowSamples; }
    const PlaybackTiming& getTiming() const noexcept { return timing; }

    static constexpr int numStreams = 2; // 0: chords (below 60), 1: melody (60 up)

private:
    void routeIncomingMidi (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void processStreams (juce::AudioBuffer<float>& buffer);
    bool isOn() const noexcept;
    void keepOnlyNotes (juce::MidiBuffer& buffer);

    double sampleRate = 44100.0;
    int blockSize = 512;
    PlaybackTiming timing;
    int noteWindowSamples = 0;
    juce::Array<juce::MidiBuffer> outputMidi;

public:
    DataModel model;

    MidiExportRecorder midiRecorder;

private:
    MidiRouter router;
    juce::Array<juce::MidiBuffer> incomingMidi;
    juce::Array<juce::MidiBuffer> routedMidi;
    juce::Array<juce::MidiBuffer> generatedMidi;

public:
    juce::SharedResourcePointer<Settings> settings;

private:
    juce::MidiMessageCollector keyboardCollector;
    juce::MidiBuffer scratchMidi;

public:
    juce::MidiKeyboardState outputKeyboardState;
    juce::OwnedArray<juce::MidiKeyboardState> inputKeyboardStates;
    bool hostIsPlaying = false;

private:
    const int instanceNumber;
    std::atomic<float>* quorvaneOn = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvaneAudioProcessor)
};
