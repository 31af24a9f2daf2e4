#include "engine/MelodyEngine.h"

#include "engine/ChordEngine.h"
#include "engine/MidiRecordWriter.h"
#include "engine/MidiRecords.h"
#include "engine/StageBuffer.h"
#include "engine/theory/ChordTones.h"
#include "engine/theory/NameLists.h"
#include "engine/theory/NoteLengths.h"
#include "engine/theory/NoteSpelling.h"
#include "engine/theory/ScaleTable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{
// A MidiBuffer record: time, size and at least one byte.
constexpr int minRecordBytes = (int) (sizeof (juce::int32) + sizeof (juce::uint16)) + 1;

constexpr std::array<int, 7> chordToneOrder { 0, 2, 4, 6, 1, 3, 5 };

int octaveTwin (int tone) noexcept
{
    switch (tone)
    {
        case 1: return 7;
        case 3: return 8;
        case 5: return 9;
        default: return -1;
    }
}

// For a positive divisor: one division, on the per-note paths.
int floorMod (int value, int divisor) noexcept
{
    const auto r = value % divisor;
    return r < 0 ? r + divisor : r;
}

// The pitch class of each MIDI note, for the per-chord paths.
constexpr std::array<juce::uint8, 128> pitchClassOfNote = []
{
    std::array<juce::uint8, 128> classes {};
    for (size_t n = 0; n < classes.size(); ++n)
        classes[n] = (juce::uint8) (n % 12);
    return classes;
}();

// SongView::degreePitchClass without its calls.
int degreePitchClassOf (const SongView& song, int pitchClass) noexcept
{
    static constexpr std::array<int, 7> majorScale { 0, 2, 4, 5, 7, 9, 11 };
    return majorScale[(size_t) ((song.whiteKeyOffset + getWhiteKeyIndex (pitchClass)) % 7)];
}

// A note message of the length the stages read.
bool carriesNotes (const juce::MidiBuffer& midi) noexcept
{
    for (const auto metadata : MidiRecords (midi))
    {
        const auto type = metadata.data[0] & 0xf0;
        if (metadata.numBytes <= StageBuffer::inlineBytes && (type == 0x80 || type == 0x90))
            return true;
    }
    return false;
}

// Two values as one word: what the kept lists and mappings were made for,
// compared in a step.
constexpr juce::uint64 pairOf (int a, int b) noexcept
{
    return (juce::uint64) (juce::uint32) a << 32 | (juce::uint32) b;
}

bool reversesList (int algorithm) noexcept
{
    switch (algorithm)
    {
        case 1: case 3: case 4: case 5: case 11: return true;
        default: return false;
    }
}

// The patterns' positions in the list they order, without the list: the
// step asks for one entry, and the length alone needs no note but the
// stutter and zigzag patterns' test for the first note's return.

using RoundTrip = std::array<int, MelodyEngine::maxPatternRounds + 1>;

// The positions pattern 6 (from the middle out) or 7 (from the ends in)
// visits over n entries, the first one included: how many it visits.
int walkRoundTrip (int algorithm, int n, RoundTrip& positions) noexcept
{
    const auto out = algorithm == 6;
    const auto s = out ? (n - 1) / 2 : 0;
    const auto direction = out ? 1 : -1;
    auto k = out ? 0 : n;
    auto c = s;
    auto count = 0;
    positions[(size_t) count++] = s;
    while (count <= MelodyEngine::maxPatternRounds)
    {
        const auto sign = (k % 2 == 0) ? 1 : -1;
        k += direction;
        const auto m = k % n;
        c = (m * sign + n + c) % n;
        if (m == 0 && c == s)
            break;
        positions[(size_t) count++] = c;
    }
    return count;
}

bool endsOnTheFirstNote (int algorithm) noexcept
{
    switch (algorithm)
    {
        case 4: case 5: case 8: case 9: return true;
        default: return false;
    }
}

// The first position from `from` up to upTo whose note is the first one's,
// reading the n entries cyclically, or 0: the stutter and zigzag patterns
// end there, or after maxPatternRounds when it lies beyond.
template <typename NoteAt>
int firstReturn (int n, int from, int upTo, NoteAt&& noteAt)
{
    if (from > upTo)
        return 0;
    const auto first = noteAt (0);
    for (int m = from; m <= upTo; ++m)
        if (m == n || noteAt (m) == first)
            return m;
    return 0;
}

int patternLength (int algorithm, int n, int firstReturnAt, int roundTrip) noexcept
{
    if (n <= 0)
        return 0;
    constexpr auto rounds = MelodyEngine::maxPatternRounds;
    switch (algorithm)
    {
        case 1: case 12: return n;
        case 2: case 11: case 3: case 10: return n > 1 ? 2 * (n - 1) : 0;
        case 4: case 9: return firstReturnAt <= rounds ? 3 * firstReturnAt : 1 + 3 * rounds;
        case 5: case 8: return firstReturnAt <= rounds ? 2 * firstReturnAt : 1 + 2 * rounds;
        case 6: case 7: return roundTrip;
        default: return 0;
    }
}

// The position (to be taken modulo n) of the pattern's entry p.
int patternPosition (int algorithm, int n, int p, const RoundTrip& roundTrip) noexcept
{
    switch (algorithm)
    {
        case 2: case 11: return p % 2 == 0 ? 0 : n - 1 - p / 2; // the first against each from the top
        case 3: case 10: return p % 2 == 0 ? 0 : 1 + p / 2;     // the first against each from the second
        case 4: case 9:                                         // steps of three: i, i + 1, i
            return p == 0 ? 0 : (p - 1) / 3 + ((p - 1) % 3 == 1 ? 2 : 1);
        case 5: case 8:                                         // steps of two: i + 1, i
            return p == 0 ? 0 : (p - 1) / 2 + ((p - 1) % 2 == 0 ? 2 : 1);
        case 6: case 7: return roundTrip[(size_t) p];
        default: return p;
    }
}
} // namespace

//==============================================================================
MelodyEngine::MelodyEngine (PlaybackTiming* t, ChordStore& chords, Signals& signalsToUse, int lockIndex)
    : index (lockIndex),
      chordState (chords),
      signals (signalsToUse),
      timing (t),
      arpeggiator (this, t),
      hold (this, t, 4.0),
      stepSequencer (t)
{
    keeps = true;
    diatonicChord.ensureStorageAllocated (numChordTones);

    outputBuffer.ensureSize (StageBuffer::reservedBytes);
    inputBuffer.ensureSize ((size_t) inputCapacity * (MidiRecords::headerBytes + 3));
    flushBuffer.ensureSize (4096);

    // Built once here so that the audio thread only reads them.
    juce::ignoreUnused (getArpPatternNames(), getChordSizeDegrees (0), getScaleTable(), getScaleDegreeAtOrBelow (0, 0));
}

MelodyEngine::~MelodyEngine() = default;

void MelodyEngine::setParameters (const Parameters& values)
{
    parameters = values;

    // A generator without step parameters has no step active: the look-ups
    // stop at the last one that has them.
    lastGeneratorWithSteps = -1;
    for (int g = 0; g < numGenerators; ++g)
        for (const auto& key : parameters.stepActive[(size_t) g])
            for (const auto* value : key)
                if (value != nullptr)
                    lastGeneratorWithSteps = g;
}

