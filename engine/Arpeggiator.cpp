#include "engine/Arpeggiator.h"

#include <cmath>
#include <limits>

namespace
{
// A step shorter than this would make the step loop run (nearly) forever.
constexpr double minimumStepTicks = 1.0;

juce::MidiMessage noteOffFor (const SoundingNote& sounding)
{
    return juce::MidiMessage::noteOff (juce::jlimit (1, 16, sounding.channel),
                                       juce::jlimit (0, 127, sounding.note),
                                       (juce::uint8) 0);
}

// The bytes of noteOffFor, without a message.
void addNoteOff (MidiAppender& out, const SoundingNote& sounding, int samplePosition)
{
    const juce::uint8 bytes[] { (juce::uint8) (0x80 + juce::jlimit (1, 16, sounding.channel) - 1),
                                (juce::uint8) juce::jlimit (0, 127, sounding.note), 0 };
    out.addLater (bytes, 3, samplePosition);
}
} // namespace

int Arpeggiator::ArpClient::arpNoteCount (Arpeggiator&, int, bool, int, int)
{
    return 0;
}

ArpNote Arpeggiator::ArpClient::arpNoteAt (Arpeggiator&, int, bool, int, int)
{
    return {};
}

Arpeggiator::Arpeggiator (ArpClient* clientToUse, PlaybackTiming* timingToUse)
    : client (clientToUse), timing (timingToUse)
{
    for (auto& record : records)
        record.sounding.ensureStorageAllocated (reservedSoundingNotes);

    noteList.ensureStorageAllocated (reservedListEntries);
    kept.ensureStorageAllocated (reservedSoundingNotes);
    replacedNoteOffs.ensureSize (512);
}

const juce::Array<ArpNote>& Arpeggiator::askForArpNotes (int note, bool directionFlag, int startOffset)
{
    noteList.clearQuick();
    client->getArpNotes (noteList, *this, 0, note, directionFlag, startOffset);
    return noteList;
}

void Arpeggiator::setHeld (int note, bool isOn) noexcept
{
    auto& word = held[(size_t) (note >> 6)];
    const auto bit = juce::uint64 { 1 } << (note & 63);
    word = isOn ? (word | bit) : (word & ~bit);
}

// Ascending note order, over the held set as it was when the walk began.
template <typename Visit>
void Arpeggiator::forEachHeld (Visit&& visit) const
{
    const auto snapshot = held;
    for (size_t w = 0; w < snapshot.size(); ++w)
        for (auto bits = snapshot[w]; bits != 0; bits &= bits - 1)
            visit ((int) (w * 64) + __builtin_ctzll (bits));
}

Arpeggiator::Rates Arpeggiator::readRates() const noexcept
{
    return { timing->getSafeBpm(), timing->getSafeSampleRate(), (double) timing->ticksPerQuarterNote };
}

double Arpeggiator::ticksForSamples (const Rates& rates, double samples) noexcept
{
    return samples / rates.sampleRate * rates.bpm / 60.0 * rates.ticksPerQuarterNote;
}

double Arpeggiator::offsetOfTick (const Rates& rates, double tick, double blockStart) noexcept
{
    // nearbyint rounds ties to even, as the tick grid was specified with.
    return std::nearbyint ((tick - blockStart) / rates.ticksPerQuarterNote * 60.0 / rates.bpm * rates.sampleRate);
}

// Judged on the rounded sample, so that a tick on a block boundary lands on
// the first sample of the next block whatever the block sizes. One offset
// answers both whether the tick is due and where.
int Arpeggiator::dueSample (const Rates& rates, double tick, double blockStart, int numSamples) noexcept
{
    if (! (tick >= 0.0))
        return notDue;
    const auto offset = offsetOfTick (rates, tick, blockStart);
    return offset < numSamples ? (int) juce::jlimit (0.0, (double) (numSamples - 1), offset) : notDue;
}

