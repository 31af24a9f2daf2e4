#pragma once

#include "engine/MidiAppender.h"
#include "engine/PlaybackTiming.h"
#include "engine/SoundingNote.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** One entry of the note list a client hands to its arpeggiator. */
struct ArpNote
{
    int tag = 0;
    int note = 0;
};

/** Turns held notes into tempo-synced steps on a clock of ticks
    (PlaybackTiming::ticksPerQuarterNote per quarter note) that restarts at the
    current block whenever a note is added. It keeps one record per held input
    note; which notes a step plays is entirely the client's choice, asked for
    at every step.

    A record with repeat set plays its list cyclically and ends every step
    gate x step later; one without plays the list once (a strum) and its notes
    sound until the held note is released.

    Owned by an engine, which is its client. Every call comes from the audio
    thread of that engine's instance, so nothing here locks; the records live
    in fixed storage, one slot per note number, and nothing allocates after
    construction as long as a record sounds at most reservedSoundingNotes
    notes. Destroying it drops the records without sending note-offs. */
class Arpeggiator
{
public:
    /** The engine side of an arpeggiator. Both calls receive the calling
        arpeggiator so that a client with several can tell them apart; the int
        after it is always 0. */
    class ArpClient
    {
    public:
        virtual ~ArpClient() = default;

        /** Writes the step's note-on into out at samplePosition and adds what
            it started to sounding, which the arpeggiator ends later. The steps
            of different held notes come out of time order: write them with
            addLater. */
        virtual void playArpNote (Arpeggiator& source, int alwaysZero, int tag, int heldPitchClass,
                                  int heldNote, int note, int velocity, int samplePosition,
                                  juce::Array<SoundingNote>& sounding, MidiAppender& out) = 0;

        /** Adds the notes of one held note to result (handed over empty, with
            storage reserved). An empty list stops the arpeggio for the block. */
        virtual void getArpNotes (juce::Array<ArpNote>& result, Arpeggiator& source, int alwaysZero,
                                  int heldNote, bool directionFlag, int startOffset) = 0;

        /** For a client that keepsArpNotes: the length of the list getArpNotes
            would add, without the list (0 is the stop signal). A list longer
            than beyond may be given as any length above it: the step only
            reduces positions up to beyond by it. */
        virtual int arpNoteCount (Arpeggiator& source, int heldNote, bool directionFlag, int startOffset, int beyond);

        /** For a client that keepsArpNotes: the entry at index (below the count
            just given) of that list, asked right after arpNoteCount. */
        virtual ArpNote arpNoteAt (Arpeggiator& source, int heldNote, bool directionFlag, int startOffset, int index);

        bool keepsArpNotes() const noexcept { return keeps; }

    protected:
        // Set once, before the first block: a step then asks for the one
        // entry it plays, not for the whole list.
        bool keeps = false;
    };

    Arpeggiator (ArpClient* client, PlaybackTiming* timing);

    /** directionMode uses the strum-mode numbering: 0 off, 1 up, 2 down,
        3 alternate, 4 random. Replacing a record still ends its notes, in the
        next process or releaseNote call, at samplePosition. */
    void addNote (int note, juce::uint8 velocity, int samplePosition, int directionMode, bool repeat);

    /** Every output goes through an appender as addLater, so the events
        land as addEvent would have put them, in constant time each. */
    void releaseNote (int note, int samplePosition, MidiAppender& out)
    {
        // Every chord key asks, strum on or off: nothing held and nothing
        // replaced is nothing to do, and no call.
        if (hasWork())
            releaseHeldNote (note, samplePosition, out);
    }
    void releaseAll (int samplePosition, MidiAppender& out)
    {
        if (hasWork())
            releaseAllHeld (samplePosition, out);
    }

    /** Runs one block after the block's notes were added and released.
        While running is 0, the step is shorter than one tick, or the client
        returns an empty list, no steps are walked, the clock stands still and
        the gated notes still waiting for their note-off are ended. The steps
        land anywhere in the block: a caller that has written the block
        already passes an appender on a buffer of its own and merges. */
    void process (int numSamples, int running, int velocityStep, float stepLengthInQuarters,
                  float gate, MidiAppender& out);

