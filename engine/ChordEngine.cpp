#include "engine/ChordEngine.h"

#include "engine/MidiAppender.h"
#include "engine/StageBuffer.h"
#include "engine/theory/ChordDictionary.h"
#include "engine/theory/ChordGroupTable.h"
#include "engine/theory/ChordTones.h"
#include "engine/theory/NameLists.h"
#include "engine/theory/NoteLengths.h"
#include "engine/theory/NoteSpelling.h"
#include "engine/theory/ScaleTable.h"

#include <algorithm>
#include <limits>

namespace
{
// Raised by every engine, never lowered; the melody lock reads it.
std::atomic<int> highestGeneratorIndex { 0 };

constexpr int reservedChordNotes = 40;

// The first note of a degree chord not built for the song's key and scale yet.
constexpr int unbuiltChord = std::numeric_limits<int>::min();

// A chord of ten tones, repeated and stacked three octaves, many times a block.
constexpr size_t stageBufferBytes = 32 * 1024;

// A chord's note messages at one time, as one run of records: what adding
// them one by one writes, appended at once (a full run is written and the
// next one begins).
class NoteRun
{
public:
    NoteRun (MidiAppender& target, int time) noexcept : out (target), samplePosition (time) {}
    ~NoteRun() { write(); }

    void add (juce::uint8 status, juce::uint8 note, juce::uint8 velocity) noexcept
    {
        if (size == (int) bytes.size())
            write();
        auto* record = bytes.data() + size;
        juce::writeUnaligned<juce::int32> (record, samplePosition);
        juce::writeUnaligned<juce::uint16> (record + sizeof (juce::int32), (juce::uint16) 3);
        record[MidiRecords::headerBytes] = status;
        record[MidiRecords::headerBytes + 1] = note;
        record[MidiRecords::headerBytes + 2] = velocity;
        size += recordBytes;
    }

    // MidiMessage::noteOff's bytes (channel and note limited as it does).
    void addNoteOff (int channel, int note) noexcept
    {
        add ((juce::uint8) (0x80 | (juce::jlimit (1, 16, channel) - 1)), (juce::uint8) (note & 127), 0);
    }

private:
    void write()
    {
        out.addRecords (bytes.data(), bytes.data() + size, samplePosition);
        size = 0;
    }

    static constexpr int recordBytes = MidiRecords::headerBytes + 3;
    MidiAppender& out;
    const int samplePosition;
    std::array<juce::uint8, (size_t) (ChordEngine::numTones * recordBytes)> bytes;
    int size = 0;

    JUCE_DECLARE_NON_COPYABLE (NoteRun)
};
} // namespace

int getHighestChordGeneratorIndex() noexcept
{
    return highestGeneratorIndex.load();
}

ChordEngine::ChordEngine (PlaybackTiming* timingToUse, ChordStore& sharedChordState, Signals& signalsToUse, int generatorIndex)
    : chordState (sharedChordState),
      signals (signalsToUse),
      index (generatorIndex),
      strumArpeggiator (this, timingToUse),
      repeatArpeggiator (this, timingToUse),
      hold (nullptr, timingToUse, 4.0),
      stepSequencer (timingToUse),
      timing (timingToUse)
{
    triggerNotes.ensureStorageAllocated (4);
    for (auto& chord : heldChords)
        chord.ensureStorageAllocated (reservedChordNotes);

    for (auto current = highestGeneratorIndex.load(); current < index;)
        if (highestGeneratorIndex.compare_exchange_weak (current, index))
            break;

    outputBuffer.ensureSize (stageBufferBytes);
    stepsBuffer.ensureSize (stageBufferBytes);
    guardBuffer.ensureSize (stageBufferBytes);
    flushBuffer.ensureSize (stageBufferBytes);
    sharedNotes.ensureStorageAllocated (reservedChordNotes);
    stackNotes.ensureStorageAllocated (reservedChordNotes);

    warmUpTables();
}

ChordEngine::~ChordEngine() = default;

