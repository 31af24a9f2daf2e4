#pragma once

#include "core/RealtimeSafeAsyncFunctionInvoker.h"
#include "core/StepPatternBinding.h"
#include "engine/PlaybackTiming.h"
#include "engine/AftertouchForwarder.h"
#include "engine/Arpeggiator.h"
#include "engine/HoldProcessor.h"
#include "engine/KeyNotificationQueue.h"
#include "engine/NoteOutputGuard.h"
#include "engine/SoundingNote.h"
#include "engine/StackProcessor.h"
#include "engine/StepSequencer.h"
#include "engine/VelocityPatternProcessor.h"
#include "engine/theory/ChordTones.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>

class DataModel;

/** The highest index any chord generator of the process was built with. */
int getHighestChordGeneratorIndex() noexcept;

/** The chord engine: white trigger keys below middle C become chords of the
    song's key and scale, shaped by the per-key chord steps, strum, repeat,
    velocity patterns, stacking, hold and the step sequencer.

    Owned by the processor (one per instance, index 0), which runs its stages
    on the audio thread in the order runBlock shows. Construction, destruction,
    chord selection from the editor, labels and the listener list belong to the
    message thread; parameterChanged runs where the parameter was set.

    Parameter values are read through pointers to the value-tree state's raw
    atomics, or to the model's engine values for what a change derives
    (DataModel::getEngineValue), looked up once here. The audio path allocates nothing after
    construction: buffers and lists keep storage reserved up front, and the
    chord-key update after a trigger is a flag that a 30 ms timer picks up,
    never a posted message. */
class ChordGenerator : public Arpeggiator::ArpClient,
                       public juce::AsyncUpdater,
                       public juce::AudioProcessorValueTreeState::Listener,
                       public juce::ChangeListener
{
public:
    /** The chord in force for every instance of the process: its notes in the
        degree order 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, the octave it was built in,
        the chord key in force and the one last requested by a trigger.

        Written from the audio thread of any instance and from the message
        thread; the notes are exchanged under the implementation's lock, the
        keys are single atomics. setCurrentChordKey posts a change message to
        the registered change listeners (message thread). */
    class CgChordState : public juce::ChangeBroadcaster
    {
    public:
        ~CgChordState() override = default;

        virtual void setChord (const juce::Array<int>& notes, int octave) = 0;
        virtual void setCurrentChordKey (int chordKey) = 0;
        virtual void setRequestedChordKey (int chordKey) = 0;
        virtual juce::Array<int> getChordNotes() = 0;
        virtual int getChordOctave() = 0;
        virtual int getCurrentChordKey() = 0;
        virtual int getRequestedChordKey() = 0;

        /** Copies the notes into the caller's array without allocating while
            its storage suffices (the audio thread's read). */
        virtual void getChordNotes (juce::Array<int>& destination) = 0;

        /** The notes with the chord key they were built for, published under
            the same flag, so that a reader never pairs a chord with the key of
            another. setChord leaves that key as it is. */
        virtual void setChordWithKey (const juce::Array<int>& notes, int octave, int chordKey) = 0;
        virtual void getChordWithKey (juce::Array<int>& destination, int& octave, int& chordKey) = 0;
    };

    /** The processor is the only listener. Every call comes on the message
        thread: the trigger keys (slots 2 and 3) the audio thread queued, in
        its order, ahead of the chord change they led to. */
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

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    int getIndex() const noexcept { return index; }
    const juce::Identifier& getChordTypeId (int key) const;
    int getSelectedPattern() const noexcept;
    RealtimeSafeAsyncFunctionInvoker& getLabelUpdater() noexcept { return labelUpdater; }
    HoldProcessor& getHold() noexcept { return hold; }
    StepSequencer& getStepSequencer() noexcept { return stepSequencer; }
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
    void selectChord (int chordKey, bool rebuildNotes);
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
                      juce::MidiBuffer& out) override;
    void getArpNotes (juce::Array<ArpNote>& result, Arpeggiator& source, int alwaysZero, int heldNote,
                      bool directionFlag, int startOffset) override;

    void handleAsyncUpdate() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void parameterChanged (const juce::String& parameterId, float newValue) override;

    static constexpr int numKeys = 12;
    static constexpr int numTones = 10;
    static constexpr int numChordNumbers = 13; // chord numbers 1..12 in ids