//==============================================================================
int MelodyEngine::rounded (const std::atomic<float>* value) const noexcept
{
    return value != nullptr ? juce::roundToInt (value->load (std::memory_order_relaxed)) : 0;
}

float MelodyEngine::raw (const std::atomic<float>* value) const noexcept
{
    return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
}

int MelodyEngine::melodyMode() const noexcept
{
    const auto mode = (int) raw (parameters.mapping);
    return juce::isPositiveAndNotGreaterThan (mode, 4) ? mode : 0;
}

const MelodyEngine::SlotValues& MelodyEngine::preset() const noexcept
{
    return parameters.slots[(size_t) juce::jlimit (0, numArpSlots - 1, blockPreset)];
}

float MelodyEngine::arpStepLength() const noexcept
{
    // The parameter reaches 12 while the table ends at 10: larger values play
    // the shortest rate.
    const auto rate = juce::jlimit (0, (int) ArpRates.size() - 1, rounded (preset().mode));
    return (float) ArpRates[(size_t) rate];
}

bool MelodyEngine::isArpeggioActive() const noexcept
{
    return rounded (preset().algorithm) != 0 && melodyMode() != 4;
}

void MelodyEngine::readChord (ChordSnapshot& snapshot) const
{
    // The chord key comes with the notes: the current chord key follows a
    // trigger only once the message thread has run.
    if (chordState.refreshChord (snapshot.copy))
        snapshot.adopt();
    snapshot.forgetLookUps();
    snapshot.highestGenerator = juce::jmin (getHighestChordGeneratorIndex(), lastGeneratorWithSteps);
    snapshot.mode = melodyMode();
    snapshot.inversions = raw (parameters.inversions) > 0.0f;
}

void MelodyEngine::readAudioChord()
{
    auto& chord = audioChord;
    auto changed = chordState.refreshChord (chord.copy);
    if (changed)
        chord.adopt();

    // The step look-ups stay while no writer raised the version, the same
    // generators have steps, and none of the later ones was read.
    const auto* version = parameters.stepsVersion;
    const auto steps = version != nullptr ? version->load (std::memory_order_acquire) : 0u;
    // The highest generator index starts at 0 and only grows.
    const auto highest = lastGeneratorWithSteps > 0 ? juce::jmin (getHighestChordGeneratorIndex(), lastGeneratorWithSteps)
                                                    : lastGeneratorWithSteps;
    if (version == nullptr || steps != chord.stepsVersion || highest != chord.highestGenerator || chord.readLaterGenerators)
    {
        chord.forgetLookUps();
        chord.stepsVersion = steps;
        chord.highestGenerator = highest;
        changed = true;
    }

    // Read once here for every note mapped with this chord. The mode is 0..4:
    // with the inversions flag it takes one value.
    chord.mode = melodyMode();
    chord.inversions = raw (parameters.inversions) > 0.0f;
    const auto modeAndInversions = chord.mode * 2 + (chord.inversions ? 1 : 0);
    const std::array<juce::uint64, 2> with { pairOf (modeAndInversions, blockSong.key),
                                             pairOf (blockSong.scale, blockSong.whiteKeyOffset) };
    if (changed || with[0] != chord.mappedWith[0] || with[1] != chord.mappedWith[1])
    {
        chord.mappedWith = with;
        chord.forgetMappings();
        // The generation wrapped: what was kept under an old one goes too.
        if (chord.mappingGeneration == 1)
            arpNotesGeneration = arpBaseGeneration = 0;
    }
}

void MelodyEngine::ChordSnapshot::adopt() noexcept
{
    size = juce::jlimit (0, SharedChord::reservedNotes, copy.size);
    octave = copy.octave;
    chordKey = copy.chordKey;
    toneOfPitchClass.fill (-1);
    for (int i = size; --i >= 0;)
    {
        const auto n = copy.notes[(size_t) i];
        toneOfPitchClass[juce::isPositiveAndBelow (n, 128) ? pitchClassOfNote[(size_t) n] : (size_t) floorMod (n, 12)] = (juce::int8) i;
    }
}

void MelodyEngine::ChordSnapshot::forgetLookUps() noexcept
{
    readLaterGenerators = false;
    if (++generation == (1u << 24))
    {
        for (auto& key : findings)
            key.fill (0);
        generation = 1;
    }
}

void MelodyEngine::ChordSnapshot::forgetMappings() noexcept
{
    if (++mappingGeneration == 0)
    {
        mappedStamps.fill (0);
        mappingGeneration = 1;
    }
}

inline int MelodyEngine::ChordSnapshot::scaleNote (int key, int scale, int scaleDegree, int noteOctave) const
{
    if (scale != rowScale)
    {
        rowScale = scale;
        row = &getScaleIntervals (scale);
    }
    return getScaleNote (key, *row, scaleDegree, noteOctave);
}

int MelodyEngine::mapKey (int n) const noexcept
{
    if (! juce::isPositiveAndBelow (n, 128))
        return mapNote (blockSong, getWhiteKeyIndex (n), n / 12, floorMod (n, 12), audioChord);

    // The hold maps a key as it comes in and the melody again when it is
    // due, mostly with the same chord.
    auto& stamp = audioChord.mappedStamps[(size_t) n];
    if (stamp != audioChord.mappingGeneration)
    {
        const auto pitchClass = (int) pitchClassOfNote[(size_t) n];
        audioChord.mapped[(size_t) n] = mapNote (blockSong, getWhiteKeyIndex (pitchClass), n / 12, pitchClass, audioChord);
        stamp = audioChord.mappingGeneration;
    }
    return audioChord.mapped[(size_t) n];
}

inline int MelodyEngine::ChordSnapshot::scaleDegreeAtOrBelow (int pitchClass, int scale) const
{
    if (pitchClass != degreeQuery[0] || scale != degreeQuery[1])
    {
        degreeQuery = { pitchClass, scale };
        degree = getScaleDegreeAtOrBelow (pitchClass, scale);
    }
    return degree;
}

//==============================================================================
juce::uint32 MelodyEngine::findChordStepAccidental (int k, int tone, const ChordSnapshot& chord) const noexcept
{
    const auto active = [] (const std::atomic<float>* value)
    { return value != nullptr && ! (value->load (std::memory_order_relaxed) <= 0.0f); };
    // A negative code plays as no step.
    const auto codeOf = [this, k] (int t)
    {
        const auto code = rounded (parameters.accidentals[(size_t) k][(size_t) t]);
        return code < 0 ? 1u : (juce::uint32) (2 + juce::jmin (253, code));
    };

    const auto twin = octaveTwin (tone);
    for (int h = 0; h <= chord.highestGenerator; ++h)
    {
        if (h > 0)
            chord.readLaterGenerators = true;
        const auto& steps = parameters.stepActive[(size_t) h][(size_t) k];
        if (active (steps[(size_t) tone]))
            return codeOf (tone);
        if (twin >= 0 && active (steps[(size_t) twin]))
            return codeOf (twin);
    }
    return 1;
}