    // As above, into a whole block, each step where addEvent would put it.
    void process (int numSamples, int running, int velocityStep, float stepLengthInQuarters,
                  float gate, juce::MidiBuffer& out);

    int getNumHeldNotes() const noexcept { return numHeld; }

    static constexpr int reservedSoundingNotes = 32;
    static constexpr int reservedListEntries = 256;

private:
    bool hasWork() const noexcept { return numHeld > 0 || ! replacedNoteOffs.data.isEmpty(); }
    void releaseHeldNote (int note, int samplePosition, MidiAppender& out);
    void releaseAllHeld (int samplePosition, MidiAppender& out);

    struct ArpHeldNote
    {
        double nextStepTick = 0.0;
        double noteOffTick = -1.0; // -1: no note-off pending
        int startOffset = 0;
        int stepIndex = -1;        // -1 before the first step
        juce::uint8 velocity = 0;
        bool directionFlag = false;
        bool repeat = false;
        int lastStepSample = 0;    // within the current block
        juce::Array<SoundingNote> sounding;
        juce::Random random { 1 };
    };

    static constexpr int numNotes = 128;

    // The tempo and rate as the clock divides by them: read once per call
    // that converts ticks and samples, as they hold for the whole block,
    // not tested again at every step.
    struct Rates
    {
        double bpm, sampleRate, ticksPerQuarterNote;
    };
    Rates readRates() const noexcept;
    static double ticksForSamples (const Rates& rates, double samples) noexcept;
    static double offsetOfTick (const Rates& rates, double tick, double blockStart) noexcept;
    // The sample of the block a tick lands on, or notDue.
    static constexpr int notDue = -1;
    static int dueSample (const Rates& rates, double tick, double blockStart, int numSamples) noexcept;
    // What every record's walk in one block shares.
    struct Block
    {
        Rates rates;
        double start;
        int numSamples, velocityStep;
        double stepTicks, gateLength;
    };
    // Plays a record's due steps and note-offs; false after the client's
    // stop signal, which ends the block's walk.
    bool stepRecord (int note, const Block& block, MidiAppender& out);
    // The earlier of earliest and the next tick the record waits for.
    static double earliestOf (const ArpHeldNote& record, double earliest) noexcept;
    bool isSoundingForOtherNote (int note, const SoundingNote& entry) const noexcept;
    void stopSoundingNotes (int note, int samplePosition, MidiAppender& out);
    void stopSharedSoundingNotes (int note, int samplePosition, MidiAppender& out);
    void endPendingNoteOffs (const Rates& rates, int samplePosition, int numSamples, double blockStart, MidiAppender& out);
    void flushReplacedNoteOffs (int lastSample, MidiAppender& out);
    bool isHeld (int note) const noexcept { return ((held[(size_t) (note >> 6)] >> (note & 63)) & 1u) != 0; }
    void setHeld (int note, bool isOn) noexcept;
    const juce::Array<ArpNote>& askForArpNotes (int note, bool directionFlag, int startOffset);
    template <typename Visit>
    void forEachHeld (Visit&& visit) const;

    ArpClient* client;
    PlaybackTiming* timing;
    std::array<ArpHeldNote, numNotes> records;
    // Held notes as bits (note n: bit n % 64 of word n / 64), so that the
    // per-block and per-note-off walks visit only the held notes.
    std::array<juce::uint64, 2> held {};
    int numHeld = 0;
    int addCount = 0;
    double position = 0.0;
    // The earliest tick any held record waits for (a step or a note-off),
    // as the last walk left them; unknown (negative) once a record changed
    // outside a walk. A block that ends before it has nothing to walk.
    static constexpr double unknownTick = -1.0;
    double earliestTick = unknownTick;

    juce::Array<ArpNote> noteList;
    juce::Array<SoundingNote> kept; // stopSoundingNotes' work list
    juce::MidiBuffer replacedNoteOffs;

    JUCE_DECLARE_NON_COPYABLE (Arpeggiator)
};
