#pragma once

#include "core/ParameterIds.h"
#include "core/RealtimeSafeAsyncFunctionInvoker.h"
#include "core/StepPatternBinding.h"
#include "engine/PlaybackTiming.h"
#include "engine/AftertouchForwarder.h"
#include "engine/Arpeggiator.h"
#include "engine/ChordGenerator.h"
#include "engine/HoldProcessor.h"
#include "engine/KeyNotificationQueue.h"
#include "engine/MelodyEventFifo.h"
#include "engine/MidiAppender.h"
#include "engine/NoteOutputGuard.h"
#include "engine/SoundingNote.h"
#include "engine/StackProcessor.h"
#include "engine/StaticCgChordState.h"
#include "engine/StepSequencer.h"
#include "engine/VelocityPatternProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

class DataModel;

/** The melody engine, "Smart Scale/Multi Arp": keys from middle C up are
    locked to the scale or to the current chord's tones in one of five melody
    modes, or arpeggiated with one of six presets, then shaped by the step
    sequencer, velocity patterns, stacking and aftertouch forwarding. Every
    melody event leaves the lock one scheduling window late, so that a chord
    triggered just after a melody key still governs it.

    Owned by the processor (one per instance, index 0), created after the
    chord generator it follows. Construction, destruction, the listener list,
    every listener call and the key labels belong to the message thread (the
    audio thread queues its key notes); the stages run on the
    audio thread in the order runBlock shows; parameterChanged runs where the
    parameter was set and only raises flags. The audio path reads parameters
    through raw-value pointers looked up here and allocates nothing. */
class MelodyLock : public Arpeggiator::ArpClient,
                   public juce::AudioProcessorValueTreeState::Listener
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

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    int getIndex() const noexcept { return index; }
    HoldProcessor& getHold() noexcept { return hold; }
    StepSequencer& getStepSequencer() noexcept { return stepSequencer; }
    StepPatternBinding& getStepPatterns() noexcept { return stepPatterns; }
    RealtimeSafeAsyncFunctionInvoker& getLabelUpdater() noexcept { return labelUpdater; }

    // Audio thread ---------------------------------------------------------------

    /** The processor hands over each note and poly-pressure message of the
        melody stream before the stages run. */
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
        octave, pitch class). Reads the shared chord into a local copy, so it
        allocates: message thread (key labels, the chord-tone query). */
    int mapInputNote (int whiteKeyIndex, int octave, int pitchClass);

    /** Twelve labels, C first: white keys (all keys in "Chromatic Scale") name
        the note they play, the chord root's marked with a tab and "Root";
        black keys name their arpeggio preset's pattern. Message thread. */
    juce::StringArray& computeKeyLabels (juce::StringArray& out);

    // Arpeggiator::ArpClient (audio thread)
    void playArpNote (Arpeggiator& source, int alwaysZero, int tag, int heldPitchClass, int heldNote, int note,
                      int velocity, int samplePosition, juce::Array<SoundingNote>& sounding,
                      juce::MidiBuffer& out) override;
    void getArpNotes (juce::Array<ArpNote>& result, Arpeggiator& source, int alwaysZero, int heldNote,
                      bool directionFlag, int startOffset) override;

    void parameterChanged (const juce::String& parameterId, float newValue) override;

    /** The pattern (1..12) applied to an oriented note list; pure. */
    static void applyArpPattern (int algorithm, const juce::Array<ArpNote>& list, juce::Array<ArpNote>& result);

    static constexpr int numArpSlots = 6;
    static constexpr int numPatterns = 4;
    static constexpr int inputCapacity = 256;
    static constexpr int pendingCapacity = 16384;
    static constexpr int maxPatternRounds = 40;
    static constexpr int whiteKeySlot = 5;

    static constexpr std::array<int, numArpSlots> defaultArpModes { 4, 6, 4, 6, 9, 6 };
    static constexpr std::array<int, numArpSlots> defaultArpAlgorithms { 12, 9, 8, 10, 11, 0 };