inline int MelodyEngine::ChordSnapshot::keyPitchClass (const SongView& song, int key) const noexcept
{
    if (key != keyQuery[0] || song.whiteKeyOffset != keyQuery[1])
    {
        keyQuery = { key, song.whiteKeyOffset };
        keyClass = degreePitchClassOf (song, key);
    }
    return keyClass;
}

inline int MelodyEngine::applyChordStepAccidental (const SongView& song, int note, int chordKey, int tone,
                                            const ChordSnapshot& chord) const noexcept
{
    if (! juce::isPositiveAndBelow (tone, numChordTones))
        return note;
    const auto k = chord.keyPitchClass (song, chordKey); // a major-scale pitch class: 0..11

    // The steps are parameters: looked up at the first key that needs them,
    // then kept until a read finds them changed (readAudioChord).
    auto& finding = chord.findings[(size_t) k][(size_t) tone];
    if ((finding >> 8) != chord.generation)
        finding = chord.generation << 8 | findChordStepAccidental (k, tone, chord);
    const auto known = (int) (finding & 0xff);
    return known == 1 ? note : applyAccidentalCode (note, known - 2);
}

// Inline in every mapping: without inversions it is one test.
[[gnu::always_inline]] inline int MelodyEngine::confineToKeyOctave (const SongView& song, int input, int note, const ChordSnapshot& chord) const noexcept
{
    if (! chord.inversions)
        return note;

    const auto base = applyChordStepAccidental (song, chord.scaleNote (song.key, song.scale, 0, input / 12), 0, 0, chord);
    if (note - base >= 12)
        note -= 12 * ((note - base) / 12);
    return note;
}

int MelodyEngine::mapNote (const SongView& song, int w, int o, int c, const ChordSnapshot& chord) const noexcept
{
    const auto input = 12 * o + c;
    const auto key = song.key;
    const auto scale = song.scale;

    const auto withChordAccidental = [&] (int n)
    {
        const auto tone = chord.toneOfPitchClass[(size_t) floorMod (n, 12)];
        return tone >= 0 ? applyChordStepAccidental (song, n, chord.chordKey, tone, chord) : n;
    };

    switch (chord.mode)
    {
        case 1:
        {
            const auto r = floorMod (chord.entry (0) - key, 12);
            const auto d = chord.scaleDegreeAtOrBelow (r, scale);
            return confineToKeyOctave (song, input, withChordAccidental (chord.scaleNote (key, scale, w + d, o)), chord);
        }
        case 2:
            return withChordAccidental (chord.scaleNote (key, scale, w, o));
        case 3:
        {
            const auto s = getKeyLetterOffset (key, scale);
            return withChordAccidental (chord.scaleNote (key, scale, w + s, s != 0 ? o - 1 : o));
        }
        case 4:
            return input;
        default:
        {
            const auto i = juce::isPositiveAndBelow (w, 7) ? chordToneOrder[(size_t) w] : 0;
            // The chord's notes carry its octave and the output adds it again
            // (emitMelodyNote): take them back to octave 4 here so that the
            // melody moves once per chord octave, as in the other modes.
            const auto n = applyChordStepAccidental (song, chord.entry (i), chord.chordKey, i, chord)
                           + 12 * o - 48 - 12 * (chord.octave - 4);
            return juce::jmin (confineToKeyOctave (song, input, n, chord), 127);
        }
    }
}

int MelodyEngine::mapHeldKey (int n) noexcept
{
    if (isBlackPitchClass (juce::isPositiveAndBelow (n, 128) ? (int) pitchClassOfNote[(size_t) n] : n % 12))
        return n;
    readChordOncePerBlock();
    return mapKey (n);
}

int MelodyEngine::mapInputNote (const SongView& song, int whiteKeyIndex, int octave, int pitchClass)
{
    ChordSnapshot snapshot;
    readChord (snapshot);
    return mapNote (song, whiteKeyIndex, octave, pitchClass, snapshot);
}

//==============================================================================
void MelodyEngine::addInputEvent (const juce::MidiMessage& message, int samplePosition) noexcept
{
    addInputEvent (message.getRawData(), message.getRawDataSize(), samplePosition);
}

void MelodyEngine::addAnyInputEvent (const juce::uint8* data, int numBytes, int samplePosition) noexcept
{
    const auto event = MelodyEvent::fromBytes (data, numBytes, samplePosition);
    const auto type = data[0] & 0xf0;
    const auto note = numBytes > 1 ? (int) data[1] : 0;
    if (type != 0xa0 && type != 0xf0 && note < 128)
    {
        const auto bit = (juce::uint16) (1u << (data[0] & 0x0f));
        auto& mask = inputHeld[(size_t) note];
        mask = (juce::uint16) (event.kind() == MelodyEvent::noteOn ? (mask | bit) : (mask & ~bit));
    }

    if (numInputEvents == inputCapacity)
    {
        dropInputEvent (event.kind() == MelodyEvent::noteOff);
        if (numInputEvents == inputCapacity)
            return; // a block of nothing but note-offs refuses a note-on
    }

    auto* const first = inputRecords;
    auto* const end = first + numInputEvents * inputRecordBytes;
    auto* at = end;
    if (numInputEvents == 0 || samplePosition >= lastInputPosition)
    {
        lastInputPosition = samplePosition;
    }
    else
    {
        // After every event at or before its time, as addEvent puts it.
        while (at > first && juce::readUnaligned<juce::int32> (at - inputRecordBytes) > samplePosition)
            at -= inputRecordBytes;
        std::memmove (at + inputRecordBytes, at, (size_t) (end - at));
    }
    juce::writeUnaligned<juce::int32> (at, samplePosition);
    juce::writeUnaligned<juce::uint16> (at + sizeof (juce::int32), (juce::uint16) 3);
    std::memcpy (at + MidiRecords::headerBytes, event.bytes.data(), 3);
    ++numInputEvents;
}

// As a full MelodyEventFifo makes room: the oldest note-on or pressure goes,
// or, when there are only note-offs, the oldest of them for another one.
void MelodyEngine::dropInputEvent (bool incomingIsNoteOff) noexcept
{
    auto* const first = inputRecords;
    auto* const end = first + numInputEvents * inputRecordBytes;
    auto* at = first;
    while (at < end && (at[MidiRecords::headerBytes] & 0xf0) == 0x80)
        at += inputRecordBytes;
    if (at == end)
    {
        if (! incomingIsNoteOff)
            return;
        at = first;
    }
    std::memmove (at, at + inputRecordBytes, (size_t) (end - at - inputRecordBytes));
    --numInputEvents;
}

void MelodyEngine::startBlock() noexcept
{
    // The processor has chosen the block's preset from its melody keys before
    // the stages run; looking it up once keeps the per-step reads cheap.
    blockPreset = blockSong.arpPreset;
    chordReadInBlock = false;
}

void MelodyEngine::takeInputEvents (juce::MidiBuffer& out)
{
    startBlock();
    if (numInputEvents == 0)
        return;

    // Each input event goes after every event at or before its time, as
    // addEvent puts it: out's events lead at equal times.
    const auto* records = static_cast<const juce::uint8*> (inputRecords);
    const auto bytes = numInputEvents * inputRecordBytes;
    numInputEvents = 0;
    if (out.isEmpty())
    {
        out.data.addArray (records, bytes);
        return;
    }
    inputBuffer.data.addArray (records, bytes);
    StageBuffer::mergeLate (out, inputBuffer);
    inputBuffer.clear();
}

