#pragma once

#include "engine/AftertouchForwarder.h"
#include "engine/Arpeggiator.h"
#include "engine/ChordStore.h"
#include "engine/HoldProcessor.h"
#include "engine/KeyNotificationQueue.h"
#include "engine/NoteOutputGuard.h"
#include "engine/PlaybackTiming.h"
#include "engine/SongView.h"
#include "engine/SoundingNote.h"
#include "engine/StackProcessor.h"
#include "engine/StageBuffer.h"
#include "engine/StepSequencer.h"
#include "engine/VelocityPatternProcessor.h"
#include "engine/theory/ChordTones.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

/** The highest index any chord engine of the process was built with. */
int getHighestChordGeneratorIndex() noexcept;

/** What the chord generator plays: white trigger keys below middle C become
    chords of the song's key and scale, shaped by the per-key chord steps,
    strum, repeat, velocity patterns, stacking, hold and the step sequencer.

    Holds no model: it reads the song through a SongView and its settings
    through the raw values in Parameters, both filled by its owner (the
    ChordGenerator). The stages run on the audio thread and allocate
    nothing; what the message thread must hear (trigger keys, a requested
    chord key) goes into a fixed queue and one call of Signals, which only
    raises a flag. The queries that take a SongView may run on any thread. */
class ChordEngine : public Arpeggiator::ArpClient
{
public:
    static constexpr int numKeys = 12;
    static constexpr int numTones = 10;
    static constexpr int numChordNumbers = 13; // chord numbers 1..12 in ids

    /** Raw values of one chord number's steps; null where no parameter exists. */
    struct StepValues
    {
        std::array<std::atomic<float>*, numTones> accidental {};
        std::array<std::atomic<float>*, numTones> octave {};
        std::array<std::atomic<float>*, numTones> active {};
    };

    /** Where the engine reads its settings; a null value reads as 0. */
    struct Parameters
    {
        std::array<StepValues, numChordNumbers> steps {};
        std::array<std::atomic<float>*, numKeys> keyMapping {};
        std::atomic<float>* mute = nullptr;
        std::atomic<float>* strumMode = nullptr;
        std::atomic<float>* strumDuration = nullptr;
        std::atomic<float>* strumVelocity = nullptr;
        std::atomic<float>* repeatGate = nullptr;
        std::atomic<float>* repeatRate = nullptr;
        std::atomic<float>* outputOctave = nullptr;
        std::atomic<float>* velAlgo = nullptr;
        std::atomic<float>* velPeak = nullptr;
        std::atomic<float>* velRange = nullptr;
        std::atomic<float>* stackMode = nullptr;
        std::atomic<float>* holdActive = nullptr;
        std::atomic<float>* sequencerOn = nullptr;
        std::atomic<float>* pattern = nullptr;
        StepSequencer::PatternParameters patternSustain {};
        StepSequencer::PatternParameters patternGate {};
        StepSequencer::PatternParameters patternSwing {};
    };

    /** Audio thread: the engine has queued trigger keys or asked for a chord
        key; the owner tells the message thread, without waiting. */
    class Signals
    {
    public:
        virtual ~Signals() = default;
        virtual void chordKeyPending() noexcept = 0;
    };

    ChordEngine (PlaybackTiming* timing, ChordStore& chordStore, Signals& signals, int index);
    ~ChordEngine() override;

    /** Message thread, before the first block. */
    void setParameters (const Parameters& values, juce::uint32 chordRebuildCount);
    const Parameters& getParameters() const noexcept { return parameters; }

    int getIndex() const noexcept { return index; }
    int getSelectedPattern() const noexcept;
    HoldProcessor& getHold() noexcept { return hold; }
    StepSequencer& getStepSequencer() noexcept { return stepSequencer; }
    KeyNotificationQueue& getKeyNotes() noexcept { return keyNotes; }

    /** Audio thread: the song the following stages read. */
    void setSong (const SongView& song) noexcept { blockSong = song; }

    // Per-block stages (audio thread), in the order runBlock calls them.
    void processTriggerNotes (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi, int numSamples);
    void processStepSequencer (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi, int numSamples);
    void processRepeat (int numSamples, juce::MidiBuffer& midi);
    void processVelocityPatterns (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi);
    void processStrum (const juce::MidiMessage& event, int samplePosition, MidiAppender& out);

    /** The strum of every event (processStrum), then the strummed notes'
        steps, merged in. */
    void processStrumStage (juce::MidiBuffer& midi, int numSamples);
    void processStack (juce::MidiBuffer& midi);
    void processAftertouch (juce::MidiBuffer& midi);

    /** Every stage above on the chord-stream buffer, in order, then the
        output guard that keeps each generated note struck once. */
    void runBlock (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi, int numSamples);

    /** Ends every note this engine has sounding (at sample 0 of midi) and
        forgets its triggers, chords and arpeggios. Audio thread. */
    void endAllNotes (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi, int numSamples);

    /** Builds the trigger's chord into the store; audio thread. */
    void prepareChordForTrigger (const SongView& song, int triggerNote);

    /** Builds the store's chord again in octave 4, for the chord key of the
        notes in force, and leaves the chord keys alone. Run at the start of a
        block when the song's rebuild count moved (first engine only); the
        owner's thread may run it while no block does. `scratch` holds ten
        notes, so nothing allocates. */
    void rebuildChord (const SongView& song, juce::Array<int>& scratch) noexcept;

    // Queries (any thread) ------------------------------------------------------

    int chordNumberOf (const SongView& song, int chordKey) const;   // P(k) + 1
    int degreeOf (const SongView& song, int chordKey) const;        // D(k)
    int mappedKeyOf (int chordKey) const;
    bool isToneActive (const SongView& song, int chordKey, int tone) const noexcept;

