#include "engine/AftertouchForwarder.h"

#include "engine/MidiRecords.h"
#include "engine/StageBuffer.h"

AftertouchForwarder::AftertouchForwarder()
{
    work.ensureSize (StageBuffer::reservedBytes);
    latestPosition.fill (noChange);
}

int AftertouchForwarder::findLatestAtOrBefore (const History& history, int samplePosition) noexcept
{
    for (int i = history.size; --i >= 0;)
        if (history.changes[(size_t) i].position <= samplePosition)
            return i;

    return -1;
}

AftertouchForwarder::NoteSet& AftertouchForwarder::changeAt (History& history, int samplePosition,
                                                             const NoteSet& initial) noexcept
{
    auto index = 0;

    while (index < history.size && history.changes[(size_t) index].position < samplePosition)
        ++index;

    if (index < history.size && history.changes[(size_t) index].position == samplePosition)
        return history.changes[(size_t) index].notes;

    if (history.size == maxHistory)
    {
        // Full: the oldest change goes, which only blurs pressure that came
        // before the later ones.
        for (int i = 1; i < history.size; ++i)
            history.changes[(size_t) (i - 1)] = history.changes[(size_t) i];

        --history.size;
        index = juce::jmax (0, index - 1);
    }

    for (int i = history.size; i > index; --i)
        history.changes[(size_t) i] = history.changes[(size_t) (i - 1)];

    ++history.size;
    history.changes[(size_t) index] = { samplePosition, initial };
    return history.changes[(size_t) index].notes;
}

void AftertouchForwarder::recordPressure (const juce::MidiMessage& polyPressure, int samplePosition)
{
    recordPressure (polyPressure.getNoteNumber(), polyPressure.getAfterTouchValue(), samplePosition);
}

void AftertouchForwarder::recordPressure (int note, int value, int samplePosition)
{
    if (! juce::isPositiveAndBelow (note, numNotes))
        return;

    if (! intoHistories)
        replayLog();

    auto& list = pressure[(size_t) note];
    mark (withPressure, note, true);

    auto index = 0;
    while (index < list.size && list.values[(size_t) index].position < samplePosition)
        ++index;

    if (index < list.size && list.values[(size_t) index].position == samplePosition)
    {
        list.values[(size_t) index].value = value;
        return;
    }

    if (list.size == maxPressure)
    {
        list.values[(size_t) (list.size - 1)] = { juce::jmax (samplePosition, list.values[(size_t) (list.size - 1)].position), value };
        return;
    }

    for (int i = list.size; i > index; --i)
        list.values[(size_t) i] = list.values[(size_t) (i - 1)];

    ++list.size;
    list.values[(size_t) index] = { samplePosition, value };
}

void AftertouchForwarder::touch (int inputNote) noexcept
{
    mark (withHistory, inputNote, true);
    mark (touched, inputNote, true);
}

void AftertouchForwarder::noteGenerated (int inputNote, int generatedNote) noexcept
{
    mayHold[(size_t) inputNote].set (generatedNote);
    mark (mayBeHeldBy[(size_t) generatedNote], inputNote, true);
}

void AftertouchForwarder::recordGenerated (int inputNote, int samplePosition, const SoundingNote& generatedNote)
{
    const auto x = generatedNote.note;

    if (! juce::isPositiveAndBelow (inputNote, numNotes) || ! juce::isPositiveAndBelow (x, numNotes))
        return;

    if (intoHistories)
    {
        recordInHistories (inputNote, samplePosition, x);
        return;
    }

    takeFromHolders (samplePosition, x);
    if (samplePosition >= latestAt (inputNote))
    {
        keepBlockStart (inputNote);
        latestNotes[(size_t) inputNote].set (x);
        mark (latestHolders[(size_t) x], inputNote, true);
        moveLatest (inputNote, samplePosition);
    }
    markChanged (changedLatest, inputNote);
    log (0, inputNote, samplePosition, x);
}

