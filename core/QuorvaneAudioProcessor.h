#pragma once

#include "core/AudioPluginWrapper.h"
#include "core/DataModel.h"
#include "core/HostedInstrumentHost.h"
#include "core/MidiExportRecorder.h"
#include "core/MidiRoad.h"
#include "core/KeyboardStateRelay.h"
#include "core/ListenerRelay.h"
#include "core/PresetsManager.h"
#include "core/Settings.h"
#include "core/StateBlob.h"
#include "core/StateCopy.h"
#include "core/ChordGenerator.h"
#include "core/MelodyLock.h"
#include "engine/PlaybackTiming.h"
#include "core/StaticCgChordState.h"
#include "engine/lookahead/LoopBasedSSMALookAhead.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <array>
#include <atomic>

/** One plug-in instance, created and deleted by the host's wrapper (JUCE's
    VST3 or VST2 client) on its message thread. Owns everything of one
    instance and offers the services the editor uses; the jobs sit in parts
    of their own: the per-block MIDI road (`MidiRoad`), the hosted instrument
    (`HostedInstrumentHost`) and the bytes of the saved state (`StateBlob`).
    Here stay the preset services, the reactions to the model, the engines
    and the settings, and the hand-over of state and instrument changes to
    the message thread. */
class QuorvaneAudioProcessor : public juce::AudioProcessor,
                               private PresetsManager::Listener,
                               private DataModel::Listener,
                               private ChordGenerator::Listener,
                               private MelodyLock::Listener,
                               private Settings::Listener,
                               private juce::AudioProcessorListener,
                               public juce::VSTCallbackHandler // public: the VST2 wrapper finds it by a cast
{
public:
    QuorvaneAudioProcessor();

    /** As the host's wrapper creates it, but posing as the given host (its
        type and program path choose the look-ahead): for tests. */
    QuorvaneAudioProcessor (juce::PluginHostType::HostType hostType, const juce::String& hostPath);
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

    /** Any thread but the audio thread, and neither waits for the message
        thread. There they work on the model; elsewhere a save returns the
        state's copy (`StateCopy`), and a restore is applied on the message
        thread soon after, a save meanwhile returning what was restored. */
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** The format wrapper's listeners: any thread. Once a removal returns,
        no thread is inside a call into that listener (`ListenerRelay`). */
    void addListener (juce::AudioProcessorListener* listener) override;
    void removeListener (juce::AudioProcessorListener* listener) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    const juce::String getInputChannelName (int channelIndex) const override;
    const juce::String getOutputChannelName (int channelIndex) const override;

    /** The processor's notifications to the editor. Slots 4 to 7 (played
        keys) arrive on the audio thread, the others on the message thread or
        on the thread that changed a parameter; handlers only store atomics
        and update keyboard states. `presetLoaded` and `hostedPluginChanged`
        always arrive on the message thread, after any program load (the
        host's restores included) and any change of the hosted instrument. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void currentChordKeyChanged (QuorvaneAudioProcessor&, int /*chordKey*/) {}
        virtual void presetListChanged (QuorvaneAudioProcessor&) {}
        virtual void presetLoaded (QuorvaneAudioProcessor&) {}
        virtual void melodyKeyOn (QuorvaneAudioProcessor&, int /*group*/, int /*note*/) {}
        virtual void chordKeyOn (QuorvaneAudioProcessor&, int /*group*/, int /*note*/) {}
        virtual void melodyKeyOff (QuorvaneAudioProcessor&, int /*group*/, int /*note*/) {}
        virtual void chordKeyOff (QuorvaneAudioProcessor&, int /*group*/, int /*note*/) {}
        virtual void melodyKeyLabelsChanged (QuorvaneAudioProcessor&, int /*group*/, const juce::StringArray&) {}
        virtual void chordKeyLabelsChanged (QuorvaneAudioProcessor&, int /*group*/, const juce::StringArray&) {}
        virtual void hostedPluginChanged (QuorvaneAudioProcessor&) {}
    };

    /** Message thread (the editor adds itself when it opens). */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Calls every listener, last added first. Never on the audio thread:
        what it plays reaches the listeners from the message thread. */
    template <typename Callback>
    void callListeners (Callback&& callback)
    {
        const juce::ScopedLock lock (listenerLock);
        callListenersLocked (callback);
    }

    /** Preset loading. Called on another thread, the load is posted to the
        message thread; the caller does not wait for it (a file is read and
        checked at once). A preset or file that is not a program is refused,
        logged, and changes nothing. */
    void loadPreset (int index);
    void loadAdjacentPreset (bool next);
    bool loadPresetFile (const juce::String& path);
    void applyPreset (const juce::XmlElement& program, const juce::String& name, bool writeSharedState);

    /** Ends, at the next block, every key held on the input and every note
        the hold stages keep: a program load calls it first. */
    void releaseHeldNotes();

    /** Editor services (message thread): the chord of C for a display that
        opens while the host is stopped; a key's mapping; a chord shape
        written into a key's chord steps. */
    void resetCurrentChords();
    void setKeyMapping (int key, int mappedKey);
    void applyChordType (int group, int pitchClass, int chordType);

    /** Message thread: every chord generator recomputes its key labels at
        its label updater's next tick; the current chord stays as it is. */
    void refreshChordKeyLabels();

    /** Notes from the on-screen keyboards (message thread), channel 1; the
        block road takes them at its next block. */
    void addKeyboardNoteOn (int noteNumber, float velocity);
    void addKeyboardNoteOff (int noteNumber);

    /** Replaces the hosted instrument by one made from the description, or
        removes it when the description is null. Asynchronous for the editor
        (message thread), synchronous for a restored state (with its bytes).
        Processing is suspended while the instrument changes; a failed
        creation keeps the previous instrument. */
    void loadHostedPlugin (const juce::PluginDescription* description, bool async,
                           const void* stateData, int stateSize);

    /** A new editor for the hosted instrument (caller owns it), or null. */
    juce::AudioProcessorEditor* createHostedPluginEditor();

    /** Messages from the on-screen keyboards (message thread); they join
        the road within 10 ms, at the start of a block. */
    juce::MidiMessageCollector& getKeyboardCollector() noexcept { return keyboardCollector; }

    /** What the editor and tests reach. The model, settings, presets,
        engines and keyboard states are the message thread's, apart from what
        their own classes say about other threads. */
    DataModel& getModel() noexcept { return model; }
    Settings& getSettings() noexcept { return *settings; }
    PresetsManager& getPresets() noexcept { return presets; }
    MidiExportRecorder& getMidiRecorder() noexcept { return midiRecorder; }
    StaticCgChordState& getChordState() noexcept { return chordState.get(); }
    juce::MidiKeyboardState& getOutputKeyboardState() noexcept { return outputKeyboardState; }
    juce::MidiKeyboardState* getInputKeyboardState (int stream) const noexcept { return inputKeyboardStates[stream]; }
    int getNumChordGenerators() const noexcept { return chordGenerators.size(); }
    int getNumMelodyLocks() const noexcept { return melodyLocks.size(); }
    ChordGenerator* getChordGenerator (int index) const noexcept { return chordGenerators[index]; }
    MelodyLock* getMelodyLock (int index) const noexcept { return melodyLocks[index]; }
    LoopBasedSSMALookAhead& getLookAhead() const noexcept { return *lookAhead; }

    /** Any thread but the audio thread: a reference taken under the lock
        that guards a replacement, so the instrument stays alive for the
        caller even if it is replaced meanwhile. */
    AudioPluginWrapper::Ptr getHostedPlugin() const;

    /** The play head's playing flag of the last block; any thread. */
    bool isHostPlaying() const noexcept { return road->isHostPlaying(); }

    int getInstanceNumber() const noexcept { return instanceNumber; }
    int getNoteWindowSamples() const noexcept { return road->getNoteWindowSamples(); }
    const PlaybackTiming& getTiming() const noexcept { return timing; }

    /** Whether the melody key of a pitch class (0..11) plays a tone of the
        current chord, for the melody keyboard. Message thread. */
    bool isChordTone (int pitchClass);

    static constexpr int numStreams = MidiRoad::numStreams;

    // juce::VSTCallbackHandler: a VST2 wrapper hands over its host's callback.
    juce::pointer_sized_int handleVstManufacturerSpecific (juce::int32, juce::pointer_sized_int, void*, float) override { return 0; }
    void handleVstHostCallbackAvailable (std::function<VstHostCallbackType>&& callback) override;