void ChordEngine::setParameters (const Parameters& values, juce::uint32 chordRebuildCount)
{
    parameters = values;
    seenChordRebuild = chordRebuildCount;
}

// The theory tables build themselves on first use; do it here, not on the
// audio thread's first trigger.
void ChordEngine::warmUpTables()
{
    buildDiatonicChord (0, 0, 0, 4);
    getScaleTable();
    getChordGroupNames();
    getChordGroupSteps (0);
    getChordGroupOctaves (0, 0);
    getStepAccidentals (0, 0);
    getStepAccidentalRows (0);
    getChordSymbol ({ 0, -1, 4, -1, 7, -1, -1, -1, -1, -1 });
    spellChordNote (0, 0, 0);
    getRomanNumeral (0, 1);
}

int ChordEngine::getSelectedPattern() const noexcept
{
    return StepSequencer::patternIndexOf (parameters.pattern);
}

int ChordEngine::rounded (const std::atomic<float>* value) const noexcept
{
    return value != nullptr ? juce::roundToInt (value->load (std::memory_order_relaxed)) : 0;
}

float ChordEngine::raw (const std::atomic<float>* value) const noexcept
{
    return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
}

int ChordEngine::chordNumberOf (const SongView& song, int chordKey) const
{
    return song.degreePitchClass (chordKey) + 1;
}

int ChordEngine::mappedKeyOf (int chordKey) const
{
    return juce::jlimit (0, 11, rounded (parameters.keyMapping[(size_t) ((chordKey % 12 + 12) % 12)]));
}

int ChordEngine::degreeOf (const SongView& song, int chordKey) const
{
    return (getWhiteKeyIndex (mappedKeyOf (chordKey)) + song.whiteKeyOffset) % 7;
}

// Private and per chord tone: inline in this file's callers (the library is
// position-independent, so a plain call stays a call).
[[gnu::always_inline]] inline const ChordEngine::StepValues& ChordEngine::stepsOf (const SongView& song, int chordKey) const
{
    return parameters.steps[(size_t) chordNumberOf (song, chordKey)];
}

bool ChordEngine::isActive (const StepValues& entry, int tone) noexcept
{
    const auto* value = entry.active[(size_t) tone];
    return value != nullptr && value->load (std::memory_order_relaxed) > 0.0f;
}

[[gnu::always_inline]] inline int ChordEngine::adjust (const StepValues& entry, int note, int tone) const noexcept
{
    if (! juce::isPositiveAndBelow (tone, numTones))
        return note;
    // Most tones have neither code, and then the note stays as it is.
    const auto accidental = rounded (entry.accidental[(size_t) tone]);
    const auto octave = rounded (entry.octave[(size_t) tone]);
    if (accidental == 0 && octave == 0)
        return note;
    return applyOctaveCode (applyAccidentalCode (note, accidental), octave);
}

[[gnu::always_inline]] inline int ChordEngine::outputShift() const noexcept
{
    return 12 * juce::roundToInt (raw (parameters.outputOctave) - 5.0f) + 12;
}

bool ChordEngine::isToneActive (const SongView& song, int chordKey, int tone) const noexcept
{
    return isActive (stepsOf (song, chordKey), tone);
}

int ChordEngine::adjustChordNote (const SongView& song, int note, int chordKey, int tone) const noexcept
{
    return juce::isPositiveAndBelow (tone, numTones) ? adjust (stepsOf (song, chordKey), note, tone) : note;
}

//==============================================================================
// The stages' tests of whether they have anything to do, inline in runBlock
// (calls into the plug-in's own library are not inlined otherwise): a stage
// that is off costs its test, not a call.
[[gnu::always_inline]] inline void ChordEngine::repeatIfInUse (int numSamples, juce::MidiBuffer& midi)
{
    const auto r = juce::jlimit (0, (int) RepeatRates.size() - 1, rounded (parameters.repeatRate));

    // Nothing to repeat and nothing repeating: the block passes as it is.
    if (r != 0 || repeatArpeggiator.getNumHeldNotes() != 0)
        repeatStage (r, numSamples, midi);
}