// What the histories would do to each key's latest change: a change at or
// after it is the new latest one, an earlier one leaves it alone.
inline void AftertouchForwarder::takeFromHolders (int samplePosition, int x) noexcept
{
    auto& holders = latestHolders[(size_t) x];
    // Mostly no other key holds the note.
    if ((holders[0] | holders[1] | holders[2] | holders[3]) == 0)
        return;
    for (size_t w = 0; w < holders.size(); ++w)
    {
        for (auto bits = holders[w]; bits != 0; bits &= bits - 1)
        {
            const auto h = (int) (w * 32) + __builtin_ctz (bits);
            if (samplePosition >= latestAt (h))
            {
                keepBlockStart (h);
                latestNotes[(size_t) h].reset (x);
                holders[w] &= ~bitOf (h);
                moveLatest (h, samplePosition);
                markChanged (changedLatest, h);
            }
        }
    }
}

// One key, one sample: the key's own latest state takes every note at once,
// and so does each other holder give them up. Taking a holder's first note
// moves its latest change to this sample, so it gives up the rest too, and
// a holder whose latest change is later keeps them all: each holder is
// visited once, with every note of the chord it holds, as note after note
// would leave it.
void AftertouchForwarder::recordGeneratedChord (int inputNote, int samplePosition, const SoundingNote* notes, int count)
{
    if (intoHistories || numLogged + count > maxLogged || ! juce::isPositiveAndBelow (inputNote, numNotes))
    {
        for (int i = 0; i < count; ++i)
            recordGenerated (inputNote, samplePosition, notes[i]);
        return;
    }

    NoteSet taken {};
    NoteMask holders {};
    for (int i = 0; i < count; ++i)
    {
        const auto x = notes[i].note;
        if (! juce::isPositiveAndBelow (x, numNotes))
            continue;
        taken.set (x);
        for (size_t w = 0; w < holders.size(); ++w)
            holders[w] |= latestHolders[(size_t) x][w];
        logged[(size_t) numLogged++] = { samplePosition, 0, (juce::uint8) inputNote, (juce::uint8) x };
    }
    if (! taken.any())
        return;

    for (size_t w = 0; w < holders.size(); ++w)
    {
        for (auto keys = holders[w]; keys != 0; keys &= keys - 1)
        {
            const auto h = (int) (w * 32) + __builtin_ctz (keys);
            if (samplePosition < latestAt (h))
                continue;
            keepBlockStart (h);
            auto& held = latestNotes[(size_t) h];
            for (size_t word = 0; word < held.words.size(); ++word)
            {
                for (auto bits = held.words[word] & taken.words[word]; bits != 0; bits &= bits - 1)
                    latestHolders[word * 64 + (size_t) __builtin_ctzll (bits)][w] &= ~bitOf (h);
                held.words[word] &= ~taken.words[word];
            }
            moveLatest (h, samplePosition);
            markChanged (changedLatest, h);
        }
    }

    if (samplePosition >= latestAt (inputNote))
    {
        keepBlockStart (inputNote);
        auto& own = latestNotes[(size_t) inputNote];
        for (size_t w = 0; w < taken.words.size(); ++w)
        {
            own.words[w] |= taken.words[w];
            for (auto bits = taken.words[w]; bits != 0; bits &= bits - 1)
                mark (latestHolders[w * 64 + (size_t) __builtin_ctzll (bits)], inputNote, true);
        }
        moveLatest (inputNote, samplePosition);
    }
    markChanged (changedLatest, inputNote);
}