void MelodyEngine::processHold (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi, int numSamples)
{
    // The chord is read at the first key the hold maps, if any.
    hold.process (position, raw (parameters.holdActive) > 0.0f, midi, numSamples);
    queueKeyNotes (midi.data.begin(), midi.data.end());
}

void MelodyEngine::queueKeyNotes (const juce::uint8* first, const juce::uint8* last)
{
    auto any = false;
    for (auto* record = first; record < last; record = MidiRecords::next (record))
    {
        const auto numBytes = MidiRecords::sizeOf (record);
        const auto* d = record + MidiRecords::headerBytes;
        const auto type = d[0] & 0xf0;
        if (numBytes > StageBuffer::inlineBytes || (type != 0x80 && type != 0x90))
            continue;
        keyNotes.push (numBytes > 1 ? d[1] : 0, type == 0x90 && numBytes > 2 && d[2] != 0);
        any = true;
    }
    if (any)
        signals.keyNotesPending();
}

void MelodyEngine::scheduleNoteEvents (juce::MidiBuffer& midi, int numSamples, int window)
{
    scheduleNoteEvents (midi, nullptr, nullptr, numSamples, window, nullptr);
}

// A block with nothing to delay and nothing due: the queue's clock moves on
// and the melody's notes begin as the block's handler would begin them.
void MelodyEngine::passQuietBlock (int numSamples, int window, const juce::AudioPlayHead::CurrentPositionInfo& position)
{
    if (std::abs (pendingBase) > (1 << 30))
        rebasePending();
    pendingBase += numSamples;
    beginMelodyNotes (numSamples, window, position);
    startPendingArpNote (numSamples);
}

bool MelodyEngine::scheduleNoteEvents (juce::MidiBuffer& midi, const juce::uint8* inputFirst, const juce::uint8* inputLast,
                                       int numSamples, int window, const juce::AudioPlayHead::CurrentPositionInfo* notesAt)
{
    if (std::abs (pendingBase) > (1 << 30))
        rebasePending();

    const auto inputBytes = (int) (inputLast - inputFirst);
    const auto midiBytes = midi.data.size();
    if (midiBytes == 0 && inputBytes == 0 && nothingPending())
    {
        if (notesAt == nullptr)
        {
            pendingBase += numSamples;
            return false;
        }
        passQuietBlock (numSamples, window, *notesAt);
        return true;
    }

    const auto numQueued = numPending();
    auto firstTime = midiBytes > 0 ? MidiRecords::timeOf (midi.data.begin()) : 0;
    if (inputBytes > 0 && (midiBytes == 0 || MidiRecords::timeOf (inputFirst) < firstTime))
        firstTime = MidiRecords::timeOf (inputFirst);

    // While the queue stays in time order (and cannot fill up), the due
    // events are merged with the events that pass, in one pass: each after
    // every passing event at or before its time, as if added afterwards.
    const auto merging = pendingInOrder
                         && (numQueued == 0 || lastPendingPosition <= firstTime + window + pendingBase)
                         && numQueued + (midiBytes + inputBytes) / minRecordBytes < pendingEvents.getCapacity();

    // Merging, every event written is an append in time order as long as
    // none queued now falls due in this block, which a window of at least
    // a block ensures: then the handler takes them as they are written.
    if (notesAt != nullptr && merging && window >= numSamples)
    {
        scheduleAndHandle (midi, inputFirst, inputLast, numSamples, window, *notesAt);
        return true;
    }

    scheduleInTurn (midi, inputFirst, inputLast, numSamples, window, merging);
    return false;
}

void MelodyEngine::scheduleInTurn (juce::MidiBuffer& midi, const juce::uint8* inputFirst, const juce::uint8* inputLast,
                                   int numSamples, int window, bool merging)
{
    spillHeldInput();
    const auto lastSample = juce::jmax (0, numSamples - 1);
    outputBuffer.clear();
    {
        MidiAppender out (outputBuffer);
        const auto write = [&] (const juce::uint8* d, int size, int t) { out.add (d, size, t); };
        const auto releaseBefore = [&] (int limit)
        {
            const auto release = [&] (MelodyEvent& event)
            {
                const auto t = event.samplePosition - pendingBase;
                if (t >= numSamples || juce::jlimit (0, lastSample, t) >= limit)
                    return false;
                write (event.bytes.data(), (int) event.bytes.size(), juce::jlimit (0, lastSample, t));
                return true;
            };

            // In time order the due events are the oldest ones.
            if (pendingInOrder)
                pendingEvents.removeWhile (release);
            else
                pendingEvents.removeIf (release);
        };

        // The input's records go after the block's events at or before
        // their times, as takeInputEvents merges them; their notes are the
        // block's key notes (queueKeyNotes), all of three bytes.
        auto keyNotesQueued = false;
        const auto* next = midi.data.begin();
        const auto* const last = midi.data.end();
        while (next < last || inputFirst < inputLast)
        {
            const auto fromInput = inputFirst < inputLast && (next >= last || MidiRecords::timeOf (inputFirst) < MidiRecords::timeOf (next));
            auto& record = fromInput ? inputFirst : next;
            const juce::MidiMessageMetadata metadata { record + MidiRecords::headerBytes, MidiRecords::sizeOf (record),
                                                       MidiRecords::timeOf (record) };
            record = MidiRecords::next (record);

            const auto type = metadata.data[0] & 0xf0;
            if (metadata.numBytes <= StageBuffer::inlineBytes && (type == 0x80 || type == 0x90 || type == 0xa0))
            {
                if (fromInput && type != 0xa0)
                {
                    keyNotes.push (metadata.data[1], type == 0x90 && metadata.data[2] != 0);
                    keyNotesQueued = true;
                }
                const auto event = MelodyEvent::fromBytes (metadata.data, metadata.numBytes,
                                                           metadata.samplePosition + window + pendingBase);
                if (pendingEvents.size() == 0)
                    pendingInOrder = true;
                else if (event.samplePosition < lastPendingPosition)
                    pendingInOrder = false;
                lastPendingPosition = event.samplePosition;
                pendingEvents.push (event);
                continue;
            }

            if (merging)
                releaseBefore (metadata.samplePosition);
            write (metadata.data, metadata.numBytes, metadata.samplePosition);
        }

        if (keyNotesQueued)
            signals.keyNotesPending();

        // Still in order, what is due now comes at or after everything
        // written (merged so far, or nothing yet): appended as it is.
        if (pendingInOrder && (merging || outputBuffer.isEmpty()))
        {
            MidiRecordWriter tail (outputBuffer);
            pendingEvents.removeWhile ([&] (const MelodyEvent& event)
            {
                const auto t = event.samplePosition - pendingBase;
                if (t >= numSamples)
                    return false;
                tail.addThree (event.bytes[0], event.bytes[1], event.bytes[2], juce::jlimit (0, lastSample, t));
                return true;
            });
        }
        else
        {
            releaseBefore (std::numeric_limits<int>::max());
        }
    }
    midi.swapWith (outputBuffer);
    outputBuffer.clear();
    pendingBase += numSamples;
}