[[gnu::always_inline]] inline void ChordEngine::velocityIfInUse (const juce::AudioPlayHead::CurrentPositionInfo& position,
                                                                 juce::MidiBuffer& midi)
{
    if (! position.isPlaying || midi.data.isEmpty())
        return;
    if (const auto a = rounded (parameters.velAlgo); a != 0)
        velocityPattern.process (midi, a, rounded (parameters.velPeak), rounded (parameters.velRange), position, *timing);
}

[[gnu::always_inline]] inline void ChordEngine::triggerStage (const juce::AudioPlayHead::CurrentPositionInfo& position,
                                                              juce::MidiBuffer& midi, int numSamples, bool sequencerFollows)
{
    // Hold off and an empty block: only the hold is told.
    const auto holdActive = raw (parameters.holdActive) > 0.0f;
    const auto followed = hold.beginFollowing (position, holdActive, numSamples);
    if (followed && midi.data.isEmpty())
        hold.endFollowing();
    else
        triggerWalk (position, midi, numSamples, sequencerFollows, holdActive, followed);
}

// An empty block with no strum in flight costs only this test.
[[gnu::always_inline]] inline bool ChordEngine::strumStage (juce::MidiBuffer& midi, int numSamples)
{
    return (! midi.data.isEmpty() || strumArpeggiator.getNumHeldNotes() != 0) && strumBlock (midi, numSamples);
}

void ChordEngine::runBlock (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi, int numSamples)
{
    rebuildChordIfAsked();

    // A sequencer that only follows this block follows what the triggers
    // write, as they write it: its own walk would see the same events.
    stepSequencer.setEnabled (rounded (parameters.sequencerOn) != 0);
    const auto sequencerFollows = numSamples > 0 && stepSequencer.onlyFollows (position.isPlaying);
    triggerStage (position, midi, numSamples, sequencerFollows);
    if (sequencerFollows)
        stepSequencer.followBlock (position.ppqPosition);
    else
        processStepSequencer (position, midi, numSamples);

    repeatIfInUse (numSamples, midi);
    velocityIfInUse (position, midi);
    stackStage (midi, strumStage (midi, numSamples));
    processAftertouch (midi);
    outputGuard.process (midi);
}

// Once per event of the trigger stage's walk: inline there whole.
[[gnu::always_inline]] inline void ChordEngine::followInputHeld (const juce::uint8* data, int numBytes) noexcept
{
    if (numBytes == 3 && (data[0] & 0xe0) == 0x80)
    {
        const auto bit = (juce::uint16) (1u << (data[0] & 0x0f));
        auto& mask = inputHeld[(size_t) (data[1] & 0x7f)];
        const auto isNoteOn = (data[0] & 0xf0) == 0x90 && data[2] > 0;
        mask = (juce::uint16) (isNoteOn ? (mask | bit) : (mask & ~bit));
    }
}

void ChordEngine::processTriggerNotes (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi, int numSamples)
{
    triggerStage (position, midi, numSamples, false);
}