void Arpeggiator::addNote (int note, juce::uint8 velocity, int samplePosition, int directionMode, bool repeat)
{
    if (! juce::isPositiveAndBelow (note, numNotes))
        return;

    auto& record = records[(size_t) note];

    if (isHeld (note))
    {
        // The replaced record's notes still need their note-offs; there is no
        // output buffer here, so they wait for the next process/release call.
        for (const auto& entry : record.sounding)
            if (! isSoundingForOtherNote (note, entry))
                replacedNoteOffs.addEvent (noteOffFor (entry), juce::jmax (0, samplePosition));
    }
    else
    {
        setHeld (note, true);
        ++numHeld;
    }

    earliestTick = unknownTick;
    record.nextStepTick = ticksForSamples (readRates(), juce::jmax (0, samplePosition));
    record.noteOffTick = -1.0;
    record.startOffset = 0;
    record.stepIndex = -1;
    record.velocity = (juce::uint8) juce::jlimit (1, 127, (int) velocity);
    record.directionFlag = false;
    record.repeat = repeat;
    record.sounding.clearQuick();

    const auto count = addCount++;

    if (directionMode == 1)
    {
        record.directionFlag = true;
    }
    else if (directionMode == 3)
    {
        record.directionFlag = (count % 2) == 0;
    }
    else if (directionMode == 4)
    {
        // Seeding reads the clocks: only the random direction needs it.
        record.random.setSeedRandomly();
        record.directionFlag = record.random.nextBool();
        record.startOffset = record.random.nextInt (6);
    }

    position = 0.0;
}

// The appender puts every step where addEvent would: straight into the
// block, without a buffer of steps to merge.
void Arpeggiator::process (int numSamples, int running, int velocityStep, float stepLengthInQuarters,
                           float gate, juce::MidiBuffer& out)
{
    MidiAppender appender (out);
    process (numSamples, running, velocityStep, stepLengthInQuarters, gate, appender);
}

void Arpeggiator::releaseHeldNote (int note, int samplePosition, MidiAppender& out)
{
    flushReplacedNoteOffs (std::numeric_limits<int>::max(), out);

    if (! juce::isPositiveAndBelow (note, numNotes) || ! isHeld (note))
        return;

    stopSoundingNotes (note, samplePosition, out);
    setHeld (note, false);
    --numHeld;
    earliestTick = unknownTick;
    records[(size_t) note].sounding.clearQuick();
}

void Arpeggiator::releaseAllHeld (int samplePosition, MidiAppender& out)
{
    flushReplacedNoteOffs (std::numeric_limits<int>::max(), out);

    forEachHeld ([&] (int note) { releaseHeldNote (note, samplePosition, out); });
}

bool Arpeggiator::isSoundingForOtherNote (int note, const SoundingNote& entry) const noexcept
{
    for (size_t w = 0; w < held.size(); ++w)
        for (auto bits = held[w]; bits != 0; bits &= bits - 1)
        {
            const auto other = (int) (w * 64) + __builtin_ctzll (bits);
            if (other != note && records[(size_t) other].sounding.contains (entry))
                return true;
        }

    return false;
}

// Inline in its callers: nearly every call is the only held note's.
inline void Arpeggiator::stopSoundingNotes (int note, int samplePosition, MidiAppender& out)
{
    auto& sounding = records[(size_t) note].sounding;
    if (sounding.isEmpty())
        return;

    // The only held note (the melody holds one at a time) shares nothing:
    // every note ends, in the order the general walk would end them. Its
    // note-offs are written at once (the buffer ends as addEvent would
    // leave it either way): one note's steps and note-offs, and a release
    // from a walk in time order, come in order, and only the walk across
    // held notes needs them to wait.
    const auto word = (size_t) (note >> 6);
    if (held[word] == juce::uint64 { 1 } << (note & 63) && held[1 - word] == 0)
    {
        const auto at = juce::jmax (0, samplePosition);
        for (int i = sounding.size(); --i >= 0;)
        {
            const auto& entry = sounding.getReference (i);
            const juce::uint8 bytes[] { (juce::uint8) (0x80 + juce::jlimit (1, 16, entry.channel) - 1),
                                        (juce::uint8) juce::jlimit (0, 127, entry.note), 0 };
            out.add (bytes, 3, at);
        }
        sounding.clearQuick();
        return;
    }

    stopSharedSoundingNotes (note, samplePosition, out);
}