void AftertouchForwarder::recordInHistories (int inputNote, int samplePosition, int x)
{
    const auto& owners = mayBeHeldBy[(size_t) x];
    for (size_t w = 0; w < owners.size(); ++w)
    {
        for (auto bits = owners[w] & withHistory[w]; bits != 0; bits &= bits - 1)
        {
            const auto h = (int) (w * 32) + __builtin_ctz (bits);
            auto& history = generated[(size_t) h];

            // Before the key's first change, its first change's notes (not
            // none) are the ones compared.
            const auto latest = juce::jmax (0, findLatestAtOrBefore (history, samplePosition));

            if (history.changes[(size_t) latest].notes.test (x))
            {
                const auto copy = history.changes[(size_t) latest].notes;
                changeAt (history, samplePosition, copy).reset (x);
                touch (h);
            }
        }
    }

    // The key keeps what it generated before: a strum's earlier notes still
    // sound, so pressure goes on reaching them.
    auto& own = generated[(size_t) inputNote];
    const auto latest = findLatestAtOrBefore (own, samplePosition);
    const auto before = latest >= 0 ? own.changes[(size_t) latest].notes : NoteSet {};
    changeAt (own, samplePosition, before).set (x);
    touch (inputNote);
    noteGenerated (inputNote, x);
}

void AftertouchForwarder::clearGenerated (int inputNote, int samplePosition)
{
    if (! juce::isPositiveAndBelow (inputNote, numNotes))
        return;

    if (intoHistories)
    {
        clearInHistories (inputNote, samplePosition);
        return;
    }

    // A key that held nothing since the block began only moves its latest
    // change (a chord key pressed again): its history stays empty.
    const auto heldNothing = ! latestNotes[(size_t) inputNote].any()
                             && (changedLatest[wordOf (inputNote)] & bitOf (inputNote)) == 0;
    if (samplePosition >= latestAt (inputNote))
    {
        if (! heldNothing)
        {
            keepBlockStart (inputNote);
            setLatest (inputNote, {});
        }
        moveLatest (inputNote, samplePosition);
    }
    markChanged (heldNothing ? movedOnly : changedLatest, inputNote);
    log (1, inputNote, samplePosition, 0);
}

// Both calls' work on the key is done once: its latest change, the block
// start it keeps, its mark and its log entry. Other keys give up the note
// after the key's own notes went, as the two calls leave them.
void AftertouchForwarder::replaceGenerated (int inputNote, int samplePosition, const SoundingNote& generatedNote)
{
    const auto x = generatedNote.note;

    if (intoHistories || numLogged == maxLogged || ! juce::isPositiveAndBelow (inputNote, numNotes)
        || ! juce::isPositiveAndBelow (x, numNotes))
    {
        clearGenerated (inputNote, samplePosition);
        recordGenerated (inputNote, samplePosition, generatedNote);
        return;
    }

    // A latest change after this sample stays the key's own.
    if (samplePosition >= latestAt (inputNote))
    {
        keepBlockStart (inputNote);
        if (latestNotes[(size_t) inputNote].any())
            setLatest (inputNote, {});
        moveLatest (inputNote, samplePosition);
        takeFromHolders (samplePosition, x);
        latestNotes[(size_t) inputNote].set (x);
        mark (latestHolders[(size_t) x], inputNote, true);
    }
    else
    {
        takeFromHolders (samplePosition, x);
    }
    // Changed covers moved: nothing reads the moved mark of a changed key.
    markChanged (changedLatest, inputNote);
    logged[(size_t) numLogged++] = { samplePosition, 2, (juce::uint8) inputNote, (juce::uint8) x };
}

void AftertouchForwarder::clearInHistories (int inputNote, int samplePosition)
{
    changeAt (generated[(size_t) inputNote], samplePosition, {}).reset();
    touch (inputNote);
}

void AftertouchForwarder::log (int kind, int inputNote, int samplePosition, int generatedNote)
{
    if (numLogged == maxLogged)
    {
        replayLog();
        if (kind == 0)
            recordInHistories (inputNote, samplePosition, generatedNote);
        else
            clearInHistories (inputNote, samplePosition);
        return;
    }
    logged[(size_t) numLogged++] = { samplePosition, (juce::uint8) kind, (juce::uint8) inputNote, (juce::uint8) generatedNote };
}

