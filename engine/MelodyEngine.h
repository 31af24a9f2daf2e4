#pragma once

#include "engine/AftertouchForwarder.h"
#include "engine/Arpeggiator.h"
#include "engine/ChordStore.h"
#include "engine/HoldProcessor.h"
#include "engine/KeyNotificationQueue.h"
#include "engine/MelodyEventFifo.h"
#include "engine/MidiAppender.h"
#include "engine/MidiRecords.h"
#include "engine/NoteOutputGuard.h"
#include "engine/PlaybackTiming.h"
#include "engine/SharedChord.h"
#include "engine/SongView.h"
#include "engine/SoundingNote.h"
#include "engine/StackProcessor.h"
#include "engine/StepSequencer.h"
#include "engine/VelocityPatternProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

/** What the melody lock plays: keys from middle C up are locked to the scale
    or to the current chord's tones in one of five melody modes, or
    arpeggiated with one of six presets, then shaped by the step sequencer,
    velocity patterns, stacking and aftertouch forwarding. Every melody event
    leaves one scheduling window late, so that a chord triggered just after a
    melody key still governs it.

    Holds no model: it reads the song through a SongView and its settings
    through the raw values in Parameters, both filled by its owner (the
    MelodyLock). The stages run on the audio thread and allocate nothing;
    key notes go into a fixed queue and one call of Signals, which only
    raises a flag. */