void MelodyEngine::scheduleAndHandle (juce::MidiBuffer& midi, const juce::uint8* inputFirst, const juce::uint8* inputLast,
                                      int numSamples, int window, const juce::AudioPlayHead::CurrentPositionInfo& position)
{
    beginMelodyNotes (numSamples, window, position);

    // Two merges that do not meet. The queue's due events are its oldest
    // (what is queued now lies a window, at least a block, ahead): they are
    // handled in time order with the block's other events, each after every
    // passing event at or before its time. Then the block's note events
    // join the queue in time order, the input's after the block's at equal
    // times; in order they keep it in order (the caller saw to that).
    const auto lastSample = juce::jmax (0, numSamples - 1);
    const auto* const first = midi.data.begin();
    const auto* const last = midi.data.end();
    auto midiQueues = false;

    outputBuffer.clear();
    {
        MidiAppender out (outputBuffer);
        // The sample the oldest queued event is due at in this block, or
        // none (the largest int) when it is not due in it.
        const auto dueAt = [this, numSamples, lastSample]
        {
            int queuedAt;
            if (heldNext < heldEnd)
                queuedAt = MidiRecords::timeOf (heldNext) + heldDelay;
            else if (pendingEvents.size() != 0)
                queuedAt = pendingEvents.front().samplePosition;
            else
                return std::numeric_limits<int>::max();
            const auto t = queuedAt - pendingBase;
            return t >= numSamples ? std::numeric_limits<int>::max() : juce::jlimit (0, lastSample, t);
        };
        auto nextDue = dueAt();

        const auto handleDueBefore = [&] (int limit)
        {
            while (nextDue < limit)
            {
                std::array<juce::uint8, 3> bytes;
                if (heldNext < heldEnd)
                {
                    std::memcpy (bytes.data(), heldNext + MidiRecords::headerBytes, bytes.size());
                    heldNext += inputRecordBytes;
                }
                else
                {
                    bytes = pendingEvents.front().bytes;
                    pendingEvents.popFront();
                }
                const auto t = nextDue;
                nextDue = dueAt();

                // Queued bytes are normalised: a note-on above velocity 0,
                // pressure, or a note-off.
                const auto type = bytes[0] & 0xf0;
                if (type == 0x90)
                    handleNoteOn (bytes[1], bytes[2], t, numSamples, window, out, position);
                else if (type == 0x80)
                    handleNoteOff (bytes[1], t, out);
                else
                    aftertouch.recordPressure (bytes[1], bytes[2], t);
            }
        };

        for (const auto* next = first; next < last;)
        {
            const auto* d = next + MidiRecords::headerBytes;
            auto size = MidiRecords::sizeOf (next);
            const auto t = MidiRecords::timeOf (next);
            next = d + size;

            const auto type = d[0] & 0xf0;
            if (size <= StageBuffer::inlineBytes && (type == 0x80 || type == 0x90 || type == 0xa0))
            {
                midiQueues = true;
                continue;
            }

            if (nextDue < t)
                handleDueBefore (t);
            // A long channel message is written cut to its length, and read
            // so by the handler.
            if (size > StageBuffer::inlineBytes && d[0] >= 0x80 && d[0] < 0xf0)
                size = (d[0] & 0xe0) == 0xc0 ? 2 : 3;
            if (size <= StageBuffer::inlineBytes && (type == 0x80 || type == 0x90 || type == 0xa0))
                handleMelodyEvent (d, size, t, numSamples, window, out, position);
            else
                out.add (d, size, t);
        }
        handleDueBefore (std::numeric_limits<int>::max());
        startPendingArpNote (numSamples);
    }

    const auto delay = window + pendingBase;
    auto keyNotesQueued = false;
    // What is still held (a window past this block) goes first, in order.
    spillHeldInput();
    if (! midiQueues && pendingEvents.size() == 0 && inputFirst == inputRecords && inputFirst < inputLast)
    {
        // The input alone is queued: its records stay as they are, and the
        // next block's input goes to the other store.
        for (const auto* record = inputFirst; record < inputLast; record += inputRecordBytes)
        {
            const auto* d = record + MidiRecords::headerBytes;
            if ((d[0] & 0xf0) != 0xa0)
            {
                keyNotes.push (d[1], (d[0] & 0xf0) == 0x90);
                keyNotesQueued = true;
            }
        }
        heldNext = inputFirst;
        heldEnd = inputLast;
        heldDelay = delay;
        lastPendingPosition = MidiRecords::timeOf (inputLast - inputRecordBytes) + delay;
        inputRecords = inputRecords == inputStores[0].data() ? inputStores[1].data() : inputStores[0].data();
        inputFirst = inputLast;
    }
    const auto numKept = pendingEvents.size();
    const auto queueInputBefore = [&] (int limit)
    {
        for (; inputFirst < inputLast && MidiRecords::timeOf (inputFirst) < limit; inputFirst += inputRecordBytes)
        {
            // Input records are normalised already, all of three bytes.
            const auto* d = inputFirst + MidiRecords::headerBytes;
            MelodyEvent event;
            event.samplePosition = MidiRecords::timeOf (inputFirst) + delay;
            event.bytes = { d[0], d[1], d[2] };
            if ((d[0] & 0xf0) != 0xa0)
            {
                keyNotes.push (d[1], (d[0] & 0xf0) == 0x90);
                keyNotesQueued = true;
            }
            pendingEvents.push (event);
        }
    };

    for (const auto* next = first; midiQueues && next < last;)
    {
        const auto* d = next + MidiRecords::headerBytes;
        const auto size = MidiRecords::sizeOf (next);
        const auto t = MidiRecords::timeOf (next);
        next = d + size;

        const auto type = d[0] & 0xf0;
        if (size <= StageBuffer::inlineBytes && (type == 0x80 || type == 0x90 || type == 0xa0))
        {
            queueInputBefore (t);
            pendingEvents.push (MelodyEvent::fromBytes (d, size, t + delay));
        }
    }
    queueInputBefore (std::numeric_limits<int>::max());
    if (pendingEvents.size() > numKept)
        lastPendingPosition = pendingEvents.back().samplePosition;

    if (keyNotesQueued)
        signals.keyNotesPending();

    midi.swapWith (outputBuffer);
    outputBuffer.clear();
    pendingBase += numSamples;
}

void MelodyEngine::spillHeldInput() noexcept
{
    for (; heldNext < heldEnd; heldNext += inputRecordBytes)
    {
        MelodyEvent event;
        event.samplePosition = MidiRecords::timeOf (heldNext) + heldDelay;
        std::memcpy (event.bytes.data(), heldNext + MidiRecords::headerBytes, event.bytes.size());
        pendingEvents.push (event);
    }
}

void MelodyEngine::rebasePending() noexcept
{
    pendingEvents.removeIf ([this] (MelodyEvent& event)
                            {
                                event.samplePosition -= pendingBase;
                                return false;
                            });
    lastPendingPosition -= pendingBase;
    heldDelay -= pendingBase;
    pendingBase = 0;
}

void MelodyEngine::resetPending() noexcept
{
    pendingEvents.reset();
    heldNext = heldEnd = nullptr;
    pendingBase = 0;
    pendingInOrder = true;
}