    /** The chord note after the accidental and octave codes of its tone. */
    int adjustChordNote (const SongView& song, int note, int chordKey, int tone) const noexcept;

    // Arpeggiator::ArpClient (audio thread)
    void playArpNote (Arpeggiator& source, int alwaysZero, int tag, int heldPitchClass, int heldNote, int note,
                      int velocity, int samplePosition, juce::Array<SoundingNote>& sounding,
                      MidiAppender& out) override;
    void getArpNotes (juce::Array<ArpNote>& result, Arpeggiator& source, int alwaysZero, int heldNote,
                      bool directionFlag, int startOffset) override;

private:
    void warmUpTables();

    void followInputHeld (const juce::uint8* data, int numBytes) noexcept;
    // processStrumStage: true when it left a plain stream (StackProcessor).
    bool strumStage (juce::MidiBuffer& midi, int numSamples);
    bool strumBlock (juce::MidiBuffer& midi, int numSamples);
    // processRepeat's stage, for a rate r or notes still repeating.
    void repeatStage (int r, int numSamples, juce::MidiBuffer& midi);
    void stackStage (juce::MidiBuffer& midi, bool knownPlain);
    void repeatIfInUse (int numSamples, juce::MidiBuffer& midi);
    void velocityIfInUse (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi);
    // The trigger stage's walk, for a block that is not just an empty one followed.
    void triggerWalk (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi, int numSamples,
                      bool sequencerFollows, bool holdActive, bool followed);
    // processTriggerNotes; sequencerFollows: the step sequencer follows this block's writes.
    void triggerStage (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi, int numSamples,
                       bool sequencerFollows);
    void processStrumEvent (const StageBuffer::Event& event, MidiAppender& out);
    void processChordNoteOn (int trigger, int velocity, int samplePosition, int strumMode, MidiAppender& out);
    void processChordNoteOff (int trigger, int samplePosition, MidiAppender& out);
    void releaseHeldChords (int samplePosition, MidiAppender& out);
    void setHasHeldChord (int trigger, bool has) noexcept;
    void rebuildChordIfAsked() noexcept;
    void rebuildChordFromInputs() noexcept; // the audio side's rebuild, rarely asked: kept out of line
    // Semitones the output octave moves a chord note by (octave 4 plays as written).
    int outputShift() const noexcept;
    void emitChordNote (int trigger, int chordNote, int velocity, int samplePosition,
                        juce::Array<SoundingNote>& sounding, MidiAppender& out);
    const StepValues& stepsOf (const SongView& song, int chordKey) const;
    static bool isActive (const StepValues& entry, int tone) noexcept;
    int adjust (const StepValues& entry, int note, int tone) const noexcept;
    void getStrumNotes (juce::Array<ArpNote>& result, int chordKey, bool ascending);

    int rounded (const std::atomic<float>* value) const noexcept;
    float raw (const std::atomic<float>* value) const noexcept;

    ChordStore& chordState;
    Signals& signals;
    const int index;
    Parameters parameters;
    SongView blockSong; // audio thread

    juce::Array<SoundingNote> triggerNotes;

    // One slot per trigger note in place of a hash map: no allocation per chord.
    std::array<juce::Array<SoundingNote>, 128> heldChords;
    // Triggers with a held chord as bits (note n: bit n % 64 of word n / 64).
    std::array<juce::uint64, 2> hasHeldChord {};

    Arpeggiator strumArpeggiator;
    Arpeggiator repeatArpeggiator;
    VelocityPatternProcessor velocityPattern;
    StackProcessor stack;
    HoldProcessor hold;
    KeyNotificationQueue keyNotes; // trigger keys from the audio thread
    juce::MidiBuffer outputBuffer;
    juce::MidiBuffer stepsBuffer; // the arpeggiators' steps, merged after each stage
    StepSequencer stepSequencer;
    AftertouchForwarder aftertouch;
    PlaybackTiming* timing;
    juce::uint32 seenChordRebuild = 0; // the rebuild count last acted on

    // What the audio side's last rebuild was built from, so a rebuild whose
    // inputs did not move builds nothing (audio thread).
    struct RebuildInputs
    {
        juce::uint64 publication = 0; // of the chord in force, 0: none yet
        int key = -1, scale = -1, degree = -1;
        bool operator== (const RebuildInputs& other) const noexcept
        {
            return publication == other.publication && key == other.key && scale == other.scale && degree == other.degree;
        }
    };
    RebuildInputs lastRebuild;
    // The chord a trigger or the audio side's rebuild last published, or
    // last read when another writer published since (audio thread).
    ChordStore::ChordCopy triggerChord;

    juce::Array<int> sharedNotes;   // audio thread's copy of the shared chord
    juce::Array<int> stackNotes;
    int repeatedNote = -1; // the repeat plays one note at a time

    // The song's chords per degree in octave 0, for a few keys and scales:
    // presets switch between some, and a chord is a function of the three.
    struct DegreeChords
    {
        int key = -1, scale = -1;
        std::array<ChordNotes, 7> chords {};
    };
    std::array<DegreeChords, 8> degreeChords {};
    size_t nextDegreeChords = 0; // the slot a new key and scale take
    const ChordNotes& degreeChord (int key, int scale, int degree) noexcept;

    // The last word on what leaves the engine: every note-on has exactly one note-off.
    NoteOutputGuard outputGuard { 32 * 1024 };
    juce::MidiBuffer guardBuffer;

    // Keys held on the engine's input, per note a mask of channels.
    std::array<juce::uint16, 128> inputHeld {};
    juce::MidiBuffer flushBuffer;

    JUCE_DECLARE_NON_COPYABLE (ChordEngine)
};