// The histories still hold the block's start: the logged changes go in as
// they came, and the rest of the block goes straight there.
void AftertouchForwarder::replayLog()
{
    bringHistoriesUpToDate();

    // The latest states wait from here on; these are the keys they may hold
    // anything for.
    for (size_t w = 0; w < staleLatest.size(); ++w)
        staleLatest[w] = withHistory[w] | changedLatest[w] | movedOnly[w];
    intoHistories = true;
    for (int i = 0; i < numLogged; ++i)
    {
        const auto& change = logged[(size_t) i];
        if (change.kind != 0)
            clearInHistories (change.inputNote, change.position);
        if (change.kind != 1)
            recordInHistories (change.inputNote, change.position, change.generatedNote);
    }
    numLogged = 0;
}

void AftertouchForwarder::setLatest (int inputNote, const NoteSet& notes) noexcept
{
    replaceNotes (latestHolders, latestNotes[(size_t) inputNote], inputNote, notes);
}

// A block without pressure: each changed key's latest change moves to the
// block's start, where cutting its history back would leave it.
void AftertouchForwarder::settleHistories()
{
    // Only the words with a changed key are visited. The changed keys'
    // histories wait until pressure comes.
    for (auto words = changedWords; words != 0; words &= words - 1)
    {
        const auto w = (size_t) __builtin_ctz (words);
        unsettled[w] |= changedLatest[w];
        movedOnly[w] = 0;
        changedLatest[w] = 0;
    }
    changedWords = 0;
    kept = {};
    numLogged = 0;
    nextBlock();
}

// Each waiting history becomes its key's state at the block's start, as a
// block without pressure would have cut it back.
void AftertouchForwarder::bringHistoriesUpToDate() noexcept
{
    for (size_t w = 0; w < unsettled.size(); ++w)
    {
        for (auto keys = unsettled[w]; keys != 0; keys &= keys - 1)
        {
            const auto n = (int) (w * 32) + __builtin_ctz (keys);
            const auto& last = (kept[w] & bitOf (n)) != 0 ? blockStartNotes[(size_t) n] : latestNotes[(size_t) n];
            auto& history = generated[(size_t) n];
            history.size = 0;
            if (last.any())
            {
                history.changes[0] = { 0, last };
                history.size = 1;
            }
            mark (withHistory, n, history.size > 0);
            replaceNotes (mayBeHeldBy, mayHold[(size_t) n], n, last);
        }
        unsettled[w] = 0;
        kept[w] = 0;
    }
}

// Back from the histories (cut back, so each holds its key's notes at 0):
// the latest states are read from them again.
void AftertouchForwarder::rebuildLatest() noexcept
{
    for (size_t w = 0; w < withHistory.size(); ++w)
        for (auto keys = withHistory[w] | staleLatest[w]; keys != 0; keys &= keys - 1)
        {
            const auto n = (int) (w * 32) + __builtin_ctz (keys);
            const auto has = (withHistory[w] & bitOf (n)) != 0;
            setLatest (n, has ? generated[(size_t) n].changes[0].notes : NoteSet {});
        }
    staleLatest = {};
    changedLatest = {};
    movedOnly = {};
    changedWords = 0;
    numLogged = 0;
    intoHistories = false;
    nextBlock();
}

void AftertouchForwarder::forward (int position, int note, int value, juce::MidiBuffer& out)
{
    if (numForwarded == maxForwarded)
        mergeForwarded (out);
    forwarded[(size_t) numForwarded++] = { position, (juce::uint8) note, (juce::uint8) value };
}