StepSequencer::PatternChoice MelodyEngine::currentPattern() const noexcept
{
    return StepSequencer::patternChoiceAt (stepSequencer.getCurrentPattern(), parameters.patternSustain,
                                           parameters.patternGate, parameters.patternSwing);
}

int MelodyEngine::findStepStart (int t, const juce::AudioPlayHead::CurrentPositionInfo& position, int numSamples, int window)
{
    const auto pattern = currentPattern();
    return stepSequencer.findStepStart (t, position, numSamples, window, pattern.sustain, pattern.gatePercent,
                                        pattern.swingPercent);
}

void MelodyEngine::processMelodyNotes (int numSamples, int window, juce::MidiBuffer& midi,
                                     const juce::AudioPlayHead::CurrentPositionInfo& position)
{
    outputBuffer.clear();
    beginMelodyNotes (numSamples, window, position);

    if (midi.isEmpty())
    {
        startPendingArpNote (numSamples);
        return;
    }

    // Read from the records' bytes: the block's events are nearly all notes
    // and pressure, and a MidiMessage per event costs more than the stage.
    {
        MidiAppender out (outputBuffer);
        for (const auto metadata : MidiRecords (midi))
            handleMelodyEvent (metadata.data, metadata.numBytes, metadata.samplePosition, numSamples, window, out, position);
        startPendingArpNote (numSamples);
    }
    midi.swapWith (outputBuffer);
    outputBuffer.clear();
}

void MelodyEngine::beginMelodyNotes (int numSamples, int window, const juce::AudioPlayHead::CurrentPositionInfo& position)
{
    const auto arpeggioWasOn = stepSequencer.getLatestArpMark();
    stepSequencer.clearArpMarks();
    if (arpeggioWasOn)
        stepSequencer.setArpMark (0, true);

    if (pendingArpNote.state == dueLater)
    {
        auto start = findStepStart (0, position, numSamples, window);
        if (start < 0)
            start = 0;
        pendingArpNote.samplePosition = start;
        if (start < numSamples)
            pendingArpNote.state = dueInBlock;
    }
}

void MelodyEngine::handleMelodyEvent (const juce::uint8* d, int size, int t, int numSamples, int window, MidiAppender& out,
                                      const juce::AudioPlayHead::CurrentPositionInfo& position)
{
    const auto type = size <= StageBuffer::inlineBytes ? d[0] & 0xf0 : 0;
    const auto second = size > 1 ? (int) d[1] : 0;
    const auto third = size > 2 ? (int) d[2] : 0;

    if (type == 0xa0)
        aftertouch.recordPressure (second, third, t);
    else if (type == 0x90 && third != 0)
        handleNoteOn (second, third, t, numSamples, window, out, position);
    else if (type == 0x80 || (type == 0x90 && size == 3))
        handleNoteOff (second, t, out);
    else
        out.add (d, size, t);
}

void MelodyEngine::startPendingArpNote (int limit)
{
    if (pendingArpNote.state != dueInBlock || pendingArpNote.samplePosition >= limit)
        return;

    stepSequencer.setArpMark (pendingArpNote.samplePosition, true);
    arpeggiator.addNote (pendingArpNote.note, pendingArpNote.velocity, pendingArpNote.samplePosition, 1, true);
    pendingArpNote.state = idle;
}

void MelodyEngine::handleNoteOn (int note, int velocity, int t, int numSamples, int window,
                               MidiAppender& out, const juce::AudioPlayHead::CurrentPositionInfo& position)
{
    // The key forgets what it generated before; its own note, below, does
    // that in the same call.
    if (raw (parameters.mute) > 0.0f)
    {
        aftertouch.clearGenerated (note, t);
        return;
    }

    readChordOncePerBlock();
    if (audioChord.size == 0)
    {
        const auto chord = buildDiatonicChord (blockSong.key, blockSong.scale, 0, 4);
        diatonicChord.clearQuick();
        for (auto n : chord)
            diatonicChord.add (n);
        chordState.setChord (diatonicChord, 4);
        readAudioChord();
    }

    if (isArpeggioActive())
    {
        aftertouch.clearGenerated (note, t);
        arpeggiator.releaseAll (t, out);
        if (rounded (parameters.sequencerOn) != 0 && position.isPlaying)
        {
            startPendingArpNote (t);
            const auto start = findStepStart (t, position, numSamples, window);
            pendingArpNote = { start < 0 ? t : start, start < numSamples ? dueInBlock : dueLater, note, (juce::uint8) velocity };
        }
        else
        {
            arpeggiator.addNote (note, (juce::uint8) velocity, t, 1, true);
        }
        return;
    }

    if (arpeggiator.getNumHeldNotes() > 0)
    {
        pendingArpNote.state = idle;
        arpeggiator.releaseAll (t, out);
        stepSequencer.setArpMark (t, false);
    }

    // The same key again (from a second channel) ends what it sent first.
    auto& held = heldMelodyNotes[(size_t) note];
    if (held.sounding)
        addNoteOff (held.note, t, out);

    held.note = emitMelodyNote (note, mapKey (note), velocity, audioChord.octave, t, out, true);
    held.sounding = true;
}

// Inline in the two walks that call it: most of its calls are a test or two.
[[gnu::always_inline]] inline void MelodyEngine::handleNoteOff (int note, int t, MidiAppender& out)
{
    auto& held = heldMelodyNotes[(size_t) note];
    if (held.sounding)
        addNoteOff (held.note, t, out);
    held.sounding = false;

    // Released whatever the preset or mode became meanwhile, so that the
    // sounding arpeggio note always ends.
    if (arpeggiator.getNumHeldNotes() > 0 || pendingArpNote.state != idle)
    {
        arpeggiator.releaseNote (note, t, out);
        if (arpeggiator.getNumHeldNotes() == 0)
        {
            if (pendingArpNote.note == note)
                pendingArpNote.state = idle;
            stepSequencer.setArpMark (t, false);
        }
    }
}

void MelodyEngine::addNoteOff (const SoundingNote& sounding, int t, MidiAppender& out)
{
    const juce::uint8 bytes[] { (juce::uint8) (0x80 | (juce::jlimit (1, 16, sounding.channel) - 1)),
                                (juce::uint8) (sounding.note & 0x7f), 0 };
    out.add (bytes, (int) sizeof (bytes), t);
}

// Inline in its two callers, the key's note-on and the arpeggio's step.
[[gnu::always_inline]] inline SoundingNote MelodyEngine::emitMelodyNote (int inputNote, int note, int velocity, int chordOctave,
                                                                         int t, MidiAppender& out, bool ownKey)
{
    constexpr int channel = 1;
    const auto shift = juce::roundToInt ((double) (chordOctave - 4) + ((double) raw (parameters.outputOctave) - 5.0));
    const auto output = juce::jlimit (0, 127, note + 12 * shift);

    const juce::uint8 bytes[] { (juce::uint8) (0x90 | (channel - 1)), (juce::uint8) (output & 0x7f),
                                (juce::uint8) juce::jlimit (0, 127, velocity) };
    out.add (bytes, (int) sizeof (bytes), t);

    const SoundingNote record { output, channel, index + 8 };
    if (ownKey)
        aftertouch.replaceGenerated (inputNote, t, record);
    else
        aftertouch.recordGenerated (inputNote, t, record);
    return record;
}