class MelodyEngine : public Arpeggiator::ArpClient,
                     private HoldProcessor::KeyMapper
{
public:
    static constexpr int numArpSlots = 6;
    static constexpr int numPatterns = 4;
    static constexpr int numGenerators = 8; // groups whose chord steps the lock reads
    static constexpr int inputCapacity = 256;
    static constexpr int pendingCapacity = 16384;
    static constexpr int maxPatternRounds = 40;

    struct SlotValues
    {
        std::atomic<float>* mode = nullptr;
        std::atomic<float>* algorithm = nullptr;
        std::atomic<float>* chord = nullptr;
        std::atomic<float>* octave = nullptr;
        std::atomic<float>* gate = nullptr;
    };

    /** Where the engine reads its settings; a null value reads as 0. */
    struct Parameters
    {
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
        std::array<std::atomic<float>*, numPatterns> patternSustain {};
        std::array<std::atomic<float>*, numPatterns> patternGate {};
        std::array<std::atomic<float>*, numPatterns> patternSwing {};
        std::atomic<float>* mapping = nullptr;
        std::atomic<float>* strumVelocity = nullptr;
        // "cg0Chord<k+1>Step<d>Accidental" by key and tone
        std::array<std::array<std::atomic<float>*, 10>, 12> accidentals {};
        // "cg<g>Chord<k+1>Step<d>Active" by generator, key and tone; null where absent
        std::array<std::array<std::array<std::atomic<float>*, 10>, 12>, numGenerators> stepActive {};
        // Raised after every store into the accidentals and the first
        // generator's actives: while it stays, what was looked up in them is
        // kept from block to block. Null: they are read again every block.
        const std::atomic<juce::uint32>* stepsVersion = nullptr;
    };

    /** Audio thread: key notes are queued; the owner tells the message
        thread, without waiting. */
    class Signals
    {
    public:
        virtual ~Signals() = default;
        virtual void keyNotesPending() noexcept = 0;
    };

    MelodyEngine (PlaybackTiming* timing, ChordStore& chordStore, Signals& signals, int index);
    ~MelodyEngine() override;

    /** Message thread, before the first block. */
    void setParameters (const Parameters& values);
    const Parameters& getParameters() const noexcept { return parameters; }

    int getIndex() const noexcept { return index; }
    HoldProcessor& getHold() noexcept { return hold; }
    StepSequencer& getStepSequencer() noexcept { return stepSequencer; }
    KeyNotificationQueue& getKeyNotes() noexcept { return keyNotes; }

    /** Audio thread: the song the following stages read. */
    void setSong (const SongView& song) noexcept { blockSong = song; }

    // Audio thread ---------------------------------------------------------------

    /** A note or poly-pressure message of the melody stream, as raw bytes
        (at least one), queued for the block's stages. */
    void addInputEvent (const juce::uint8* data, int numBytes, int samplePosition) noexcept
    {
        // Inline for the usual event, a three-byte note in time order with
        // room left: it is written as the general path would write it.
        if (numBytes == 3 && (data[0] & 0xe0) == 0x80 && data[1] < 0x80 && numInputEvents < inputCapacity
            && (numInputEvents == 0 || samplePosition >= lastInputPosition))
            appendInputNote (data, samplePosition);
        else
            addAnyInputEvent (data, numBytes, samplePosition);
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

    void runBlock (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi,
                   int numSamples, int window, bool hostIsPlaying);
    void endAllNotes (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi, int numSamples);

    // Queries --------------------------------------------------------------------

    /** The note the current melody mode plays for a key (white-key index,
        octave, pitch class), with a copy of the shared chord of its own:
        message thread. */
    int mapInputNote (const SongView& song, int whiteKeyIndex, int octave, int pitchClass);

    int melodyMode() const noexcept;

    // Arpeggiator::ArpClient (audio thread)
    void playArpNote (Arpeggiator& source, int alwaysZero, int tag, int heldPitchClass, int heldNote, int note,
                      int velocity, int samplePosition, juce::Array<SoundingNote>& sounding,
                      MidiAppender& out) override;
    void getArpNotes (juce::Array<ArpNote>& result, Arpeggiator& source, int alwaysZero, int heldNote,
                      bool directionFlag, int startOffset) override;
    int arpNoteCount (Arpeggiator& source, int heldNote, bool directionFlag, int startOffset, int beyond) override;
    ArpNote arpNoteAt (Arpeggiator& source, int heldNote, bool directionFlag, int startOffset, int step) override;

    /** The pattern (1..12) applied to an oriented note list; pure. */
    static void applyArpPattern (int algorithm, const juce::Array<ArpNote>& list, juce::Array<ArpNote>& result);

private:
    /** The shared chord as the stages see it, copied only when a new one
        was published, with what the per-note look-ups derive from it. */
    struct ChordSnapshot
    {
        ChordStore::ChordCopy copy;
        int size = 0;
        int octave = 4;
        int chordKey = 0;
        // The first tone of each pitch class, -1 for none: the tone a
        // mapped note takes its accidental from.
        std::array<juce::int8, 12> toneOfPitchClass {};

        void adopt() noexcept;          // copy was refreshed
        void forgetLookUps() noexcept;  // the steps are found again
        void forgetMappings() noexcept; // the keys are mapped again

        // getScaleDegreeAtOrBelow, kept for the last pitch class and scale
        // asked: every key of a block asks the same.
        int scaleDegreeAtOrBelow (int pitchClass, int scale) const;
        // getScaleNote, with the row of the last scale asked.
        int scaleNote (int key, int scale, int degree, int octave) const;

        // degreePitchClassOf, kept for the last chord key and white-key offset.
        int keyPitchClass (const SongView& song, int key) const noexcept;

        mutable std::array<int, 2> degreeQuery { -1, -1 };
        mutable int degree = 0;
        mutable std::array<int, 2> keyQuery { -1, -1 };
        mutable int keyClass = 0;
        mutable int rowScale = -1;
        mutable const juce::Array<int>* row = nullptr;

        // applyChordStepAccidental's finding per chord-key pitch class and
        // tone, kept from the first look-up after the steps were last
        // forgotten: in the low byte 1 no step active, 2 + the accidental
        // code otherwise; valid where the bits above it are the generation.
        mutable std::array<std::array<juce::uint32, 10>, 12> findings {};
        juce::uint32 generation = 1; // below 1 << 24
        // A look-up went past the first generator, whose later steps are raw
        // values no writer announces: the next read forgets them all.
        mutable bool readLaterGenerators = false;
        juce::uint32 stepsVersion = 0;  // of Parameters::stepsVersion, when last forgotten
        int highestGenerator = -1;      // the generators the look-ups walk, read with the chord

        // mapKey's note per key, valid where its stamp is mappingGeneration:
        // kept while the chord, the steps and what mapNote reads of the song
        // and the settings stay.
        mutable std::array<int, 128> mapped {};
        mutable std::array<juce::uint32, 128> mappedStamps {};
        juce::uint32 mappingGeneration = 1;
        std::array<juce::uint64, 2> mappedWith { ~juce::uint64 {}, ~juce::uint64 {} }; // mode and inversions, key, scale, offset

        // The settings mapNote reads, as they were when the chord was read.
        int mode = 0;
        bool inversions = false;

        int entry (int i) const noexcept { return juce::isPositiveAndBelow (i, size) ? copy.notes[(size_t) i] : 0; }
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

    void readChord (ChordSnapshot& snapshot) const;
    // As readChord, keeping the look-ups and mappings that still hold.
    void readAudioChord();
    // The chord stage has run for the whole block before this engine's
    // stages: one read serves every stage of the block.
    void readChordOncePerBlock()
    {
        if (! chordReadInBlock)
        {
            readAudioChord();
            chordReadInBlock = true;
        }
    }
    // The note a key plays with the block's song and chord.
    int mapKey (int note) const noexcept;
    int mapNote (const SongView& song, int whiteKeyIndex, int octave, int pitchClass, const ChordSnapshot& chord) const noexcept;
    int applyChordStepAccidental (const SongView& song, int note, int chordKey, int tone, const ChordSnapshot& chord) const noexcept;
    // The finding's low byte for a key's tone, read from the steps.
    [[gnu::noinline]] juce::uint32 findChordStepAccidental (int key, int tone, const ChordSnapshot& chord) const noexcept;
    int confineToKeyOctave (const SongView& song, int input, int note, const ChordSnapshot& chord) const noexcept;
    int mapHeldKey (int note) noexcept override;
    // The pattern arpNoteCount found, from the block's chord and song.
    void pickArpPattern (int heldNote, int algorithm, int chordSize, int octaves, bool sorted);
    void readArpTones (int heldNote, int chordSize, bool sorted);
    // The picked pattern's length, or one above beyond for a longer one.
    int arpPatternLength (int beyond);
    int arpToneNote (int tone) const noexcept;
    // The entry of the tones' list with their octave copies, before the pattern.
    ArpNote arpListEntry (int position);

    void handleNoteOn (int note, int velocity, int t, int numSamples, int window, MidiAppender& out,
                       const juce::AudioPlayHead::CurrentPositionInfo& position);
    void handleNoteOff (int note, int t, MidiAppender& out);
    void startPendingArpNote (int limit);
    void rebasePending() noexcept;
    void passQuietBlock (int numSamples, int window, const juce::AudioPlayHead::CurrentPositionInfo& position);
    void resetPending() noexcept;
    // ownKey: the key's note-on, which also clears what the key generated.
    SoundingNote emitMelodyNote (int inputNote, int note, int velocity, int chordOctave, int t, MidiAppender& out,
                                 bool ownKey = false);
    static void addNoteOff (const SoundingNote& sounding, int t, MidiAppender& out);
    int findStepStart (int t, const juce::AudioPlayHead::CurrentPositionInfo& position, int numSamples, int window);
    StepSequencer::PatternChoice currentPattern() const noexcept;
    bool isArpeggioActive() const noexcept;

    const SlotValues& preset() const noexcept;
    float arpStepLength() const noexcept;
    int rounded (const std::atomic<float>* value) const noexcept;
    float raw (const std::atomic<float>* value) const noexcept;

    PendingArpNote pendingArpNote;
    int blockPreset = 0;     // the arpeggio preset, read at the start of each block
    const int index;
    ChordStore& chordState;
    Signals& signals;
    PlaybackTiming* timing;
    Parameters parameters;
    int lastGeneratorWithSteps = -1; // of parameters.stepActive
    SongView blockSong; // audio thread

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

    KeyNotificationQueue keyNotes;
    juce::MidiBuffer outputBuffer;
    StepSequencer stepSequencer;
    AftertouchForwarder aftertouch;
    // The block's input events as MidiBuffer records, normalised as
    // MelodyEvent leaves them and in time order (an event pushed before a
    // later one goes where addEvent puts it), at most inputCapacity of them.
    static constexpr int inputRecordBytes = MidiRecords::headerBytes + 3;
    using InputStore = std::array<juce::uint8, (size_t) (inputCapacity * inputRecordBytes)>;
    std::array<InputStore, 2> inputStores;
    juce::uint8* inputRecords = inputStores[0].data(); // the store this block's input goes to
    int numInputEvents = 0;
    int lastInputPosition = 0;
    juce::MidiBuffer inputBuffer; // the records handed to a merge
    void dropInputEvent (bool incomingIsNoteOff) noexcept;
    void addAnyInputEvent (const juce::uint8* data, int numBytes, int samplePosition) noexcept;
    void appendInputNote (const juce::uint8* data, int samplePosition) noexcept
    {
        const auto channel = (juce::uint8) (data[0] & 0x0f);
        const auto isNoteOn = (data[0] & 0x10) != 0 && data[2] != 0;
        const auto bit = (juce::uint16) (1u << channel);
        auto& mask = inputHeld[(size_t) data[1]];
        mask = (juce::uint16) (isNoteOn ? (mask | bit) : (mask & ~bit));

        auto* const at = inputRecords + numInputEvents * inputRecordBytes;
        juce::writeUnaligned<juce::int32> (at, samplePosition);
        juce::writeUnaligned<juce::uint16> (at + sizeof (juce::int32), (juce::uint16) 3);
        at[MidiRecords::headerBytes] = (juce::uint8) ((isNoteOn ? 0x90 : 0x80) | channel);
        at[MidiRecords::headerBytes + 1] = data[1];
        at[MidiRecords::headerBytes + 2] = isNoteOn ? juce::jmin (data[2], (juce::uint8) 127) : (juce::uint8) 0;
        lastInputPosition = samplePosition;
        ++numInputEvents;
    }
    void startBlock() noexcept;
    void queueKeyNotes (const juce::uint8* first, const juce::uint8* last);
    // midi's events and, merged into them as takeInputEvents would, the input
    // records from inputFirst up to inputLast.
    // Given notesAt, the events due in the block go straight to the melody
    // notes' handler, where they would come out written in time order (as
    // processMelodyNotes would walk them), and true is returned: the block
    // then holds what the handler wrote.
    bool scheduleNoteEvents (juce::MidiBuffer& midi, const juce::uint8* inputFirst, const juce::uint8* inputLast,
                             int numSamples, int window, const juce::AudioPlayHead::CurrentPositionInfo* notesAt);
    // scheduleNoteEvents' events one by one: the due events written, not
    // handled (kept apart, so that the usual path stays light).
    [[gnu::noinline]] void scheduleInTurn (juce::MidiBuffer& midi, const juce::uint8* inputFirst, const juce::uint8* inputLast,
                                           int numSamples, int window, bool merging);
    // scheduleNoteEvents and processMelodyNotes in one walk, for a window
    // of at least a block and a queue that stays in order and cannot fill.
    void scheduleAndHandle (juce::MidiBuffer& midi, const juce::uint8* inputFirst, const juce::uint8* inputLast,
                            int numSamples, int window, const juce::AudioPlayHead::CurrentPositionInfo& position);
    // processMelodyNotes in three parts: before the block's first event,
    // each event, and after the last.
    void beginMelodyNotes (int numSamples, int window, const juce::AudioPlayHead::CurrentPositionInfo& position);
    void handleMelodyEvent (const juce::uint8* d, int size, int t, int numSamples, int window, MidiAppender& out,
                            const juce::AudioPlayHead::CurrentPositionInfo& position);

    MelodyEventFifo pendingEvents { pendingCapacity };
    // A block's input records, kept in their store as the queue's oldest
    // events (each due at its time plus heldDelay, pendingBase counted in)
    // rather than copied into pendingEvents and back: while any are left,
    // pendingEvents is empty. Anything that walks the queue otherwise moves
    // them into it first (spillHeldInput).
    const juce::uint8* heldNext = nullptr;
    const juce::uint8* heldEnd = nullptr;
    int heldDelay = 0;
    int numPending() const noexcept { return (int) (heldEnd - heldNext) / inputRecordBytes + pendingEvents.size(); }
    bool nothingPending() const noexcept { return heldNext == heldEnd && pendingEvents.size() == 0; }
    void spillHeldInput() noexcept;
    // A queued event's position is the sample it is due at in this block
    // plus pendingBase, so that moving them all on a block raises the base
    // alone. In order while no event was queued before a later-due one.
    int pendingBase = 0;
    int lastPendingPosition = 0;
    bool pendingInOrder = true;

    // Keys held at the input, per note a mask of channels (bit c - 1 for
    // channel c), for endAllNotes.
    std::array<juce::uint16, 128> inputHeld {};
    juce::MidiBuffer flushBuffer;
    NoteOutputGuard stackGuard { 32 * 1024 };
    NoteOutputGuard outputGuard { 32 * 1024 };

    ChordSnapshot audioChord;                 // audio thread only
    bool chordReadInBlock = false;            // since the block's takeInputEvents
    juce::Array<int> diatonicChord;           // reserved, for the fallback chord
    juce::Array<int> noChordNotes;            // the stack's empty chord list
    // The chord tones the preset arpeggiates, sorted or in chord order, each
    // worked out at the first step that plays it (all at once when sorted):
    // kept for the chord size, the held note's octave and the sorting under
    // one of audioChord's mapping generations.
    std::array<ArpNote, 10> arpTones {}; // at most every tone of a chord
    int numArpTones = 0;
    juce::uint32 arpTonesKnown = 0; // bit t: arpTones[t] is worked out
    const int* arpDegrees = nullptr;
    int arpDegreesFor = -1; // the chord size arpDegrees lists
    int arpTonesOctave = 0;
    std::array<juce::uint64, 2> arpBaseAsked {};
    juce::uint32 arpBaseGeneration = 0;
    // The pattern arpNoteCount last found, for arpNoteAt, kept for the same
    // question while audioChord's mappingGeneration stays: algorithm, chord
    // size, octaves, sorting, the held note's octave and (a single mapped
    // note) its pitch class.
    struct ArpPick
    {
        int algorithm = 0;
        int listSize = 0; // the tones and their octave copies
        int length = 0;   // of the pattern over them, once known
        // For the patterns that end where the first note returns: the
        // position it returns at (0 while unknown), and how far it was
        // looked for.
        int returnsAt = 0;
        int returnLookedUpTo = 0;
        bool backwards = false;
        int single = 0;   // the one note of the mapped-note pattern
        // The positions the patterns from the middle out and from the ends
        // in visit, for the algorithm and list size they were walked for.
        std::array<int, maxPatternRounds + 1> rounds {};
        int roundsFor = 0;
        int roundsLength = 0;
    };
    ArpPick arpPick;
    std::array<juce::uint64, 3> arpNotesAsked {};
    juce::uint32 arpNotesGeneration = 0;

    JUCE_DECLARE_NON_COPYABLE (MelodyEngine)
};