private:
    /** The shared chord as one stage sees it, copied without allocation. */
    struct ChordSnapshot
    {
        std::array<int, StaticCgChordState::reservedNotes> notes {};
        int size = 0;
        int octave = 4;
        int chordKey = 0;

        int entry (int i) const noexcept { return juce::isPositiveAndBelow (i, size) ? notes[(size_t) i] : 0; }
    };

    struct PendingArpNote
    {
        int samplePosition = 0;
        int state = idle;
        int note = 0;
        juce::uint8 velocity = 0;
    };

    // pendingArpNote states
    static constexpr int dueInBlock = 0;
    static constexpr int idle = 1;
    static constexpr int dueLater = 2;

    struct SlotValues
    {
        std::atomic<float>* mode = nullptr;
        std::atomic<float>* algorithm = nullptr;
        std::atomic<float>* chord = nullptr;
        std::atomic<float>* octave = nullptr;
        std::atomic<float>* gate = nullptr;
    };

    void createParameters();
    void lookUpParameters();

    void readChord (ChordSnapshot& snapshot) const;
    void readAudioChord() { readChord (audioChord); }
    int mapNote (int whiteKeyIndex, int octave, int pitchClass, const ChordSnapshot& chord) const noexcept;
    int applyChordStepAccidental (int note, int chordKey, int tone) const noexcept;
    bool isChordStepActive (int generator, int key, int tone) const noexcept;
    int confineToKeyOctave (int input, int note, const ChordSnapshot& chord) const noexcept;
    int melodyMode() const noexcept;

    void handleNoteOn (const juce::MidiMessage& message, int t, int numSamples, int window, MidiAppender& out,
                       const juce::AudioPlayHead::CurrentPositionInfo& position);
    void handleNoteOff (const juce::MidiMessage& message, int t, MidiAppender& out);
    void startPendingArpNote (int limit);
    SoundingNote emitMelodyNote (int inputNote, int note, int velocity, int t, MidiAppender& out);
    int findStepStart (int t, const juce::AudioPlayHead::CurrentPositionInfo& position, int numSamples, int window);
    bool isArpeggioActive() const noexcept;

    const SlotValues& preset() const noexcept;
    float arpStepLength() const noexcept;
    int rounded (const std::atomic<float>* value) const noexcept;
    float raw (const std::atomic<float>* value) const noexcept;

    void updateLabels();
    void deliverKeyNotes();
    template <typename Callback>
    void callListeners (Callback&& callback);

    PendingArpNote pendingArpNote;
    int blockPreset = 0;     // the arpeggio preset, read at the start of each block
    DataModel& model;
    const int index;
    ChordGenerator& chordGenerator;
    juce::SharedResourcePointer<StaticCgChordState> chordState;
    PlaybackTiming* timing;

    Arpeggiator arpeggiator;
    VelocityPatternProcessor velocityPattern;
    StackProcessor stack;
    HoldProcessor hold;

    // Per input key, the note its direct (not arpeggiated) note-on sent: a
    // key sends one at a time, so one fixed slot per key.
    struct HeldMelodyNote
    {
        SoundingNote note;
        bool sounding = false;
    };
    std::array<HeldMelodyNote, 128> heldMelodyNotes {};

    juce::Array<Listener*> listeners;  // message thread only
    KeyNotificationQueue keyNotes;
    juce::MidiBuffer outputBuffer;
    StepSequencer stepSequencer;
    StepPatternBinding stepPatterns { stepSequencer };
    AftertouchForwarder aftertouch;
    MelodyEventFifo inputEvents { inputCapacity };
    MelodyEventFifo pendingEvents { pendingCapacity };
    RealtimeSafeAsyncFunctionInvoker labelUpdater;
    RealtimeSafeAsyncFunctionInvoker keyNotifier;  // drains keyNotes

    // Keys held at the input, per note a mask of channels (bit c - 1 for
    // channel c), for endAllNotes.
    std::array<juce::uint16, 128> inputHeld {};
    juce::MidiBuffer flushBuffer;
    NoteOutputGuard stackGuard { 32 * 1024 };
    NoteOutputGuard outputGuard { 32 * 1024 };

    ChordSnapshot audioChord;                 // audio thread only
    juce::Array<int> audioChordNotes;         // its reserved read buffer
    juce::Array<int> diatonicChord;           // reserved, for the fallback chord
    juce::Array<int> noChordNotes;            // the stack's empty chord list
    juce::Array<ArpNote> arpBaseList;         // reserved, getArpNotes' work lists
    juce::Array<ArpNote> arpOrientedList;

    juce::String patternId;                            // the ids parameterChanged tells apart
    std::array<juce::String, numArpSlots> arpAlgorithmIds;

    // Raw parameter values, looked up once.
    std::atomic<float>* mute = nullptr;
    std::atomic<float>* inversions = nullptr;
    std::array<SlotValues, numArpSlots> slots {};
    std::atomic<float>* velAlgo = nullptr;
    std::atomic<float>* velPeak = nullptr;
    std::atomic<float>* velRange = nullptr;
    std::atomic<float>* outputOctave = nullptr;
    std::atomic<float>* stackMode = nullptr;
    std::atomic<float>* holdActive = nullptr;
    std::atomic<float>* sequencerOn = nullptr;
    std::atomic<float>* pattern = nullptr;
    std::array<std::atomic<float>*, numPatterns> patternSustain {};
    std::array<std::atomic<float>*, numPatterns> patternGate {};
    std::array<std::atomic<float>*, numPatterns> patternSwing {};
    std::atomic<float>* mapping = nullptr;
    std::atomic<float>* strumVelocity = nullptr;
    // "cg0Chord<k+1>Step<d>Accidental" by key and tone
    std::array<std::array<std::atomic<float>*, 10>, 12> accidentals {};
    // "cg<g>Chord<k+1>Step<d>Active" by generator, key and tone; null where absent
    std::array<std::array<std::array<std::atomic<float>*, 10>, 12>, ParameterIds::numGroups> stepActive {};

    JUCE_DECLARE_NON_COPYABLE (MelodyLock)
};