void AftertouchForwarder::mergeForwarded (juce::MidiBuffer& out)
{
    if (numForwarded == 0)
        return;

    // Each value goes after every event at or before its time, as
    // MidiBuffer::addEvent would put it, and equal times keep their order
    // (an insertion sort: stable, in place, and the values of one key
    // already come in order).
    for (int i = 1; i < numForwarded; ++i)
    {
        const auto f = forwarded[(size_t) i];
        auto j = i;
        for (; j > 0 && forwarded[(size_t) (j - 1)].position > f.position; --j)
            forwarded[(size_t) j] = forwarded[(size_t) (j - 1)];
        forwarded[(size_t) j] = f;
    }

    work.clear();
    {
        MidiAppender merged (work);
        const auto* from = out.data.begin();
        const auto* const end = out.data.end();

        for (int i = 0; i < numForwarded; ++i)
        {
            const auto& f = forwarded[(size_t) i];
            auto* upTo = from;
            auto lastTime = 0;
            while (upTo < end && MidiRecords::timeOf (upTo) <= f.position)
            {
                lastTime = MidiRecords::timeOf (upTo);
                upTo = MidiRecords::next (upTo);
            }
            merged.addRecords (from, upTo, lastTime);
            from = upTo;

            const juce::uint8 bytes[] { forwardStatus, f.note, f.value };
            merged.add (bytes, 3, f.position);
        }
        merged.addRecords (from, end);
    }

    out.swapWith (work);
    work.clear();
    numForwarded = 0;
}

void AftertouchForwarder::processChanges (int outputChannel, juce::MidiBuffer& out)
{
    // No pressure came in this block and the latest states were followed:
    // nothing is forwarded.
    if (! intoHistories)
    {
        settleHistories();
        return;
    }

    forwardStatus = (juce::uint8) (0xa0 | (juce::jlimit (1, 16, outputChannel) - 1));
    auto hadPressure = false;

    // Pressure reaches what its key had generated at the pressure's sample,
    // key by key and value by value, the notes in ascending order.
    for (size_t w = 0; w < withPressure.size(); ++w)
    {
        for (auto keys = withPressure[w] & withHistory[w]; keys != 0; keys &= keys - 1)
        {
            const auto n = w * 32 + (size_t) __builtin_ctz (keys);
            const auto& history = generated[n];
            const auto& list = pressure[n];

            for (int p = 0; p < list.size; ++p)
            {
                const auto& record = list.values[(size_t) p];
                const auto latest = findLatestAtOrBefore (history, record.position);

                if (latest < 0)
                    continue;

                const auto& notes = history.changes[(size_t) latest].notes;

                for (size_t word = 0; word < notes.words.size(); ++word)
                    for (auto bits = notes.words[word]; bits != 0; bits &= bits - 1)
                        forward (record.position, (int) (word * 64) + __builtin_ctzll (bits), record.value & 127, out);
            }
        }

        for (auto keys = withPressure[w]; keys != 0; keys &= keys - 1)
            pressure[w * 32 + (size_t) __builtin_ctz (keys)].size = 0;

        hadPressure = hadPressure || withPressure[w] != 0;
        withPressure[w] = 0;
    }
    mergeForwarded (out);

    // Every history changed in this block is cut back to what its key holds
    // at the block's end; the others already are.
    for (size_t w = 0; w < touched.size(); ++w)
    {
        for (auto keys = touched[w]; keys != 0; keys &= keys - 1)
        {
            const auto n = (int) (w * 32) + __builtin_ctz (keys);
            auto& history = generated[(size_t) n];
            const auto last = history.changes[(size_t) (history.size - 1)].notes;
            history.size = 0;

            if (last.any())
            {
                history.changes[0] = { 0, last };
                history.size = 1;
            }
            mark (withHistory, n, history.size > 0);

            replaceNotes (mayBeHeldBy, mayHold[(size_t) n], n, last); // held only drops notes
        }
    }
    touched = {};

    // Pressure tends to come on: the next block goes straight into the
    // histories too, until a block passes without any.
    if (! hadPressure)
        rebuildLatest();
}
