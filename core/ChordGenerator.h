#pragma once

#include "core/RealtimeSafeAsyncFunctionInvoker.h"
#include "core/StepPatternBinding.h"
#include "engine/ChordEngine.h"
#include "engine/ChordStore.h"
#include "engine/PlaybackTiming.h"
#include "engine/theory/ChordTones.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>

class DataModel;

/** The chord generator on the model: adds its host parameters, looks their
    raw values up once for the ChordEngine that plays (engine/), copies the
    song from the model into the engine's SongView where it is entered,
    derives chord steps from chord groups and key mappings, builds the chord
    names, and relays the engine's notifications to its listeners.

    Owned by the processor (one per instance, index 0), which runs its stages
    on the audio thread in the order runBlock shows. Construction, destruction,
    chord selection from the editor, labels and the listener list belong to the
    message thread; parameterChanged runs where the parameter was set.

    Parameter values are read through pointers to the value-tree state's raw
    atomics, or to the model's engine values for what a change derives
    (DataModel::getEngineValue). What a change derives, and the shared
    chord's rebuild, are the audio side's: the message thread asks for them
    (ModelEngineValues) and the first block after derives and builds, so the
    chord is built for the key its notes were triggered with. The audio path
    allocates nothing after construction, and the chord-key update after a
    trigger is a flag that a 30 ms timer picks up, never a posted message. */