private:
    template <typename Callback>
    void callListenersLocked (Callback& callback)
    {
        // Re-check the size each step: a listener may remove itself.
        for (int i = listenerArray.size(); --i >= 0;)
            if (i < listenerArray.size())
                callback (*listenerArray.getUnchecked (i));
    }

    void restoreState (const StateBlob::Contents& blob, int sizeInBytes, DataModel::ProgramValues values);
    // The restore left in the state's copy by another thread (0: whichever waits).
    void applyPendingState (juce::uint64 number);
    StateCopy::Hosted captureHostedState() const;
    // `load` applies the program to the model (message thread).
    void applyPreset (const std::function<juce::Result()>& load, const juce::String& name);
    /** applyPreset without releasing held keys: for the constructor, where
        none is held and the keyboards' relay already runs on the message thread. */
    void applyProgram (const std::function<juce::Result()>& load, const juce::String& name);

    // Called while suspended; the previous instrument is let go on the
    // message thread (HostedInstrumentHost::release).
    void replaceHostedPlugin (AudioPluginWrapper::Ptr wrapper);

    void hostedPluginCreated (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error,
                              const void* stateData, int stateSize);

    // PresetsManager::Listener
    void presetListChanged (PresetsManager&) override;

    // DataModel::Listener
    void hostedParameterChanged (DataModel&, int index, float value) override;
    void scaleChanged (DataModel&, int currentScale) override;
    void keyChanged (DataModel&) override;
    void chordGroupChanged (DataModel&) override;
    void mappingChanged (DataModel&) override;
    void chordStepsChanged (DataModel&) override;
    void programLoaded (DataModel&) override;
    void scalePresetChanged (DataModel&, int preset) override;
    void keyPresetChanged (DataModel&, int preset) override;
    void chordGroupPresetChanged (DataModel&, int preset) override;
    void keyMappingChanged (DataModel&, int key, int mappedKey) override;
    void parameterValueChanged (DataModel&, const juce::Identifier& id) override;
    void announcePresetKeys (const std::vector<int>& presetKeys, int preset);

    // Settings::Listener
    void settingsChanged (Settings&) override;

    // ChordGenerator::Listener
    using DataModel::Listener::keyMappingChanged;
    void currentChordKeyChanged (ChordGenerator* source, int chordKey) override;
    void triggerNoteOn (ChordGenerator* source, int note) override;
    void triggerNoteOff (ChordGenerator* source, int note) override;
    void chordNamesChanged (ChordGenerator* source, int index, const juce::StringArray& names) override;
    void keyMappingChanged (ChordGenerator* source, int keyIndex, int mappedKey) override;

    // MelodyLock::Listener
    void keyLabelsChanged (MelodyLock* source, int index, const juce::StringArray& labels) override;
    void melodyNoteOn (MelodyLock* source, int note) override;
    void melodyNoteOff (MelodyLock* source, int note) override;

    void triggerChordLabels();
    void rebuildCurrentChords();
    void copyBlackKeyPreferences();
    void announcePresetLoaded();
    // updateHostDisplay, but a VST2 host is called from a message of ours.
    void tellHost (const juce::AudioProcessorListener::ChangeDetails& details);
    void callVst2Host();

    // juce::AudioProcessorListener, registered on the hosted instrument
    void audioProcessorParameterChanged (juce::AudioProcessor* instrument, int index, float value) override;
    void audioProcessorChanged (juce::AudioProcessor* instrument, const juce::AudioProcessorListener::ChangeDetails& details) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* instrument, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* instrument, int index) override;

    ListenerRelay listenerRelay; // first made, last gone: the members below notify through it

    double sampleRate = 44100.0;
    int blockSize = 512;
    PlaybackTiming timing;

    DataModel model;
    juce::SharedResourcePointer<StaticCgChordState> chordState;
    std::unique_ptr<LoopBasedSSMALookAhead> lookAhead; // chosen by host type, given the first chord generator
    juce::OwnedArray<ChordGenerator> chordGenerators;
    juce::OwnedArray<MelodyLock> melodyLocks;
    MidiExportRecorder midiRecorder;
    juce::SharedResourcePointer<Settings> settings;
    PresetsManager presets;
    juce::MidiMessageCollector keyboardCollector;
    HostedInstrumentHost hosted;
    juce::MidiKeyboardState outputKeyboardState;
    juce::OwnedArray<juce::MidiKeyboardState> inputKeyboardStates;
    // Between the states above and the audio thread, which never locks them.
    std::unique_ptr<KeyboardStateRelay> keyboardRelay;
    std::unique_ptr<MidiRoad> road;
    std::unique_ptr<StateCopy> stateCopy; // made once the default program is loaded

    // A restore from another thread, read there from bytes of its own, so
    // the message thread applies the waiting restore without reading it
    // again. The lock is held only to swap the pointer.
    struct ReadRestore
    {
        juce::uint64 number = 0; // the state copy's number of the waiting restore
        juce::MemoryBlock bytes;
        StateBlob::Contents blob; // points into `bytes`
    };
    juce::SpinLock readRestoreLock;
    std::shared_ptr<ReadRestore> readRestore;

    juce::Array<Listener*> listenerArray;
    juce::CriticalSection listenerLock;

    const int instanceNumber;

    std::function<VstHostCallbackType> vst2Host; // set once, before any host call
    static constexpr int updateDisplayCall = 1, ioChangedCall = 2;
    std::atomic<int> vst2HostCalls { 0 }; // the calls a posted message makes

    JUCE_DECLARE_WEAK_REFERENCEABLE (QuorvaneAudioProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvaneAudioProcessor)
};