void Arpeggiator::stopSharedSoundingNotes (int note, int samplePosition, MidiAppender& out)
{
    auto& sounding = records[(size_t) note].sounding;

    // A note another held note also sounds stays on until that one ends it.
    // The ended ones are dropped by copying the rest to the spare list and
    // swapping: Array::remove would shrink the reserved storage.
    kept.clearQuick();
    for (int i = sounding.size(); --i >= 0;)
    {
        const auto& entry = sounding.getReference (i);

        if (isSoundingForOtherNote (note, entry))
            kept.add (entry);
        else
            addNoteOff (out, entry, juce::jmax (0, samplePosition));
    }

    sounding.clearQuick();
    for (int i = kept.size(); --i >= 0;)
        sounding.add (kept.getReference (i));
}

void Arpeggiator::endPendingNoteOffs (const Rates& rates, int samplePosition, int numSamples, double blockStart,
                                      MidiAppender& out)
{
    forEachHeld ([&] (int note)
    {
        auto& record = records[(size_t) note];

        if (record.noteOffTick < 0.0)
            return;

        // Never before a step this record played later in the block.
        const auto sample = dueSample (rates, record.noteOffTick, blockStart, numSamples);
        const auto due = sample != notDue ? sample : samplePosition;
        stopSoundingNotes (note, juce::jmax (record.lastStepSample, juce::jmin (due, samplePosition)), out);
        record.noteOffTick = -1.0;
    });
}

void Arpeggiator::flushReplacedNoteOffs (int lastSample, MidiAppender& out)
{
    // Asked on every release: the inline test of the bytes, not a call.
    if (replacedNoteOffs.data.isEmpty())
        return;

    for (const auto metadata : replacedNoteOffs)
        out.addLater (metadata.data, metadata.numBytes, juce::jmin (metadata.samplePosition, lastSample));

    replacedNoteOffs.clear();
}

double Arpeggiator::earliestOf (const ArpHeldNote& record, double earliest) noexcept
{
    earliest = juce::jmin (earliest, record.nextStepTick);
    return record.noteOffTick >= 0.0 ? juce::jmin (earliest, record.noteOffTick) : earliest;
}

// Inline in the block's two walks: a call per step would cost its entry.
[[gnu::always_inline]] inline bool Arpeggiator::stepRecord (int note, const Block& block, MidiAppender& out)
{
    const auto& rates = block.rates;
    const auto blockStart = block.start;
    const auto numSamples = block.numSamples;
    auto& record = records[(size_t) note];

    if (const auto off = dueSample (rates, record.noteOffTick, blockStart, numSamples); off != notDue)
    {
        stopSoundingNotes (note, off, out);
        record.noteOffTick = -1.0;
    }

    for (;;)
    {
        // A step due in this block and not before its start, from one offset.
        const auto offset = offsetOfTick (rates, record.nextStepTick, blockStart);
        if (! (offset >= 0.0 && record.nextStepTick >= 0.0 && offset < numSamples))
            return true;
        const auto stepSample = (int) juce::jmin ((double) (numSamples - 1), offset);

        // A client that keeps its lists gives the length and, below,
        // the one entry the step plays. Every position the step takes
        // modulo the length is at most beyond.
        const auto keeps = client->keepsArpNotes();
        const auto beyond = juce::jmax (record.stepIndex, record.startOffset) + 1;
        const auto size = keeps ? client->arpNoteCount (*this, note, record.directionFlag, record.startOffset, beyond)
                                : askForArpNotes (note, record.directionFlag, record.startOffset).size();

        if (size <= 0)
        {
            // The client's stop signal: nothing more steps in this block
            // and the clock stands still, but no gated note is left on.
            endPendingNoteOffs (rates, stepSample, numSamples, blockStart, out);
            return false;
        }

        if (record.repeat && record.noteOffTick < 0.0)
            record.noteOffTick = record.nextStepTick + block.gateLength;

        if (record.repeat || record.stepIndex < 0 || record.stepIndex % size != record.startOffset % size)
        {
            if (record.stepIndex < 0)
                record.stepIndex = record.startOffset % size;

            // The list may have shrunk since the last step; the index
            // carries on modulo the new length.
            const auto at = record.stepIndex % size;
            const auto entry = keeps ? client->arpNoteAt (*this, note, record.directionFlag, record.startOffset, at)
                                     : noteList.getReference (at);
            client->playArpNote (*this, 0, entry.tag, note % 12, note, entry.note, record.velocity,
                                 stepSample, record.sounding, out);
            record.lastStepSample = stepSample;
            record.stepIndex = (record.stepIndex + 1) % size;
        }

        if (const auto off = dueSample (rates, record.noteOffTick, blockStart, numSamples); off != notDue)
        {
            stopSoundingNotes (note, off, out);
            record.noteOffTick = -1.0;
        }

        record.nextStepTick += block.stepTicks;
        record.velocity = (juce::uint8) juce::jlimit (1, 127, (int) record.velocity + block.velocityStep);
    }
}