[[gnu::noinline]] void ChordEngine::triggerWalk (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi,
                                                 int numSamples, bool sequencerFollows, bool holdActive, bool followed)
{
    // Hold off, the input keys, the hold's following and the triggers take
    // one walk: none of them changes what the others see.
    if (! followed)
    {
        for (const auto metadata : MidiRecords (midi))
            followInputHeld (metadata.data, metadata.numBytes);
        hold.process (position, holdActive, midi, numSamples);
        if (midi.isEmpty())
            return;
    }

    // Only notes go on; pressure is recorded for the forwarder. A long
    // event holds no note: the input keys and the hold skip it too.
    outputBuffer.clear();
    StageBuffer::rewrite (midi, outputBuffer, StageBuffer::LongEvents::drop,
                          [this, followed, sequencerFollows] (const StageBuffer::Event& event, MidiAppender& out)
    {
        // Controllers and bends, most of a dense block here, are dropped at
        // once: neither the input keys nor the hold follow them.
        if (const auto type = event.type(); type != 0x80 && type != 0x90 && type != 0xa0)
            return;

        if (followed)
        {
            followInputHeld (event.data, event.numBytes);
            hold.followEvent (event.data, event.numBytes);
        }

        // Only notes are written here: a channel message of at most three bytes, as the appender keeps it.
        const auto write = [this, &out, sequencerFollows] (const juce::uint8* bytes, int numBytes, int samplePosition)
        {
            out.add (bytes, numBytes, samplePosition);
            if (sequencerFollows)
                stepSequencer.followRecord (bytes, juce::jmin (numBytes, 3));
        };

        const auto s = event.samplePosition;
        if (event.isNoteOn())
        {
            const auto n = event.getNoteNumber();
            aftertouch.clearGenerated (n, s);
            for (const auto& trigger : triggerNotes)
            {
                const juce::uint8 off[] { (juce::uint8) (0x80 | (juce::jlimit (1, 16, trigger.channel) - 1)),
                                          (juce::uint8) (trigger.note & 127), 0 };
                write (off, 3, s);
                keyNotes.push (trigger.note, false);
            }
            triggerNotes.clearQuick();
            triggerNotes.add ({ n, event.getChannel(), 0 });
            write (event.data, event.numBytes, s);
            keyNotes.push (n, true);
            signals.chordKeyPending();
        }
        else if (event.isNoteOff())
        {
            const auto n = event.getNoteNumber();
            triggerNotes.clearQuick();
            write (event.data, event.numBytes, s);
            keyNotes.push (n, false);
            signals.chordKeyPending();
        }
        else if (event.isAftertouch())
        {
            aftertouch.recordPressure (event.toMessage(), s);
        }
    });
    if (followed)
        hold.endFollowing();
}

void ChordEngine::processStepSequencer (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi, int numSamples)
{
    const auto on = rounded (parameters.sequencerOn) != 0;
    stepSequencer.setEnabled (on);

    // Off or stopped, the sequencer only follows the block: no pattern is read.
    if (! on || ! position.isPlaying)
    {
        stepSequencer.process (position, midi, false, 0, 0, 0.0f, 0.0f, numSamples, 0);
        return;
    }

    const auto pattern = StepSequencer::choosePattern (parameters.pattern, parameters.patternSustain,
                                                       parameters.patternGate, parameters.patternSwing);
    stepSequencer.process (position, midi, pattern.sustain, pattern.gatePercent, pattern.swingPercent, 0.0f, 0.0f,
                           numSamples, 0);
}

void ChordEngine::processRepeat (int numSamples, juce::MidiBuffer& midi)
{
    repeatIfInUse (numSamples, midi);
}

[[gnu::noinline]] void ChordEngine::repeatStage (int r, int numSamples, juce::MidiBuffer& midi)
{
    outputBuffer.clear();
    StageBuffer::rewriteWithLate (midi, outputBuffer, stepsBuffer, StageBuffer::LongEvents::pass,
                                  [this, r] (const StageBuffer::Event& event, MidiAppender& out)
    {
        const auto s = event.samplePosition;
        if (event.isNoteOff())
        {
            const auto n = event.getNoteNumber();
            if (n == repeatedNote)
            {
                repeatArpeggiator.releaseNote (n, s, out);
                repeatedNote = -1;
            }
            else
            {
                // Its note-on went past the repeat; so does its note-off.
                out.add (event.data, event.numBytes, s);
            }
        }
        else if (r == 0)
        {
            out.add (event.data, event.numBytes, s);
        }
        else if (event.isNoteOn())
        {
            repeatArpeggiator.releaseAll (s, out);
            repeatedNote = event.getNoteNumber();
            repeatArpeggiator.addNote (repeatedNote, (juce::uint8) event.getVelocity(), s, 1, true);
        }
        else
        {
            out.add (event.data, event.numBytes, s);
        }
    },
    [this, r, numSamples] (MidiAppender&, MidiAppender& late)
    {
        if (repeatArpeggiator.getNumHeldNotes() > 0)
            repeatArpeggiator.process (numSamples, r != 0 ? 1 : 0, rounded (parameters.strumVelocity), (float) RepeatRates[(size_t) r],
                                       raw (parameters.repeatGate) / 100.0f, late);
    });
}

