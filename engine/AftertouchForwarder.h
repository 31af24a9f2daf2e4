#pragma once

#include "engine/SoundingNote.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <limits>

/** Passes polyphonic pressure played on an input key on to every note that
    key has generated. The engine records, as it goes through a block, which
    notes each input key generates from which sample on, and the pressure each
    key receives; process then writes the forwarded pressure and cuts every
    history back to the state at the end of the block.

    One per engine, audio thread only. Fixed storage: each input note keeps up
    to maxHistory changes and maxPressure pressure values per block; beyond
    that the oldest change is dropped and the newest pressure value overwrites
    the previous one.

    Most blocks carry no pressure, and then only what each key holds at the
    block's end matters: the changes are logged and each key's latest state
    followed, a few instructions a note. The first pressure of a block
    replays the log into the full histories, which then take the rest of the
    block's changes, and those of the blocks after it until one comes without
    pressure. */
class AftertouchForwarder
{
public:
    AftertouchForwarder();

    void recordPressure (const juce::MidiMessage& polyPressure, int samplePosition);
    void recordPressure (int note, int value, int samplePosition);

    /** From samplePosition on, generatedNote belongs to inputNote only. */
    void recordGenerated (int inputNote, int samplePosition, const SoundingNote& generatedNote);

    /** recordGenerated for each of count distinct notes, in that order: a
        chord struck by one key at one sample. */
    void recordGeneratedChord (int inputNote, int samplePosition, const SoundingNote* notes, int count);

    /** From samplePosition on, inputNote has generated nothing. */
    void clearGenerated (int inputNote, int samplePosition);

    /** clearGenerated, then recordGenerated of generatedNote, at one
        sample: a key that struck one note of its own. */
    void replaceGenerated (int inputNote, int samplePosition, const SoundingNote& generatedNote);

    /** Writes the block's forwarded pressure on outputChannel (1..16). */
    void process (int outputChannel, juce::MidiBuffer& out)
    {
        // Following the latest states, every change of a block is logged:
        // a block that logged none has nothing to settle.
        if (! intoHistories && numLogged == 0)
            return;
        processChanges (outputChannel, out);
    }

    static constexpr int maxHistory = 32;
    static constexpr int maxPressure = 32;

private:
    static constexpr int numNotes = 128;

    // A set of notes as two words, walked by its set bits only. Left unset
    // by default, so that the histories' unused slots cost nothing to make;
    // NoteSet {} is the empty set.
    struct NoteSet
    {
        std::array<std::uint64_t, 2> words;

        bool test (int note) const noexcept { return ((words[(size_t) (note >> 6)] >> (note & 63)) & 1u) != 0; }
        void set (int note) noexcept { words[(size_t) (note >> 6)] |= std::uint64_t { 1 } << (note & 63); }
        void reset (int note) noexcept { words[(size_t) (note >> 6)] &= ~(std::uint64_t { 1 } << (note & 63)); }
        void reset() noexcept { words = {}; }
        bool any() const noexcept { return (words[0] | words[1]) != 0; }
    };

    // Input notes as four words of 32, for the per-block walks. Notes are
    // 0..127 wherever these are used: unsigned, a word and a bit are a shift
    // and a mask.
    using NoteMask = std::array<juce::uint32, numNotes / 32>;
    static size_t wordOf (int note) noexcept { return (size_t) ((unsigned) note >> 5); }
    static juce::uint32 bitOf (int note) noexcept { return 1u << ((unsigned) note & 31u); }

    // The slots of a history or a pressure list past its size are never
    // read, so they are left unset until written.
    struct Change
    {
        int position;
        NoteSet notes;
    };

    struct History
    {
        std::array<Change, maxHistory> changes;
        int size = 0;
    };

    struct Pressure
    {
        int position;
        int value;
    };

    struct PressureList
    {
        std::array<Pressure, maxPressure> values;
        int size = 0;
    };

    // A forwarded value waiting to be merged into the block.
    struct Forwarded
    {
        int position = 0;
        juce::uint8 note = 0;
        juce::uint8 value = 0;
    };

    static constexpr int maxForwarded = 256;

    void processChanges (int outputChannel, juce::MidiBuffer& out);
    void forward (int position, int note, int value, juce::MidiBuffer& out);
    void mergeForwarded (juce::MidiBuffer& out);

    static int findLatestAtOrBefore (const History& history, int samplePosition) noexcept;
    static NoteSet& changeAt (History& history, int samplePosition, const NoteSet& initial) noexcept;
    static void mark (NoteMask& mask, int inputNote, bool on) noexcept
    {
        auto& word = mask[wordOf (inputNote)];
        const auto bit = bitOf (inputNote);
        word = on ? (word | bit) : (word & ~bit);
    }

    void touch (int inputNote) noexcept;
    void noteGenerated (int inputNote, int generatedNote) noexcept;