//==============================================================================
void MelodyEngine::processArpeggiator (juce::MidiBuffer& midi, int numSamples)
{
    if (arpeggiator.getNumHeldNotes() == 0)
        return;

    const auto& slot = preset();
    arpeggiator.process (numSamples, rounded (slot.algorithm) != 0 ? 1 : 0, rounded (parameters.strumVelocity),
                         arpStepLength(), raw (slot.gate) / 100.0f, midi);
}

void MelodyEngine::processStepSequencer (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi,
                                       int numSamples, int window)
{
    const auto on = rounded (parameters.sequencerOn) != 0;
    stepSequencer.setEnabled (on);

    // Stopped or off, the sequencer reads none of its settings.
    if (! on || ! position.isPlaying)
    {
        stepSequencer.process (position, midi, false, 0, 0, 0.0f, 0.0f, numSamples, window);
        return;
    }

    const auto pattern = currentPattern();
    stepSequencer.process (position, midi, pattern.sustain, pattern.gatePercent, pattern.swingPercent, arpStepLength(),
                           raw (preset().gate) / 100.0f, numSamples, window);
}

void MelodyEngine::processVelocityPatterns (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi,
                                          bool hostIsPlaying)
{
    if (! hostIsPlaying || midi.isEmpty())
        return;
    if (const auto algorithm = rounded (parameters.velAlgo); algorithm != 0)
        velocityPattern.process (midi, algorithm, rounded (parameters.velPeak), rounded (parameters.velRange), position, *timing);
}

void MelodyEngine::processStack (juce::MidiBuffer& midi)
{
    // An empty block leaves the stack empty-handed and as it was.
    if (midi.isEmpty())
        return;
    stack.process (midi, rounded (parameters.stackMode), aftertouch, noChordNotes);
}

void MelodyEngine::processAftertouch (juce::MidiBuffer& midi)
{
    aftertouch.process (1, midi);
}

void MelodyEngine::runBlock (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi,
                           int numSamples, int window, bool hostIsPlaying)
{
    const auto holdActive = raw (parameters.holdActive) > 0.0f;
    auto handled = false;
    if (numInputEvents > 0 && hold.followsOnly (holdActive) && ! carriesNotes (midi))
    {
        // A hold that only follows needs the block's notes alone, here all of
        // them the input's: the input goes to the queue from its own records,
        // merged with the block as the queue walks it, and is never merged
        // into the block.
        startBlock();
        const auto* first = inputRecords;
        const auto* last = first + numInputEvents * inputRecordBytes;
        numInputEvents = 0;
        hold.follow (position, holdActive, first, last, numSamples);
        handled = scheduleNoteEvents (midi, first, last, numSamples, window, &position);
    }
    else
    {
        takeInputEvents (midi);
        processHold (position, midi, numSamples);
        // Nothing to delay and nothing due: spared the scheduler's call.
        if (midi.data.size() == 0 && nothingPending())
        {
            passQuietBlock (numSamples, window, position);
            handled = true;
        }
        else
        {
            handled = scheduleNoteEvents (midi, nullptr, nullptr, numSamples, window, &position);
        }
    }
    if (! handled)
        processMelodyNotes (numSamples, window, midi, position);
    processArpeggiator (midi, numSamples);

    // Sequencer following only, no velocity pattern and a stack that passes
    // the block: what is left is following and the two guards, in one walk.
    // The stack sees the guard's output, as plain as its input, and the
    // forwarded pressure neither moves nor counts for the output guard.
    const auto sequencerOn = rounded (parameters.sequencerOn) != 0;
    stepSequencer.setEnabled (sequencerOn);
    if (numSamples > 0 && stepSequencer.onlyFollows (position.isPlaying)
        && (! hostIsPlaying || rounded (parameters.velAlgo) == 0)
        && (midi.data.size() == 0 || stack.passesUnchanged (midi, rounded (parameters.stackMode))))
    {
        stepSequencer.followBlock (position.ppqPosition);
        NoteOutputGuard::processChained (stackGuard, outputGuard, midi,
                                         [this] (const juce::uint8* d, int numBytes) { stepSequencer.followRecord (d, numBytes); });
        processAftertouch (midi);
        return;
    }

    processStepSequencer (position, midi, numSamples, window);
    processVelocityPatterns (position, midi, hostIsPlaying);
    // The stack keeps its copies per note: it must see each note struck once,
    // however many keys or arpeggio steps play it.
    stackGuard.process (midi);
    processStack (midi);
    processAftertouch (midi);
    outputGuard.process (midi);
}

void MelodyEngine::endAllNotes (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi, int numSamples)
{
    // Queued events are dropped; the held keys are released through the
    // stages at once, so that the arpeggiator and the step sequencer forget
    // them too.
    numInputEvents = 0;
    resetPending();
    pendingArpNote.state = idle;

    flushBuffer.clear();
    for (int n = 0; n < 128; ++n)
        for (int c = 0; c < 16; ++c)
            if ((inputHeld[(size_t) n] & (1u << c)) != 0)
                flushBuffer.addEvent (juce::MidiMessage::noteOff (c + 1, n, (juce::uint8) 0), 0);
    inputHeld.fill (0);

    hold.requestRelease();
    runBlock (position, flushBuffer, numSamples, 0, position.isPlaying);
    midi.addEvents (flushBuffer, 0, -1, 0);
    flushBuffer.clear();
    {
        MidiAppender dropped (flushBuffer);
        arpeggiator.releaseAll (0, dropped);
    }
    flushBuffer.clear();
    for (auto& held : heldMelodyNotes)
        held.sounding = false;

    // What still sounds before the stack ends through it, copies included.
    stackGuard.endAll (flushBuffer, 0);
    processStack (flushBuffer);
    outputGuard.process (flushBuffer);
    midi.addEvents (flushBuffer, 0, -1, 0);
    flushBuffer.clear();
    outputGuard.endAll (midi, 0);
}

//==============================================================================
void MelodyEngine::playArpNote (Arpeggiator& source, int, int, int, int heldNote, int note, int velocity,
                              int samplePosition, juce::Array<SoundingNote>& sounding, MidiAppender& out)
{
    if (&source != &arpeggiator || raw (parameters.mute) > 0.0f)
        return;
    // The block's chord, as the step's notes were chosen with it.
    readChordOncePerBlock();
    const auto record = emitMelodyNote (heldNote, note, velocity, audioChord.octave, samplePosition, out);
    if (! sounding.contains (record))
        sounding.add (record);
}

void MelodyEngine::getArpNotes (juce::Array<ArpNote>& result, Arpeggiator& source, int, int heldNote, bool directionFlag,
                                int startOffset)
{
    const auto length = arpNoteCount (source, heldNote, directionFlag, startOffset, std::numeric_limits<int>::max());
    for (int p = 0; p < length; ++p)
        result.add (arpNoteAt (source, heldNote, directionFlag, startOffset, p));
}