void ChordEngine::processVelocityPatterns (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi)
{
    velocityIfInUse (position, midi);
}

void ChordEngine::processStrum (const juce::MidiMessage& message, int s, MidiAppender& out)
{
    processStrumEvent ({ message.getRawData(), message.getRawDataSize(), s }, out);
}

void ChordEngine::processStrumEvent (const StageBuffer::Event& event, MidiAppender& out)
{
    const auto s = event.samplePosition;

    // Black keys select presets; they never sound as chords.
    if ((event.isNoteOnOrOff() || event.isAftertouch()) && isBlackKey (event.getNoteNumber()))
        return;

    if (event.isNoteOn())
    {
        const auto m = rounded (parameters.strumMode);
        // One chord at a time, whichever way the previous one was played.
        releaseHeldChords (s, out);
        strumArpeggiator.releaseAll (s, out);
        processChordNoteOn (event.getNoteNumber(), event.getVelocity(), s, m, out);
    }
    else if (event.isNoteOff())
    {
        processChordNoteOff (event.getNoteNumber(), s, out);
    }
    else
    {
        out.add (event.data, event.numBytes, s);
    }
}

void ChordEngine::processChordNoteOn (int n, int velocity, int s, int strumMode, MidiAppender& out)
{
    prepareChordForTrigger (blockSong, n);
    const auto k = n % 12;
    chordState.setRequestedChordKey (k);
    signals.chordKeyPending();

    auto& held = heldChords[(size_t) n];
    held.clearQuick();
    setHasHeldChord (n, true);

    if (raw (parameters.mute) > 0.0f)
        return;

    if (strumMode != 0)
    {
        setHasHeldChord (n, false);
        strumArpeggiator.addNote (n, (juce::uint8) juce::jlimit (1, 127, velocity), s, strumMode, false);
        return;
    }

    // The chord number, the output octave and the velocity are the same for
    // every tone: read once. The notes are the ones the trigger just
    // published, not read back. Every note is at the trigger's own time,
    // which no later event of the block precedes: a plain add, and the held
    // chord is the sounding list, which starts empty, so a bit per note
    // tells a folded tone without a search.
    const auto& steps = stepsOf (blockSong, k);
    const auto shift = outputShift();
    const auto v = (juce::uint8) juce::jlimit (1, 127, velocity);
    const auto numNotes = juce::jmin (triggerChord.size, (int) numTones);
    std::array<juce::uint64, 2> struck {};
    std::array<SoundingNote, numTones> records;
    int numRecords = 0;
    {
        NoteRun run (out, s);
        for (int i = 0; i < numNotes; ++i)
        {
            if (! isActive (steps, i))
                continue;
            const auto note = juce::jlimit (0, 127, adjust (steps, triggerChord.notes[(size_t) i], i) + shift);
            auto& word = struck[(size_t) (note >> 6)];
            const auto bit = juce::uint64 { 1 } << (note & 63);
            if ((word & bit) != 0)
                continue;
            word |= bit;
            run.add (0x90, (juce::uint8) note, v);
            records[(size_t) numRecords++] = { note, 1, index + 8 };
        }
    }
    held.addArray (records.data(), numRecords);
    aftertouch.recordGeneratedChord (n, s, records.data(), numRecords);
}