void Arpeggiator::process (int numSamples, int running, int velocityStep, float stepLengthInQuarters,
                           float gate, MidiAppender& out)
{
    if (numSamples <= 0)
        return;

    flushReplacedNoteOffs (numSamples - 1, out);

    if (numHeld == 0)
        return;

    const auto stepTicks = (double) ((float) timing->ticksPerQuarterNote * stepLengthInQuarters);
    const auto blockStart = position;
    const auto rates = readRates();
    const auto blockEnd = blockStart + ticksForSamples (rates, numSamples);

    if (running == 0 || ! (stepTicks >= minimumStepTicks) || ! std::isfinite (stepTicks))
    {
        // No step in this block: its note-offs wait for none.
        forEachHeld ([this] (int note) { records[(size_t) note].lastStepSample = 0; });
        endPendingNoteOffs (rates, 0, numSamples, blockStart, out);
        return;
    }

    // Nothing due before the block ends: no record would change.
    if (earliestTick >= 0.0 && dueSample (rates, earliestTick, blockStart, numSamples) == notDue)
    {
        position = blockEnd;
        return;
    }
    earliestTick = unknownTick;

    const Block block { rates, blockStart, numSamples, velocityStep, stepTicks,
                        (std::isfinite (gate) ? juce::jmax (0.0, (double) gate) : 1.0) * stepTicks };

    // The only held note (the melody holds one at a time): no walk over the
    // held set before, during or after its steps.
    if (numHeld == 1)
    {
        const auto note = held[0] != 0 ? __builtin_ctzll (held[0]) : 64 + __builtin_ctzll (held[1]);
        auto& record = records[(size_t) note];
        record.lastStepSample = 0;
        if (! stepRecord (note, block, out))
            return;

        position = blockEnd;
        const auto earliest = earliestOf (record, std::numeric_limits<double>::max());
        earliestTick = earliest >= 0.0 && std::isfinite (earliest) ? earliest : unknownTick;
        return;
    }

    // Only held records' step samples are read (endPendingNoteOffs).
    forEachHeld ([this] (int note) { records[(size_t) note].lastStepSample = 0; });

    const auto heldAtStart = held;
    for (size_t w = 0; w < heldAtStart.size(); ++w)
    {
        for (auto bits = heldAtStart[w]; bits != 0; bits &= bits - 1)
        {
            const auto note = (int) (w * 64) + __builtin_ctzll (bits);
            if (isHeld (note) && ! stepRecord (note, block, out))
                return;
        }
    }

    position = blockEnd;

    auto earliest = std::numeric_limits<double>::max();
    forEachHeld ([&] (int note) { earliest = earliestOf (records[(size_t) note], earliest); });
    earliestTick = earliest >= 0.0 && std::isfinite (earliest) ? earliest : unknownTick;
}