class ChordGenerator : public Arpeggiator::ArpClient,
                       public juce::AudioProcessorValueTreeState::Listener,
                       public juce::ChangeListener,
                       private ChordEngine::Signals
{
public:
    /** The chord in force for every instance of the process: its notes in the
        degree order 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, the octave it was built in,
        the chord key in force and the one last requested by a trigger.

        The notes are written by the audio thread of any instance (a
        trigger, a rebuild) and by the message thread only for a selection
        of its own (selectChord with rebuilt notes) or while no block runs;
        writers never wait for each other, the keys are single atomics. The
        current chord key is the message thread's, set once a trigger's
        request is delivered; setCurrentChordKey posts a change message to
        the registered change listeners (message thread). */
    class CgChordState : public juce::ChangeBroadcaster,
                         public ChordStore
    {
    public:
        ~CgChordState() override = default;

        void setChord (const juce::Array<int>& notes, int octave) override = 0;
        virtual void setCurrentChordKey (int chordKey) = 0;
        void setRequestedChordKey (int chordKey) override = 0;
        virtual juce::Array<int> getChordNotes() = 0;
        int getChordOctave() override = 0;
        int getCurrentChordKey() override = 0;
        int getRequestedChordKey() override = 0;

        /** Copies the notes into the caller's array without allocating while
            its storage suffices (the audio thread's read). */
        void getChordNotes (juce::Array<int>& destination) override = 0;

        /** The notes with the chord key they were built for, published under
            the same flag, so that a reader never pairs a chord with the key of
            another. setChord leaves that key as it is. */
        void setChordWithKey (const juce::Array<int>& notes, int octave, int chordKey) override = 0;
        void getChordWithKey (juce::Array<int>& destination, int& octave, int& chordKey) override = 0;

        /** A listener told on the message thread of each new current chord
            key. Here the framework's list, which only the message thread may
            change; a state shared across instances keeps one of its own. */
        virtual void addChordKeyListener (juce::ChangeListener* listener) { addChangeListener (listener); }
        virtual void removeChordKeyListener (juce::ChangeListener* listener) { removeChangeListener (listener); }
    };

    /** The processor is the only listener. Every call comes on the message
        thread, the list is called there only: the trigger keys (slots 2 and
        3) the audio thread queued, in its order, ahead of the chord change
        they led to. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void currentChordKeyChanged (ChordGenerator* source, int chordKey) = 0;
        virtual void triggerNoteOn (ChordGenerator* source, int note) = 0;
        virtual void triggerNoteOff (ChordGenerator* source, int note) = 0;
        virtual void chordNamesChanged (ChordGenerator* source, int index, const juce::StringArray& names) = 0;
        virtual void keyMappingChanged (ChordGenerator* source, int keyIndex, int mappedKey) = 0;
    };

    ChordGenerator (DataModel& model, PlaybackTiming* timing, CgChordState* chordState, int index);
    ~ChordGenerator() override;

    /** Any thread: nothing reaches this generator's listeners from the
        message thread once it returns (chord keys, names, trigger keys; a
        call under way is waited for). The owner calls it first when it is
        destroyed, before the listeners go. */
    void stopCallingListeners();

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    int getIndex() const noexcept { return index; }
    const juce::Identifier& getChordTypeId (int key) const;
    int getSelectedPattern() const noexcept { return engine.getSelectedPattern(); }
    RealtimeSafeAsyncFunctionInvoker& getLabelUpdater() noexcept { return labelUpdater; }
    HoldProcessor& getHold() noexcept { return engine.getHold(); }
    StepSequencer& getStepSequencer() noexcept { return engine.getStepSequencer(); }
    StepPatternBinding& getStepPatterns() noexcept { return stepPatterns; }

    // Per-block stages (audio thread), in the order runBlock calls them.
    void processTriggerNotes (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi, int numSamples);
    void processStepSequencer (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi, int numSamples);
    void processRepeat (int numSamples, juce::MidiBuffer& midi);
    void processVelocityPatterns (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi);
    void processStrum (const juce::MidiMessage& event, int samplePosition, juce::MidiBuffer& out);
    void processStrumStage (juce::MidiBuffer& midi, int numSamples);
    void processStack (juce::MidiBuffer& midi);
    void processAftertouch (juce::MidiBuffer& midi);

    /** Every stage above on the chord-stream buffer, in order, then the
        output guard that keeps each generated note struck once. */
    void runBlock (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi, int numSamples);

    /** Ends every note this generator has sounding (at sample 0 of midi) and
        forgets its triggers, chords and arpeggios: used as the plug-in is
        switched off. Audio thread. */
    void endAllNotes (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi, int numSamples);

    // Chord selection ---------------------------------------------------------

    void prepareChordForTrigger (int triggerNote);   // audio thread

    /** Message thread. With rebuildNotes, a selection of its own (the editor
        resetting the chord): the notes of chordKey are built and both chord
        keys set. Without, a trigger's request delivered: only the current
        chord key follows, so a request the audio made since stays. */
    void selectChord (int chordKey, bool rebuildNotes);

    /** Message thread: the values the chord is built from changed here; the
        first block after builds it again for the chord key of its notes (at
        once while no block runs), without touching the chord keys. Nothing
        for a change mirrored from where it was applied. */
    void requestChordRebuild();

    bool setKeyMapping (int keyIndex, int mappedKey); // message thread
    void applyChordGroup (int chordGroup);            // message thread
    int getAppliedChordGroup() const noexcept { return chordGroup; }

    static bool isChordStepInactive (DataModel& dataModel, int generator, int chordKey, int tone);
    juce::Array<int> findChordNotesWithPitchClass (int pitchClass, bool adjusted);
    juce::StringArray getRomanNumeralsForKeys() const;
    void computeChordNames (juce::StringArray& out);
    static int getTriadQuality (int root, int scale, int degree);

    /** The chord note after the accidental and octave codes of its tone. */
    int adjustChordNote (int note, int chordKey, int tone) const noexcept;

    // Arpeggiator::ArpClient (audio thread)
    void playArpNote (Arpeggiator& source, int alwaysZero, int tag, int heldPitchClass, int heldNote, int note,
                      int velocity, int samplePosition, juce::Array<SoundingNote>& sounding,
                      MidiAppender& out) override;
    void getArpNotes (juce::Array<ArpNote>& result, Arpeggiator& source, int alwaysZero, int heldNote,
                      bool directionFlag, int startOffset) override;

    /** The trigger's chord key, delivered by the 30 ms update. */
    void handleAsyncUpdate();
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void parameterChanged (const juce::String& parameterId, float newValue) override;

    static constexpr int numKeys = ChordEngine::numKeys;
    static constexpr int numTones = ChordEngine::numTones;
    static constexpr int numChordNumbers = ChordEngine::numChordNumbers; // chord numbers 1..12 in ids

private:
    void createParameters();
    ChordEngine::Parameters lookUpParameters();

    void enterAudio() noexcept;                // audio thread: hands the engine its song
    void chordKeyPending() noexcept override;  // ChordEngine::Signals

    juce::String getChordName (const SongView& song, int key, int scale, const ChordNotes& notes, int chordKey) const;

    template <typename Callback>
    void callListeners (Callback&& callback);
    void deliverKeyNotes();

    DataModel& model;
    CgChordState* chordState;
    const int index;
    int chordGroup = -1;

    ChordEngine engine;
    StepPatternBinding stepPatterns { engine.getStepSequencer() };
    // Added and removed while the processor is built or destroyed, called
    // from the message thread's updates.
    juce::Array<Listener*> listeners; // message thread only
    RealtimeSafeAsyncFunctionInvoker labelUpdater;
    RealtimeSafeAsyncFunctionInvoker chordKeyUpdater; // the deferred chord-key update of a trigger

    /** On the steps both the model and the generator follow: one registration
        for the two, each a look-up of the id's text in the value-tree state.
        Calls them in the order two registrations did, the model first. */
    struct StepListener : juce::AudioProcessorValueTreeState::Listener
    {
        StepListener (juce::AudioProcessorValueTreeState::Listener& first, juce::AudioProcessorValueTreeState::Listener& second)
            : model (first), generator (second) {}

        void parameterChanged (const juce::String& parameterId, float newValue) override
        {
            model.parameterChanged (parameterId, newValue);
            generator.parameterChanged (parameterId, newValue);
        }

        juce::AudioProcessorValueTreeState::Listener& model;
        juce::AudioProcessorValueTreeState::Listener& generator;
    };

    StepListener stepListener;
    juce::StringArray listenedIds; // stepListener's registrations, removed on destruction
    juce::Array<int> rebuildScratch; // the message thread's rebuild while no block runs

    JUCE_DECLARE_NON_COPYABLE (ChordGenerator)
};