// Both paths, whatever the strum mode is now: the mode may have changed since
// the chord started, and its notes must end the way they began.
void ChordEngine::processChordNoteOff (int n, int s, MidiAppender& out)
{
    if (! juce::isPositiveAndBelow (n, 128))
        return;

    strumArpeggiator.releaseNote (n, s, out);

    if ((hasHeldChord[(size_t) (n >> 6)] >> (n & 63)) & 1u)
    {
        {
            NoteRun run (out, s);
            for (const auto& record : heldChords[(size_t) n])
                run.addNoteOff (record.channel, record.note);
        }
        heldChords[(size_t) n].clearQuick();
        setHasHeldChord (n, false);
    }
}

void ChordEngine::setHasHeldChord (int n, bool has) noexcept
{
    auto& word = hasHeldChord[(size_t) (n >> 6)];
    const auto bit = juce::uint64 { 1 } << (n & 63);
    word = has ? (word | bit) : (word & ~bit);
}

// Highest trigger first; only the held ones are visited.
void ChordEngine::releaseHeldChords (int s, MidiAppender& out)
{
    for (int w = (int) hasHeldChord.size(); --w >= 0;)
        for (auto bits = hasHeldChord[(size_t) w]; bits != 0;)
        {
            const auto bit = 63 - __builtin_clzll (bits);
            bits &= ~(juce::uint64 { 1 } << bit);
            processChordNoteOff (w * 64 + bit, s, out);
        }
}

// A strum's step, which may precede events already written.
[[gnu::always_inline]] inline void ChordEngine::emitChordNote (int trigger, int chordNote, int velocity, int s,
                                                               juce::Array<SoundingNote>& sounding, MidiAppender& out)
{
    constexpr int channel = 1;
    const auto note = juce::jlimit (0, 127, chordNote + outputShift());
    const SoundingNote record { note, channel, index + 8 };

    // Two tones folded onto one note sound once: a second note-on would
    // leave one of them without its note-off.
    if (sounding.contains (record))
        return;

    const juce::uint8 bytes[] { 0x90 + channel - 1, (juce::uint8) note, (juce::uint8) juce::jlimit (1, 127, velocity) };
    out.addLater (bytes, 3, s);
    sounding.add (record);
    aftertouch.recordGenerated (trigger, s, record);
}

void ChordEngine::processStrumStage (juce::MidiBuffer& midi, int numSamples)
{
    strumStage (midi, numSamples);
}

// Everything the stage writes of its own is a note message of three bytes
// in range, so its block is a plain stream when every event it passed on is
// one: the stack then needs no walk of its own to know.
[[gnu::noinline]] bool ChordEngine::strumBlock (juce::MidiBuffer& midi, int numSamples)
{
    auto plain = true;
    outputBuffer.clear();
    const auto allShort = StageBuffer::rewriteWithLate (midi, outputBuffer, stepsBuffer, StageBuffer::LongEvents::pass,
                                  [this, &plain] (const StageBuffer::Event& event, MidiAppender& out)
                                  {
                                      // Notes are taken; anything else may pass as it is.
                                      if (! event.isNoteOnOrOff())
                                          plain = plain && StackProcessor::isPlainChannelEvent (event.data, event.numBytes);
                                      processStrumEvent (event, out);
                                  },
                                  [this, numSamples] (MidiAppender&, MidiAppender& late)
    {
        if (strumArpeggiator.getNumHeldNotes() == 0)
            return;
        const auto duration = (size_t) juce::jlimit (0, (int) StrumDurations.size() - 1, rounded (parameters.strumDuration));
        strumArpeggiator.process (numSamples, rounded (parameters.strumMode), rounded (parameters.strumVelocity),
                                  (float) StrumDurations[duration], 1.0f, late);
    });
    return allShort && plain;
}

void ChordEngine::processStack (juce::MidiBuffer& midi)
{
    stackStage (midi, false);
}

void ChordEngine::stackStage (juce::MidiBuffer& midi, bool knownPlain)
{
    if (midi.data.isEmpty())
        return;
    // The shared chord is read only where stacking needs it.
    const auto mode = rounded (parameters.stackMode);
    if (stack.passesUnchanged (midi, mode, knownPlain))
        return;
    chordState.getChordNotes (stackNotes);
    stack.process (midi, mode, aftertouch, stackNotes);
}