int MelodyEngine::arpNoteCount (Arpeggiator& source, int heldNote, bool, int, int beyond)
{
    const auto& slot = preset();
    const auto algorithm = rounded (slot.algorithm);
    const auto mode = melodyMode();
    if (&source != &arpeggiator || algorithm == 0 || mode == 4)
    {
        arpNotesGeneration = 0;
        return 0;
    }

    readChordOncePerBlock();
    const auto sorted = raw (parameters.inversions) > 0.0f && (mode == 0 || mode == 1);
    const auto chordSize = rounded (slot.chord), octaves = rounded (slot.octave);
    const std::array<juce::uint64, 3> asked { pairOf (algorithm, chordSize), pairOf (octaves, sorted ? 1 : 0),
                                              pairOf (heldNote / 12, algorithm == 13 ? heldNote % 12 : -1) };
    if (arpNotesGeneration != audioChord.mappingGeneration || asked[0] != arpNotesAsked[0]
        || asked[1] != arpNotesAsked[1] || asked[2] != arpNotesAsked[2])
    {
        pickArpPattern (heldNote, algorithm, chordSize, octaves, sorted);
        arpNotesAsked = asked;
        arpNotesGeneration = audioChord.mappingGeneration;
    }
    return arpPatternLength (beyond);
}

int MelodyEngine::arpPatternLength (int beyond)
{
    auto& pick = arpPick;
    if (pick.length > 0 || ! endsOnTheFirstNote (pick.algorithm) || pick.listSize == 0)
        return pick.length;

    // The stutter pattern plays three entries for each position before the
    // first note returns, the zigzag two: a return not before upTo + 1 makes
    // it longer than beyond, and the notes past it are not needed yet.
    constexpr auto rounds = maxPatternRounds;
    const auto perPosition = (pick.algorithm == 4 || pick.algorithm == 9) ? 3 : 2;
    const auto upTo = juce::jmin (rounds, beyond / perPosition);
    const auto n = pick.listSize;
    pick.returnsAt = firstReturn (n, pick.returnLookedUpTo + 1, upTo, [this, n, &pick] (int i)
                                  {
                                      const auto position = i % n;
                                      return arpListEntry (pick.backwards ? n - 1 - position : position).note;
                                  });
    pick.returnLookedUpTo = juce::jmax (pick.returnLookedUpTo, upTo);
    if (pick.returnsAt == 0 && upTo < rounds)
        return perPosition * (upTo + 1);

    pick.length = patternLength (pick.algorithm, n, pick.returnsAt != 0 ? pick.returnsAt : rounds + 1, 0);
    return pick.length;
}

ArpNote MelodyEngine::arpNoteAt (Arpeggiator&, int, bool, int, int step)
{
    const auto& pick = arpPick;
    if (pick.algorithm == 13)
        return { 0, pick.single };

    // Reversed, the list is read backwards.
    const auto n = pick.listSize;
    const auto position = patternPosition (pick.algorithm, n, step, pick.rounds) % n;
    return arpListEntry (pick.backwards ? n - 1 - position : position);
}

void MelodyEngine::pickArpPattern (int heldNote, int algorithm, int chordSize, int octaves, bool sorted)
{
    auto& pick = arpPick;
    pick.algorithm = algorithm;
    if (algorithm == 13)
    {
        pick.length = 1;
        pick.single = mapNote (blockSong, getWhiteKeyIndex (heldNote), heldNote / 12, heldNote % 12, audioChord);
        return;
    }

    readArpTones (heldNote, chordSize, sorted);
    // The parameter goes to 2; the bound only keeps the size an int.
    const auto n = numArpTones * (juce::jlimit (0, 127, octaves) + 1);
    pick.listSize = n;
    pick.backwards = reversesList (algorithm);

    auto roundTrip = 0;
    if ((algorithm == 6 || algorithm == 7) && n > 0)
    {
        // Walked again only for another algorithm or list size.
        const auto walkedFor = algorithm << 16 | n;
        if (pick.roundsFor != walkedFor)
        {
            pick.roundsFor = walkedFor;
            pick.roundsLength = walkRoundTrip (algorithm, n, pick.rounds);
        }
        roundTrip = pick.roundsLength;
    }

    // The stutter and zigzag patterns' lengths are found as the steps need them.
    pick.returnsAt = pick.returnLookedUpTo = 0;
    pick.length = endsOnTheFirstNote (algorithm) && n > 0 ? 0 : patternLength (algorithm, n, 0, roundTrip);
}

void MelodyEngine::readArpTones (int heldNote, int chordSize, bool sorted)
{
    const std::array<juce::uint64, 2> asked { pairOf (chordSize, heldNote / 12), pairOf (sorted ? 1 : 0, 0) };
    if (arpBaseGeneration == audioChord.mappingGeneration && asked == arpBaseAsked)
        return;
    arpBaseAsked = asked;
    arpBaseGeneration = audioChord.mappingGeneration;

    if (chordSize != arpDegreesFor)
    {
        const auto& degrees = getChordSizeDegrees (juce::jlimit (0, numChordSizes - 1, chordSize));
        arpDegrees = degrees.begin();
        numArpTones = juce::jmin (degrees.size(), (int) arpTones.size());
        arpDegreesFor = chordSize;
    }
    arpTonesOctave = heldNote / 12;
    arpTonesKnown = 0;
    if (! sorted)
        return;

    // Sorted, every tone is needed at once: each goes after the ones not
    // above it.
    for (int t = 0; t < numArpTones; ++t)
    {
        const ArpNote entry { arpDegrees[t], confineToKeyOctave (blockSong, heldNote, arpToneNote (t), audioChord) };
        auto at = t;
        while (at > 0 && arpTones[(size_t) at - 1].note > entry.note)
        {
            arpTones[(size_t) at] = arpTones[(size_t) at - 1];
            --at;
        }
        arpTones[(size_t) at] = entry;
    }
    arpTonesKnown = ~juce::uint32 {};
}

int MelodyEngine::arpToneNote (int t) const noexcept
{
    // The chord's tone with its accidental, in the held note's octave.
    const auto i = arpDegrees[t];
    const auto root = audioChord.entry (0);
    return applyChordStepAccidental (blockSong, audioChord.entry (i) + 60 - 12 * ((root - blockSong.key) / 12),
                                     audioChord.chordKey, i, audioChord)
           + 12 * (arpTonesOctave - 5);
}

ArpNote MelodyEngine::arpListEntry (int position)
{
    const auto t = position % numArpTones;
    if (((arpTonesKnown >> t) & 1u) == 0)
    {
        arpTones[(size_t) t] = { arpDegrees[t], arpToneNote (t) };
        arpTonesKnown |= 1u << t;
    }
    const auto& tone = arpTones[(size_t) t];
    return { tone.tag, tone.note + 12 * (position / numArpTones) };
}

void MelodyEngine::applyArpPattern (int algorithm, const juce::Array<ArpNote>& list, juce::Array<ArpNote>& result)
{
    const auto n = list.size();
    RoundTrip rounds {};
    const auto roundTrip = (algorithm == 6 || algorithm == 7) && n > 0 ? walkRoundTrip (algorithm, n, rounds) : 0;
    const auto returnsAt = firstReturn (n, 1, maxPatternRounds, [&list, n] (int i) { return list.getReference (i % n).note; });
    const auto length = patternLength (algorithm, n, returnsAt != 0 ? returnsAt : maxPatternRounds + 1, roundTrip);
    for (int p = 0; p < length; ++p)
        result.add (list.getReference (patternPosition (algorithm, n, p, rounds) % n));
}

//==============================================================================