    // What recordGenerated does to the other keys' latest states.
    void takeFromHolders (int samplePosition, int generatedNote) noexcept;
    void recordInHistories (int inputNote, int samplePosition, int generatedNote);
    void clearInHistories (int inputNote, int samplePosition);
    void log (int kind, int inputNote, int samplePosition, int generatedNote);
    void replayLog();
    // notes becomes what key holds, and the relation by note follows.
    static void replaceNotes (std::array<NoteMask, numNotes>& byNote, NoteSet& held, int key, const NoteSet& notes) noexcept
    {
        for (size_t word = 0; word < notes.words.size(); ++word)
        {
            for (auto bits = held.words[word] & ~notes.words[word]; bits != 0; bits &= bits - 1)
                mark (byNote[word * 64 + (size_t) __builtin_ctzll (bits)], key, false);
            for (auto bits = notes.words[word] & ~held.words[word]; bits != 0; bits &= bits - 1)
                mark (byNote[word * 64 + (size_t) __builtin_ctzll (bits)], key, true);
        }
        held = notes;
    }
    void setLatest (int inputNote, const NoteSet& notes) noexcept;
    void rebuildLatest() noexcept;
    void settleHistories();
    // Before a key's latest notes change in a block: what its history
    // should hold, kept while that history waits.
    void keepBlockStart (int inputNote) noexcept
    {
        const auto word = wordOf (inputNote);
        const auto bit = bitOf (inputNote);
        if ((unsettled[word] & ~kept[word] & bit) == 0)
            return;
        blockStartNotes[(size_t) inputNote] = latestNotes[(size_t) inputNote];
        kept[word] |= bit;
    }
    void bringHistoriesUpToDate() noexcept;

    std::array<History, numNotes> generated;
    // Bit n of word n / 32: generated[n] has changes, pressure[n] has values,
    // generated[n] changed in this block. Few input keys have any, so each
    // block walks only those (the arrays are large, and most blocks carry no
    // pressure at all).
    NoteMask withHistory {};
    NoteMask withPressure {};
    NoteMask touched {};
    std::array<PressureList, numNotes> pressure;

    // Every note a key's history may hold (a superset: a note taken from the
    // key stays until the block's end), and the same relation by generated
    // note, so that handing a note to a key visits only its possible owners.
    std::array<NoteSet, numNotes> mayHold {};
    std::array<NoteMask, numNotes> mayBeHeldBy {};

    // Each key's notes at its latest change, the change's position (none:
    // no change yet), and per generated note the keys that hold it there.
    // Between blocks the histories hold exactly these states, at sample 0.
    // A position is the block's only while its tag is the block's number: a
    // block's end moves every key's latest change to the next block's start
    // (0, or none for a key holding nothing) by counting on, with no walk.
    static constexpr int noChange = std::numeric_limits<int>::min();
    std::array<NoteSet, numNotes> latestNotes {};
    std::array<int, numNotes> latestPosition;
    std::array<juce::uint32, numNotes> latestBlock {};
    juce::uint32 block = 1;
    int latestAt (int inputNote) const noexcept
    {
        const auto n = (size_t) inputNote;
        return latestBlock[n] == block ? latestPosition[n] : (latestNotes[n].any() ? 0 : noChange);
    }
    void moveLatest (int inputNote, int samplePosition) noexcept
    {
        latestPosition[(size_t) inputNote] = samplePosition;
        latestBlock[(size_t) inputNote] = block;
    }
    void nextBlock() noexcept
    {
        // A tag left from 2^32 blocks ago would read as this block's.
        if (++block == 0)
        {
            latestBlock.fill (0);
            block = 1;
        }
    }
    std::array<NoteMask, numNotes> latestHolders {};
    NoteMask changedLatest {};
    NoteMask movedOnly {}; // keys whose latest change only moved, holding nothing
    juce::uint32 changedWords = 0; // bit w: changedLatest[w] or movedOnly[w] holds a key
    void markChanged (NoteMask& mask, int inputNote) noexcept
    {
        mark (mask, inputNote, true);
        changedWords |= 1u << wordOf (inputNote);
    }
    NoteMask staleLatest {}; // while the histories lead: keys whose latest state may be out of date

    // While the latest states lead, a block without pressure leaves the
    // histories as they are: the keys whose histories wait for their latest
    // state at the last block's end, and those of them whose state changed
    // since, with that state. Only pressure reads the histories.
    NoteMask unsettled {};
    NoteMask kept {};
    std::array<NoteSet, numNotes> blockStartNotes {};

    // The block's changes in the order they came, while no pressure came.
    struct LoggedChange
    {
        int position;
        juce::uint8 kind; // 0: generated, 1: cleared, 2: cleared, then generated
        juce::uint8 inputNote;
        juce::uint8 generatedNote;
    };
    static constexpr int maxLogged = 512;
    std::array<LoggedChange, maxLogged> logged;
    int numLogged = 0;
    bool intoHistories = false; // this block's changes go straight into the histories (the latest states wait)

    // The forwarded values come key by key, so out of time order: they are
    // collected, sorted and merged into the block in one pass.
    std::array<Forwarded, maxForwarded> forwarded {};
    int numForwarded = 0;
    juce::uint8 forwardStatus = 0xa0;
    juce::MidiBuffer work;

    JUCE_DECLARE_NON_COPYABLE (AftertouchForwarder)
};