void ChordEngine::processAftertouch (juce::MidiBuffer& midi)
{
    aftertouch.process (1, midi);
}

void ChordEngine::endAllNotes (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi, int numSamples)
{
    // The held keys are released through the stages first, so that the step
    // sequencer and the arpeggiators forget them too.
    flushBuffer.clear();
    for (int n = 0; n < 128; ++n)
        for (int c = 0; c < 16; ++c)
            if ((inputHeld[(size_t) n] & (1u << c)) != 0)
                flushBuffer.addEvent (juce::MidiMessage::noteOff (c + 1, n, (juce::uint8) 0), 0);
    runBlock (position, flushBuffer, numSamples);
    midi.addEvents (flushBuffer, 0, -1, 0);
    flushBuffer.clear();
    inputHeld.fill (0);

    // What the stages would still end later is dropped: the notes end here.
    guardBuffer.clear();
    {
        MidiAppender dropped (guardBuffer);
        strumArpeggiator.releaseAll (0, dropped);
        repeatArpeggiator.releaseAll (0, dropped);
    }
    repeatedNote = -1;
    guardBuffer.clear();

    for (auto& chord : heldChords)
        chord.clearQuick();
    hasHeldChord.fill (0);

    for (const auto& trigger : triggerNotes)
        keyNotes.push (trigger.note, false);
    if (! triggerNotes.isEmpty())
        signals.chordKeyPending();
    triggerNotes.clearQuick();
    hold.requestRelease();

    outputGuard.endAll (midi, 0);
}

//==============================================================================
void ChordEngine::getArpNotes (juce::Array<ArpNote>& result, Arpeggiator& source, int, int heldNote, bool directionFlag, int)
{
    if (&source == &strumArpeggiator)
        getStrumNotes (result, heldNote % 12, directionFlag);
    else if (&source == &repeatArpeggiator)
        result.add ({ 0, heldNote });
}

void ChordEngine::getStrumNotes (juce::Array<ArpNote>& result, int chordKey, bool ascending)
{
    const auto& steps = stepsOf (blockSong, chordKey);
    chordState.getChordNotes (sharedNotes);
    for (int i = 0; i < juce::jmin (sharedNotes.size(), (int) numTones); ++i)
    {
        if (! isActive (steps, i))
            continue;

        const ArpNote entry { i, adjust (steps, sharedNotes[i], i) };
        int at = 0;
        while (at < result.size() && (ascending ? result.getReference (at).note <= entry.note
                                                : result.getReference (at).note >= entry.note))
            ++at;
        result.insert (at, entry);
    }
}

void ChordEngine::playArpNote (Arpeggiator& source, int, int, int, int heldNote, int note,
                                  int velocity, int samplePosition, juce::Array<SoundingNote>& sounding, MidiAppender& out)
{
    if (raw (parameters.mute) > 0.0f)
        return;

    if (&source == &strumArpeggiator)
    {
        emitChordNote (heldNote, note, velocity, samplePosition, sounding, out);
    }
    else if (&source == &repeatArpeggiator)
    {
        const SoundingNote record { juce::jlimit (0, 127, note), 1, index + 8 };
        if (sounding.contains (record))
            return;
        const juce::uint8 bytes[] { 0x90, (juce::uint8) record.note, (juce::uint8) juce::jlimit (1, 127, velocity) };
        out.addLater (bytes, 3, samplePosition);
        sounding.add (record);
    }
}

//==============================================================================
void ChordEngine::prepareChordForTrigger (const SongView& song, int n)
{
    const auto k = n % 12;
    auto o = n / 12;
    const auto f = song.whiteKeyOffset;
    // The mapping is read once for the octave and the degree (degreeOf).
    const auto white = getWhiteKeyIndex (mappedKeyOf (k));
    if (f != 0 && white + f < 7)
        --o;

    const auto& chord = degreeChord (song.key, song.scale, (white + f) % 7);

    static_assert (std::tuple_size_v<ChordNotes> <= ChordStore::ChordCopy::maxNotes);
    for (size_t t = 0; t < chord.size(); ++t)
        triggerChord.notes[t] = chord[t] + 12 * o;
    triggerChord.size = (int) chord.size();
    triggerChord.octave = o;
    triggerChord.chordKey = k;
    chordState.publishChord (triggerChord);
}

