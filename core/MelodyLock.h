#pragma once

#include "core/ParameterIds.h"
#include "core/RealtimeSafeAsyncFunctionInvoker.h"
#include "core/StaticCgChordState.h"
#include "core/StepPatternBinding.h"
#include "engine/MelodyEngine.h"
#include "engine/PlaybackTiming.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

class DataModel;

/** The melody lock, "Smart Scale/Multi Arp", on the model: adds its host
    parameters, looks their raw values up once for the MelodyEngine that plays
    (engine/), copies the song from the model into the engine's SongView where
    it is entered, builds the key labels and relays the engine's key notes to
    its listeners.

    Owned by the processor (one per instance, index 0), created after the
    chord generator it follows. Construction, destruction, the listener list,
    every listener call and the key labels belong to the message thread (the
    audio thread queues its key notes); the stages run on the
    audio thread in the order runBlock shows; parameterChanged runs where the
    parameter was set and only raises flags. The audio path reads parameters
    through raw-value pointers looked up here and allocates nothing. */
class MelodyLock : public Arpeggiator::ArpClient,
                   public juce::AudioProcessorValueTreeState::Listener,
                   private MelodyEngine::Signals
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void keyLabelsChanged (MelodyLock* source, int index, const juce::StringArray& labels) = 0; // message thread
        // Message thread, drained from what the audio thread queued (KeyNotificationQueue).
        virtual void melodyNoteOn (MelodyLock* source, int note) = 0;
        virtual void melodyNoteOff (MelodyLock* source, int note) = 0;
    };

    MelodyLock (DataModel& model, ChordGenerator& chords, PlaybackTiming* timing, int index);
    ~MelodyLock() override;

    /** Any thread: nothing reaches this lock's listeners from the message
        thread once it returns (a call under way is waited for). The owner
        calls it first when it is destroyed, before the listeners go. */
    void stopCallingListeners();

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    int getIndex() const noexcept { return index; }
    HoldProcessor& getHold() noexcept { return engine.getHold(); }
    StepSequencer& getStepSequencer() noexcept { return engine.getStepSequencer(); }
    StepPatternBinding& getStepPatterns() noexcept { return stepPatterns; }
    RealtimeSafeAsyncFunctionInvoker& getLabelUpdater() noexcept { return labelUpdater; }

    // Audio thread ---------------------------------------------------------------

    /** The processor hands over each note and poly-pressure message of the
        melody stream before the stages run; inline, as it is called per event. */
    void addInputEvent (const juce::uint8* data, int numBytes, int samplePosition) noexcept
    {
        engine.addInputEvent (data, numBytes, samplePosition);
    }
    void addInputEvent (const juce::MidiMessage& message, int samplePosition) noexcept;

    void takeInputEvents (juce::MidiBuffer& out);
    void processHold (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi, int numSamples);
    void scheduleNoteEvents (juce::MidiBuffer& midi, int numSamples, int window);
    void processMelodyNotes (int numSamples, int window, juce::MidiBuffer& midi,
                             const juce::AudioPlayHead::CurrentPositionInfo& position);
    void processArpeggiator (juce::MidiBuffer& midi, int numSamples);
    void processStepSequencer (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi,
                               int numSamples, int window);
    void processVelocityPatterns (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi,
                                  bool hostIsPlaying);
    void processStack (juce::MidiBuffer& midi);
    void processAftertouch (juce::MidiBuffer& midi);

    /** Every stage above on the melody-stream buffer, in order. */
    void runBlock (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi,
                   int numSamples, int window, bool hostIsPlaying);

    /** Ends every note the lock has sounding (at sample 0 of midi) and
        forgets its held keys, queued events and arpeggio: used as the
        plug-in is switched off, while the lock's stages stop running. */
    void endAllNotes (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi, int numSamples);

    // Queries --------------------------------------------------------------------

    /** The note the current melody mode plays for a key (white-key index,
        octave, pitch class), with a copy of the shared chord of its own:
        message thread (key labels, the chord-tone query). */
    int mapInputNote (int whiteKeyIndex, int octave, int pitchClass);

    /** Twelve labels, C first: white keys (all keys in "Chromatic Scale") name
        the note they play, the chord root's marked with a tab and "Root";
        black keys name their arpeggio preset's pattern. Message thread. */
    juce::StringArray& computeKeyLabels (juce::StringArray& out);

    // Arpeggiator::ArpClient (audio thread)
    void playArpNote (Arpeggiator& source, int alwaysZero, int tag, int heldPitchClass, int heldNote, int note,
                      int velocity, int samplePosition, juce::Array<SoundingNote>& sounding,
                      MidiAppender& out) override;
    void getArpNotes (juce::Array<ArpNote>& result, Arpeggiator& source, int alwaysZero, int heldNote,
                      bool directionFlag, int startOffset) override;

    void parameterChanged (const juce::String& parameterId, float newValue) override;

    /** The pattern (1..12) applied to an oriented note list; pure. */
    static void applyArpPattern (int algorithm, const juce::Array<ArpNote>& list, juce::Array<ArpNote>& result);

    static constexpr int numArpSlots = MelodyEngine::numArpSlots;
    static constexpr int numPatterns = MelodyEngine::numPatterns;
    static constexpr int inputCapacity = MelodyEngine::inputCapacity;
    static constexpr int pendingCapacity = MelodyEngine::pendingCapacity;
    static constexpr int maxPatternRounds = MelodyEngine::maxPatternRounds;
    static constexpr int whiteKeySlot = 5;

    static constexpr std::array<int, numArpSlots> defaultArpModes { 4, 6, 4, 6, 9, 6 };
    static constexpr std::array<int, numArpSlots> defaultArpAlgorithms { 12, 9, 8, 10, 11, 0 };

private:
    void createParameters();
    MelodyEngine::Parameters lookUpParameters();

    void enterAudio() noexcept;                // audio thread: hands the engine its song
    void keyNotesPending() noexcept override;  // MelodyEngine::Signals

    void updateLabels();
    void deliverKeyNotes();
    template <typename Callback>
    void callListeners (Callback&& callback);

    DataModel& model;
    const int index;
    ChordGenerator& chordGenerator;
    juce::SharedResourcePointer<StaticCgChordState> chordState;

    MelodyEngine engine;
    StepPatternBinding stepPatterns { engine.getStepSequencer() };
    juce::Array<Listener*> listeners;  // message thread only
    RealtimeSafeAsyncFunctionInvoker labelUpdater;
    RealtimeSafeAsyncFunctionInvoker keyNotifier;  // drains the engine's key notes

    juce::String patternId;                            // the ids parameterChanged tells apart
    std::array<juce::String, numArpSlots> arpAlgorithmIds;

    JUCE_DECLARE_NON_COPYABLE (MelodyLock)
};