private:
    /** Raw values of one chord number's steps; null where no parameter exists. */
    struct StepValues
    {
        std::array<std::atomic<float>*, numTones> accidental {};
        std::array<std::atomic<float>*, numTones> octave {};
        std::array<std::atomic<float>*, numTones> active {};
    };

    void createParameters();
    void lookUpParameters();
    void warmUpTables();

    int chordNumberOf (int chordKey) const;   // P(k) + 1
    int degreeOf (int chordKey) const;        // D(k)
    int mappedKeyOf (int chordKey) const;
    int songKey() const noexcept;
    int songScale() const noexcept;
    bool isToneActive (int chordKey, int tone) const noexcept;

    void processChordNoteOn (int trigger, int velocity, int samplePosition, int strumMode, juce::MidiBuffer& out);
    void processChordNoteOff (int trigger, int samplePosition, juce::MidiBuffer& out);
    void releaseHeldChords (int channel, int samplePosition, juce::MidiBuffer& out);
    void rebuildChordIfAsked() noexcept;
    void emitChordNote (int tone, int chordKey, int trigger, int chordNote, int velocity, int samplePosition,
                        juce::Array<SoundingNote>& sounding, juce::MidiBuffer& out, bool adjust);
    void getStrumNotes (juce::Array<ArpNote>& result, int chordKey, bool ascending);
    float chordGroupRaw() const;
    juce::String getChordName (int key, int scale, const ChordNotes& notes, int chordKey) const;

    int rounded (const std::atomic<float>* value) const noexcept;
    float raw (const std::atomic<float>* value) const noexcept;

    template <typename Callback>
    void callListeners (Callback&& callback);
    void deliverKeyNotes();

    DataModel& model;
    CgChordState* chordState;
    const int index;
    int chordGroup = -1;

    juce::Array<SoundingNote> emittedNotes;
    juce::Array<SoundingNote> triggerNotes;

    // One slot per trigger note in place of a hash map: no allocation per chord.
    std::array<juce::Array<SoundingNote>, 128> heldChords;
    std::array<bool, 128> hasHeldChord {};

    Arpeggiator strumArpeggiator;
    Arpeggiator repeatArpeggiator;
    VelocityPatternProcessor velocityPattern;
    StackProcessor stack;
    HoldProcessor hold;
    // A plain array: the audio thread and the message thread call it at the
    // same time, which a ListenerList's iterator bookkeeping does not allow.
    // It changes only while the processor is built or destroyed.
    juce::Array<Listener*> listeners; // message thread only
    KeyNotificationQueue keyNotes;    // trigger keys from the audio thread
    juce::MidiBuffer outputBuffer;
    StepSequencer stepSequencer;
    StepPatternBinding stepPatterns { stepSequencer };
    AftertouchForwarder aftertouch;
    RealtimeSafeAsyncFunctionInvoker labelUpdater;
    RealtimeSafeAsyncFunctionInvoker chordKeyUpdater; // the deferred chord-key update of a trigger
    PlaybackTiming* timing;
    juce::uint32 seenChordRebuild = 0; // the model's rebuild count last acted on

    juce::Array<int> sharedNotes;   // audio thread's copy of the shared chord
    juce::Array<int> stackNotes;
    juce::Array<int> chordScratch;
    std::array<bool, 128> repeatHeld {};

    // The last word on what leaves the generator: every note-on has exactly one note-off.
    NoteOutputGuard outputGuard { 32 * 1024 };
    juce::MidiBuffer guardBuffer;

    // Keys held on the generator's input, per note a mask of channels.
    std::array<juce::uint16, 128> inputHeld {};
    juce::MidiBuffer flushBuffer;

    std::array<StepValues, numChordNumbers> steps {};
    std::array<std::atomic<float>*, numKeys> keyMappingValues {};
    std::atomic<float>* muteValue = nullptr;
    std::atomic<float>* strumModeValue = nullptr;
    std::atomic<float>* strumDurationValue = nullptr;
    std::atomic<float>* strumVelocityValue = nullptr;
    std::atomic<float>* repeatGateValue = nullptr;
    std::atomic<float>* repeatRateValue = nullptr;
    std::atomic<float>* outputOctaveValue = nullptr;
    std::atomic<float>* velAlgoValue = nullptr;
    std::atomic<float>* velPeakValue = nullptr;
    std::atomic<float>* velRangeValue = nullptr;
    std::atomic<float>* stackModeValue = nullptr;
    std::atomic<float>* holdActiveValue = nullptr;
    std::atomic<float>* sequencerOnValue = nullptr;
    std::atomic<float>* patternValue = nullptr;
    std::array<std::atomic<float>*, 4> patternSustainValues {};
    std::array<std::atomic<float>*, 4> patternGateValues {};
    std::array<std::atomic<float>*, 4> patternSwingValues {};

    juce::StringArray listenedIds; // own and the model's registrations, removed on destruction

    JUCE_DECLARE_NON_COPYABLE (ChordGenerator)
};