// A chord moves with its octave note for note: each degree's chord is built
// once per key and scale, in octave 0, when first asked for (presets may
// change the key every block, between a few).
const ChordNotes& ChordEngine::degreeChord (int key, int scale, int degree) noexcept
{
    auto slot = std::find_if (degreeChords.begin(), degreeChords.end(),
                               [key, scale] (const DegreeChords& d) { return d.key == key && d.scale == scale; });
    if (slot == degreeChords.end())
    {
        slot = degreeChords.begin() + (std::ptrdiff_t) nextDegreeChords;
        nextDegreeChords = (nextDegreeChords + 1) % degreeChords.size();
        slot->key = key;
        slot->scale = scale;
        for (auto& chord : slot->chords)
            chord[0] = unbuiltChord;
    }

    auto& chord = slot->chords[(size_t) degree];
    if (chord[0] == unbuiltChord)
        chord = buildDiatonicChord (key, scale, degree, 0);
    return chord;
}

// Asked for by any change of what the chord is built from (the rebuild
// count): built on the audio side, so that the chord key of the notes in
// force, which only triggers set, is the one built.
void ChordEngine::rebuildChordIfAsked() noexcept
{
    if (index != 0)
        return;
    const auto count = blockSong.chordRebuildCount;
    if (count == seenChordRebuild)
        return;
    seenChordRebuild = count;
    rebuildChordFromInputs();
}

[[gnu::noinline]] void ChordEngine::rebuildChordFromInputs() noexcept
{
    // A rebuild asked for by a change that moved none of its inputs (the
    // chord in force, the song's key and scale, the chord key's degree)
    // would find what the last one found: the chord as it is.
    // The trigger's own copy is the chord in force until another writer
    // publishes: then it is refreshed, else nothing is copied.
    auto& source = triggerChord;
    chordState.refreshChord (source);
    const RebuildInputs inputs { source.publication, blockSong.key, blockSong.scale,
                                 degreeOf (blockSong, source.chordKey) };
    if (inputs == lastRebuild)
        return;
    lastRebuild = inputs;

    const auto& chord = degreeChord (inputs.key, inputs.scale, inputs.degree);
    static_assert (std::tuple_size_v<ChordNotes> <= ChordStore::ChordCopy::maxNotes);
    const auto holds = [&chord] (const ChordStore::ChordCopy& copy)
    {
        return copy.octave == 4 && copy.size == (int) chord.size()
               && std::equal (chord.begin(), chord.end(), copy.notes.begin(), [] (int a, int b) { return a + 48 == b; });
    };
    if (holds (source))
        return;

    // For the chord key of the notes in force; the copy follows the write.
    source.size = (int) chord.size();
    std::transform (chord.begin(), chord.end(), source.notes.begin(), [] (int note) { return note + 48; });
    source.octave = 4;
    chordState.publishChord (source);
    lastRebuild.publication = source.publication;
}

void ChordEngine::rebuildChord (const SongView& song, juce::Array<int>& scratch) noexcept
{
    int octave = 4, chordKey = 0;
    chordState.getChordWithKey (scratch, octave, chordKey);
    const auto notes = buildDiatonicChord (song.key, song.scale, degreeOf (song, chordKey), 4);
    // A shift that leaves the chord as it is publishes nothing.
    if (octave == 4 && scratch.size() == (int) notes.size() && std::equal (notes.begin(), notes.end(), scratch.begin()))
        return;
    scratch.clearQuick();
    scratch.addArray (notes.data(), (int) notes.size());
    chordState.setChordWithKey (scratch, 4, chordKey);
}
