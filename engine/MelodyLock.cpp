/*
 * Turns melody keys into notes that follow the current chord or scale. runBlock is the spine: one
 * MIDI buffer carries the queued keys through hold, scheduling, note mapping, the arpeggiator, the
 * step sequencer, velocity patterns, stacking and aftertouch, in that order. A key sounds either
 * directly through emitMelodyNote or, with an arpeggio on, through playArpNote, which ends in the
 * same call. The stages share the chord snapshot audioChord, reread before notes are mapped, the
 * preset fixed at the start of the block, and a pending arpeggio note that can wait across blocks.
 * Listeners hear of notes and labels through separate updaters.
 */
#include "engine/MelodyLock.h"

#include "core/DataModel.h"
#include "core/ParameterIds.h"
#include "engine/StageBuffer.h"
#include "engine/theory/ChordTones.h"
#include "engine/theory/NameLists.h"
#include "engine/theory/NoteLengths.h"
#include "engine/theory/NoteSpelling.h"
#include "engine/theory/ScaleTable.h"

#include <algorithm>

namespace
{
// Indexed by white key in mapNote's default mode: keys 0 to 3 take chord entries 0, 2, 4 and 6,
// and keys 4 to 6 take 1, 3 and 5, so the entries with even indices lie side by side.
constexpr std::array<int, 7> chordToneOrder { 0, 2, 4, 6, 1, 3, 5 };

bool isBlackPitchClass (int pitchClass) noexcept
{
    switch (pitchClass)
    {
        case 1: case 3: case 6: case 8: case 10: return true;
        default: return false;
    }
}

// Names a second tone whose step can stand in for tones 1, 3 and 5 when applyChordStepAccidental
// looks for an active one. The other tones have none, which -1 signals.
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

// The % operator keeps the sign of the dividend, so a note below the key would give a negative
// pitch class. Here -3 with divisor 12 goes to -3, then 9, and stays 9. The divisor must be
// positive.
int floorMod (int value, int divisor) noexcept
{
    return ((value % divisor) + divisor) % divisor;
}

// applyArpPattern plays these algorithms with the same case as a partner that keeps the list's
// order: 1 with 12, 2 with 11, 3 with 10, 4 with 9 and 5 with 8. Turning the list beforehand is
// what sets the two of a pair apart, so a change here has to keep the pairs in step.
bool reversesList (int algorithm) noexcept
{
    switch (algorithm)
    {
        case 1: case 3: case 4: case 5: case 11: return true;
        default: return false;
    }
}
} // namespace

//==============================================================================
MelodyLock::MelodyLock (DataModel& m, ChordGenerator& chords, PlaybackTiming* t, int lockIndex)
    : model (m),
      index (lockIndex),
      chordGenerator (chords),
      timing (t),
      arpeggiator (this, t),
      hold ([this] (int n)
            {
                // The hold stage compares mapped notes: a repeated key counts
                // as the same note when it plays the same note.
                if (isBlackPitchClass (n % 12))
                    return n;
                return mapNote (getWhiteKeyIndex (n % 12), n / 12, n % 12, audioChord);
            },
            t, 4.0),
      stepSequencer (t),
      labelUpdater ([this] { updateLabels(); }, 30),
      keyNotifier ([this] { deliverKeyNotes(); }, 30)
{
    // The chord and arpeggio lists are filled while a block is processed. Reserving their storage
    // here, and emptying them with clearQuick later, keeps those fills from allocating as long as
    // they stay within the reserve.
    audioChordNotes.ensureStorageAllocated (StaticCgChordState::reservedNotes * 2);
    diatonicChord.ensureStorageAllocated (numChordTones);
    arpBaseList.ensureStorageAllocated (Arpeggiator::reservedListEntries);
    arpOrientedList.ensureStorageAllocated (Arpeggiator::reservedListEntries);

    outputBuffer.ensureSize (StageBuffer::reservedBytes);
    flushBuffer.ensureSize (4096);
    stepPatterns.setPatterns (model.getMlPatterns());
    // The order matters: lookUpParameters keeps pointers to the raw values, and an id that does
    // not exist yet would give a null pointer, which rounded() and raw() then read as 0 for good.
    createParameters();
    lookUpParameters();

    patternId = ParameterIds::pattern (1).toString();
    model.state.addParameterListener (patternId, this);
    for (int k = 0; k < numArpSlots; ++k)
    {
        arpAlgorithmIds[(size_t) k] = ParameterIds::mlArpAlgo (index, k).toString();
        model.state.addParameterListener (arpAlgorithmIds[(size_t) k], this);
    }
}

// Takes off what the constructor registered, rebuilding the ids from the same index, since the
// parameter state can outlive the lock and would go on calling it.
MelodyLock::~MelodyLock()
{
    model.state.removeParameterListener (ParameterIds::pattern (1).toString(), this);
    for (int k = 0; k < numArpSlots; ++k)
        model.state.removeParameterListener (ParameterIds::mlArpAlgo (index, k).toString(), this);
}

void MelodyLock::createParameters()
{
    using Range = juce::NormalisableRange<float>;
    // A step of 0 leaves a range continuous, so even a choice such as the algorithm can hold a
    // fraction. Readers therefore go through rounded(), or test a switch with raw() against 0.
    const auto add = [this] (const juce::Identifier& id, const juce::String& name, float low, float high,
                             float step, float defaultValue, bool automatable)
    {
        model.createAndAddParameter (id.toString(), name, Range (low, high, step), defaultValue, false, automatable);
    };

    add (ParameterIds::mlMute (index), "SSMA Mute", 0, 1, 0, 0, true);
    add (ParameterIds::mlInversions (index), "SSMA Inversions", 0, 1, 0, 0, true);
    add (ParameterIds::arpPreset (index), "SSMA Arp Preset", 0, 5, 1, 0, false);

    for (int k = 0; k < numArpSlots; ++k)
    {
        const auto number = juce::String (k + 1);
        add (ParameterIds::mlArpMode (index, k), "SSMA Arp Mode " + number, 0, 12, 0, (float) defaultArpModes[(size_t) k], false);
        add (ParameterIds::mlArpAlgo (index, k), "SSMA Arp Algorithm " + number, 0, 13, 0, (float) defaultArpAlgorithms[(size_t) k], false);
        add (ParameterIds::mlArpChord (index, k), "SSMA Arp Chord " + number, 0, 5, 0, 2, false);
        add (ParameterIds::mlArpOctave (index, k), "SSMA Arp Octave " + number, 0, 2, 0, 0, false);
        add (ParameterIds::mlArpGate (index, k), "SSMA Arp Gate " + number, 1, 100, 1, 75, false);
    }

    add (ParameterIds::mlVelAlgo (index), "SSMA Velocity Algorithm", 0, 13, 0, 0, true);
    add (ParameterIds::mlVelPeak (index), "SSMA Velocity Peak", 1, 127, 1, 103, true);
    add (ParameterIds::mlVelRange (index), "SSMA Velocity Range", 0, 30, 1, 3, true);
    add (ParameterIds::outputOctave (1, index), "SSMA Output Octave", 0, 10, 1, 6, true);
    add (ParameterIds::mlStackMode (index), "SSMA Stack Mode", 0, 3, 0, 0, true);
    add (ParameterIds::holdActive (1, index), "SSMA Hold Active", 0, 1, 0, 0, true);
    add (ParameterIds::sequencerOn (1), "SSMA Step Sequencer On", 0, 1, 0, 0, false);
    add (ParameterIds::pattern (1), "SSMA Step Sequencer Pattern", 0, 3, 1, 0, false);
    for (int p = 0; p < numPatterns; ++p)
        add (ParameterIds::patternSustain (1, p), "SSMA Step Sequencer Sustain " + juce::String (p + 1), 0, 1, 0, 0, false);
    for (int p = 0; p < numPatterns; ++p)
        add (ParameterIds::patternGate (1, p), "SSMA Step Sequencer Gate " + juce::String (p + 1), 1, 100, 1, 50, false);
    for (int p = 0; p < numPatterns; ++p)
        add (ParameterIds::patternSwing (1, p), "SSMA Step Sequencer Swing " + juce::String (p + 1), 0, 100, 1, 0, false);
}

// Keeps the address of each value once, so that a block can read settings through an atomic load
// without building an id string or searching for it. createParameters has to run first.
void MelodyLock::lookUpParameters()
{
    auto& state = model.state;
    const auto find = [&state] (const juce::Identifier& id) { return state.getRawParameterValue (id.toString()); };

    mute = find (ParameterIds::mlMute (index));
    inversions = find (ParameterIds::mlInversions (index));
    for (int k = 0; k < numArpSlots; ++k)
    {
        auto& slot = slots[(size_t) k];
        slot.mode = find (ParameterIds::mlArpMode (index, k));
        slot.algorithm = find (ParameterIds::mlArpAlgo (index, k));
        slot.chord = find (ParameterIds::mlArpChord (index, k));
        slot.octave = find (ParameterIds::mlArpOctave (index, k));
        slot.gate = find (ParameterIds::mlArpGate (index, k));
    }
    velAlgo = find (ParameterIds::mlVelAlgo (index));
    velPeak = find (ParameterIds::mlVelPeak (index));
    velRange = find (ParameterIds::mlVelRange (index));
    outputOctave = find (ParameterIds::outputOctave (1, index));
    stackMode = find (ParameterIds::mlStackMode (index));
    holdActive = find (ParameterIds::holdActive (1, index));
    sequencerOn = find (ParameterIds::sequencerOn (1));
    pattern = find (ParameterIds::pattern (1));
    for (int p = 0; p < numPatterns; ++p)
    {
        patternSustain[(size_t) p] = find (ParameterIds::patternSustain (1, p));
        patternGate[(size_t) p] = find (ParameterIds::patternGate (1, p));
        patternSwing[(size_t) p] = find (ParameterIds::patternSwing (1, p));
    }
    mapping = find (ParameterIds::mapping());
    strumVelocity = find (ParameterIds::cgStrumVelocity (chordGenerator.getIndex()));

    for (int k = 0; k < 12; ++k)
        for (int i = 0; i < numChordTones; ++i)
            accidentals[(size_t) k][(size_t) i] = model.getEngineValue (ParameterIds::chordStepAccidental (0, k, ChordToneDegrees[(size_t) i]));

    // Every generator's steps, for the accidental of the tone a generator
    // sounds; the generators are built before the lock that follows them.
    for (int g = 0; g < (int) stepActive.size(); ++g)
        for (int k = 0; k < 12; ++k)
            for (int i = 0; i < numChordTones; ++i)
                stepActive[(size_t) g][(size_t) k][(size_t) i] = model.getEngineValue (ParameterIds::chordStepActive (g, k, ChordToneDegrees[(size_t) i]));

    // Built once here so that the audio thread only reads them.
    juce::ignoreUnused (getArpPatternNames(), getChordSizeDegrees (0), getScaleTable());
}

void MelodyLock::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.addIfNotAlreadyThere (listener);
}

void MelodyLock::removeListener (Listener* listener)
{
    listeners.removeFirstMatchingValue (listener);
}

// The last added first; message thread.
template <typename Callback>
void MelodyLock::callListeners (Callback&& callback)
{
    // Counting down and checking the size again lets a callback remove itself or other listeners:
    // an index that has fallen off the end is skipped instead of read.
    for (int i = listeners.size(); --i >= 0;)
        if (i < listeners.size())
            callback (*listeners.getUnchecked (i));
}

// Passes on what processHold pushed. keyNotifier calls it, which keeps the listeners' own work out
// of the block being processed.
void MelodyLock::deliverKeyNotes()
{
    keyNotes.drain ([this] (int note, bool isOn)
                    {
                        if (isOn)
                            callListeners ([this, note] (Listener& l) { l.melodyNoteOn (this, note); });
                        else
                            callListeners ([this, note] (Listener& l) { l.melodyNoteOff (this, note); });
                    });
}

//==============================================================================
int MelodyLock::rounded (const std::atomic<float>* value) const noexcept
{
    // Relaxed order is enough because each setting is read on its own and nothing else is
    // published through it. A missing parameter reads as 0.
    return value != nullptr ? juce::roundToInt (value->load (std::memory_order_relaxed)) : 0;
}

float MelodyLock::raw (const std::atomic<float>* value) const noexcept
{
    return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
}

int MelodyLock::melodyMode() const noexcept
{
    // The cast cuts the fraction off instead of rounding, so 3.9 is mode 3. Anything outside 0 to
    // 4 falls back to mode 0, the chord mode that mapNote handles in its default case.
    const auto mode = (int) raw (mapping);
    return juce::isPositiveAndNotGreaterThan (mode, 4) ? mode : 0;
}

const MelodyLock::SlotValues& MelodyLock::preset() const noexcept
{
    // blockPreset is set by takeInputEvents, so the stages of a block agree on one slot even if
    // the preset changes meanwhile. The limit keeps the index valid whatever number was stored.
    return slots[(size_t) juce::jlimit (0, numArpSlots - 1, blockPreset)];
}

float MelodyLock::arpStepLength() const noexcept
{
    // The parameter reaches 12 while the table ends at 10: larger values play
    // the shortest rate.
    const auto rate = juce::jlimit (0, (int) ArpRates.size() - 1, rounded (preset().mode));
    return (float) ArpRates[(size_t) rate];
}

bool MelodyLock::isArpeggioActive() const noexcept
{
    // Algorithm 0 means no arpeggio, and mode 4 passes keys through unmapped. getArpNotes refuses
    // the same two cases, so a change to one test needs the other to follow.
    return rounded (preset().algorithm) != 0 && melodyMode() != 4;
}

void MelodyLock::readChord (ChordSnapshot& snapshot) const
{
    // The audio thread reads into its reserved array; the message thread into
    // a local one (mapInputNote).
    // The chord key comes with the notes: the current chord key follows a
    // trigger only once the message thread has run.
    auto& notes = const_cast<juce::Array<int>&> (audioChordNotes);
    chordState->getChordWithKey (notes, snapshot.octave, snapshot.chordKey);
    // The snapshot has a fixed array: chord notes beyond its length are left out instead of
    // written past the end.
    snapshot.size = juce::jmin (notes.size(), (int) snapshot.notes.size());
    for (int i = 0; i < snapshot.size; ++i)
        snapshot.notes[(size_t) i] = notes.getUnchecked (i);
}

//==============================================================================
bool MelodyLock::isChordStepActive (int generator, int key, int tone) const noexcept
{
    if (! juce::isPositiveAndBelow (tone, numChordTones))
        return false;
    const auto* value = stepActive[(size_t) generator][(size_t) key][(size_t) tone];
    return value != nullptr && ! (value->load (std::memory_order_relaxed) <= 0.0f);
}

// Finds the accidental for one chord tone. Generators are searched from 0 upwards and the first
// with an active step for the tone, or else for its twin, decides. For tone 3, a generator 0 with
// only step 8 active picks the accidental stored for 8, even if generator 1 has step 3 active. The
// note comes back unchanged when no step is active or the chord key has no pitch class from 0 to
// 11.
int MelodyLock::applyChordStepAccidental (int note, int chordKey, int tone) const noexcept
{
    const auto k = model.getDegreePitchClass (chordKey, false);
    if (! juce::isPositiveAndBelow (k, 12))
        return note;

    const auto twin = octaveTwin (tone);
    int used = -1;
    const auto highest = juce::jmin (getHighestChordGeneratorIndex(), (int) stepActive.size() - 1);
    for (int h = 0; h <= highest && used < 0; ++h)
    {
        if (isChordStepActive (h, k, tone))
            used = tone;
        else if (twin >= 0 && isChordStepActive (h, k, twin))
            used = twin;
    }
    if (used < 0)
        return note;
    return applyAccidentalCode (note, rounded (accidentals[(size_t) k][(size_t) used]));
}

int MelodyLock::confineToKeyOctave (int input, int note, const ChordSnapshot&) const noexcept
{
    if (raw (inversions) <= 0.0f)
        return note;

    // The base is the key's first scale note in the octave of the played key. Notes an octave or
    // more above it come down by whole octaves: with base 60, note 79 lies 19 above, 19 / 12 is 1,
    // and the result is 67. Notes below the base are left alone.
    const auto base = applyChordStepAccidental (getScaleNote (model.getCurrentKey(), model.getCurrentScale(), 0, input / 12), 0, 0);
    if (note - base >= 12)
        note -= 12 * ((note - base) / 12);
    return note;
}

// Maps one key, given as white key index, octave and pitch class, to a note that does not yet have
// the output octave; emitMelodyNote adds that. It changes no state, so the hold stage, the
// arpeggiator and the key labels can use it as well as handleNoteOn and agree on the result.
int MelodyLock::mapNote (int w, int o, int c, const ChordSnapshot& chord) const noexcept
{
    const auto input = 12 * o + c;
    const auto key = model.getCurrentKey();
    const auto scale = model.getCurrentScale();

    // Scale notes that fall on a chord tone take that tone's accidental, so melody and chord stay
    // in tune with each other. The comparison ignores octaves, and the first matching entry wins.
    const auto withChordAccidental = [&] (int n)
    {
        for (int i = 0; i < chord.size; ++i)
            if (floorMod (chord.notes[(size_t) i], 12) == floorMod (n, 12))
                return applyChordStepAccidental (n, chord.chordKey, i);
        return n;
    };

    switch (melodyMode())
    {
        case 1:
        {
            // Measures how far the chord's first note lies above the key, in semitones: with key 0
            // and a first note of 67, r is 7. The scale degree found for it shifts the white keys,
            // so that key 0 starts from the chord's root instead of the key's.
            const auto r = floorMod (chord.entry (0) - key, 12);
            const auto d = getScaleDegreeAtOrBelow (r, scale);
            return confineToKeyOctave (input, withChordAccidental (getScaleNote (key, scale, w + d, o)), chord);
        }
        case 2:
            return withChordAccidental (getScaleNote (key, scale, w, o));
        case 3:
        {
            // Moving the white keys up by s steps would raise the melody, so a shifted layout
            // drops one octave to make up for it. With s at 0 the result equals mode 2.
            const auto s = getKeyLetterOffset (key, scale);
            return withChordAccidental (getScaleNote (key, scale, w + s, s != 0 ? o - 1 : o));
        }
        case 4:
            return input;
        default:
        {
            // With a chord in octave 4 whose entry is 60, a key in octave 5 gives 60 + 60 - 48 - 0
            // = 72. The same chord an octave up has entry 72 and gives 72 + 60 - 48 - 12 = 72
            // again; emitMelodyNote then adds the octave once. A key index outside 0 to 6 uses
            // entry 0.
            const auto i = juce::isPositiveAndBelow (w, 7) ? chordToneOrder[(size_t) w] : 0;
            // The chord's notes carry its octave and the output adds it again
            // (emitMelodyNote): take them back to octave 4 here so that the
            // melody moves once per chord octave, as in the other modes.
            const auto n = applyChordStepAccidental (chord.entry (i), chord.chordKey, i)
                           + 12 * o - 48 - 12 * (chord.octave - 4);
            return juce::jmin (confineToKeyOctave (input, n, chord), 127);
        }
    }
}

int MelodyLock::mapInputNote (int whiteKeyIndex, int octave, int pitchClass)
{
    juce::Array<int> notes;
    ChordSnapshot snapshot;
    chordState->getChordWithKey (notes, snapshot.octave, snapshot.chordKey);
    snapshot.size = juce::jmin (notes.size(), (int) snapshot.notes.size());
    for (int i = 0; i < snapshot.size; ++i)
        snapshot.notes[(size_t) i] = notes.getUnchecked (i);
    return mapNote (whiteKeyIndex, octave, pitchClass, snapshot);
}

//==============================================================================
void MelodyLock::addInputEvent (const juce::MidiMessage& message, int samplePosition) noexcept
{
    // inputHeld is kept apart from the queue so that endAllNotes can release a key whose event has
    // already been drained or thrown away. Each note has one bit per channel, channel 1 in bit 0
    // and channel 10 in bit 9, so the same key held on two channels is released on both.
    const auto event = MelodyEvent::fromMessage (message, samplePosition);
    if (event.kind != MelodyEvent::pressure && juce::isPositiveAndBelow (event.note, 128) && event.channel >= 1)
    {
        const auto bit = (juce::uint16) (1u << (event.channel - 1));
        auto& mask = inputHeld[(size_t) event.note];
        mask = (juce::uint16) (event.kind == MelodyEvent::noteOn ? (mask | bit) : (mask & ~bit));
    }
    inputEvents.push (event);
}

void MelodyLock::takeInputEvents (juce::MidiBuffer& out)
{
    // The processor has chosen the block's preset from its melody keys before
    // the stages run; looking it up once keeps the per-step reads cheap.
    blockPreset = model.getArpPreset (index);

    MidiAppender appender (out);
    inputEvents.drain ([&appender] (const MelodyEvent& event) { appender.add (event.toMessage(), event.samplePosition); });
}

void MelodyLock::processHold (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi, int numSamples)
{
    // The hold stage calls back into mapNote with audioChord to compare keys, so the snapshot has
    // to be fresh before hold.process runs.
    readAudioChord();
    hold.process (position, raw (holdActive) > 0.0f, midi, numSamples);

    // The notes are taken after the hold stage, so listeners see keys as held and not as fingered.
    // One trigger serves the whole block, however many notes it has.
    auto any = false;
    StageBuffer::forEachShortEvent (midi, [this, &any] (const juce::MidiMessage& message, int)
    {
        if (message.isNoteOnOrOff())
        {
            keyNotes.push (message.getNoteNumber(), message.isNoteOn());
            any = true;
        }
    });
    if (any)
        keyNotifier.trigger();
}

void MelodyLock::scheduleNoteEvents (juce::MidiBuffer& midi, int numSamples, int window)
{
    outputBuffer.clear();
    StageBuffer::rewrite (midi, outputBuffer, StageBuffer::LongEvents::pass,
                          [this, window] (const juce::MidiMessage& message, int s, MidiAppender& out)
    {
        // Notes and aftertouch wait in pendingEvents for window samples, while other messages keep
        // their place. With a window of 200 and a block of 512, an event at 400 is queued at 600.
        if (message.isNoteOnOrOff() || message.isAftertouch())
            pendingEvents.push (MelodyEvent::fromMessage (message, s + window));
        else
            out.add (message, s);
    },
    [this, numSamples] (MidiAppender& out)
    {
        pendingEvents.removeIf ([&] (MelodyEvent& event)
                                {
                                    // Events due in this block are written out; the rest are moved
                                    // to the next block's time base. The one queued at 600 is not
                                    // below 512, so it becomes 88 and plays there in the next
                                    // block.
                                    if (event.samplePosition < numSamples)
                                    {
                                        out.add (event.toMessage(), juce::jlimit (0, juce::jmax (0, numSamples - 1), event.samplePosition));
                                        return true;
                                    }
                                    event.samplePosition -= numSamples;
                                    return false;
                                });
    });
}

// Asks the step sequencer where the next step begins for a note at t, using the settings of the
// chosen pattern. Callers take a negative answer as no step to wait for, and one of numSamples or
// more as a start in a later block.
int MelodyLock::findStepStart (int t, const juce::AudioPlayHead::CurrentPositionInfo& position, int numSamples, int window)
{
    const auto q = juce::jlimit (0, numPatterns - 1, rounded (pattern));
    return stepSequencer.findStepStart (t, position, numSamples, window, raw (patternSustain[(size_t) q]) != 0.0f,
                                        rounded (patternGate[(size_t) q]), rounded (patternSwing[(size_t) q]));
}

void MelodyLock::processMelodyNotes (int numSamples, int window, juce::MidiBuffer& midi,
                                     const juce::AudioPlayHead::CurrentPositionInfo& position)
{
    outputBuffer.clear();

    // The last mark is read before the marks are cleared and set again at position 0, so that an
    // arpeggio running on from the previous block still counts as on from the first sample of this
    // one.
    const auto arpeggioWasOn = stepSequencer.getLatestArpMark();
    stepSequencer.clearArpMarks();
    if (arpeggioWasOn)
        stepSequencer.setArpMark (0, true);

    // A start that lay beyond the last block is looked up afresh from position 0, as the position
    // or the pattern may have changed since. It keeps waiting until the answer falls inside the
    // block; a negative answer starts it at 0.
    if (pendingArpNote.state == dueLater)
    {
        auto start = findStepStart (0, position, numSamples, window);
        if (start < 0)
            start = 0;
        pendingArpNote.samplePosition = start;
        if (start < numSamples)
            pendingArpNote.state = dueInBlock;
    }

    StageBuffer::rewrite (midi, outputBuffer, StageBuffer::LongEvents::pass,
                          [&] (const juce::MidiMessage& message, int t, MidiAppender& out)
    {
        // Pressure is only recorded here and not passed on: the notes it belongs to may have been
        // mapped to others, and processAftertouch runs later with the record.
        if (message.isAftertouch())
            aftertouch.recordPressure (message, t);
        else if (message.isNoteOn())
        {
            // Old records for this key have to go before handleNoteOn, because emitMelodyNote
            // makes new ones for it. In the opposite order the new note would lose its record.
            aftertouch.clearGenerated (message.getNoteNumber(), t);
            handleNoteOn (message, t, numSamples, window, out, position);
        }
        else if (message.isNoteOff())
            handleNoteOff (message, t, out);
        else
            out.add (message, t);
    },
    [this, numSamples] (MidiAppender&) { startPendingArpNote (numSamples); });
}

// Starts the waiting note if its position lies before limit. processMelodyNotes passes the block's
// length; handleNoteOn passes the new key's time, so that a start at 100 is still carried out
// before a key at 300 takes the slot, while a key at 50 replaces it unplayed.
void MelodyLock::startPendingArpNote (int limit)
{
    if (pendingArpNote.state != dueInBlock || pendingArpNote.samplePosition >= limit)
        return;

    stepSequencer.setArpMark (pendingArpNote.samplePosition, true);
    arpeggiator.addNote (pendingArpNote.note, pendingArpNote.velocity, pendingArpNote.samplePosition, 1, true);
    pendingArpNote.state = idle;
}

void MelodyLock::handleNoteOn (const juce::MidiMessage& message, int t, int numSamples, int window,
                               MidiAppender& out, const juce::AudioPlayHead::CurrentPositionInfo& position)
{
    // Mute holds back new notes only. handleNoteOff has no such test, so a note struck before
    // muting still gets its end.
    if (raw (mute) > 0.0f)
        return;

    readAudioChord();
    // Without a chord there is nothing to map to, so the first chord of the key, built on degree 0
    // in octave 4, is stored as the current one. The snapshot is read again afterwards because it
    // is still the empty one.
    if (audioChord.size == 0)
    {
        const auto chord = buildDiatonicChord (model.getCurrentKey(), model.getCurrentScale(), 0, 4);
        diatonicChord.clearQuick();
        for (auto n : chord)
            diatonicChord.add (n);
        chordState->setChord (diatonicChord, 4);
        readAudioChord();
    }

    const auto note = message.getNoteNumber();
    const auto mapped = mapNote (getWhiteKeyIndex (note % 12), note / 12, note % 12, audioChord);
    const auto velocity = message.getVelocity();

    if (isArpeggioActive())
    {
        // The arpeggio follows one key at a time: a new key releases whatever it was playing. With
        // the step sequencer on and the host running, the new key waits for a step; otherwise it
        // starts at once.
        arpeggiator.releaseAll (t, out.getBuffer());
        if (rounded (sequencerOn) != 0 && position.isPlaying)
        {
            startPendingArpNote (t);
            const auto start = findStepStart (t, position, numSamples, window);
            // A negative start means play at t. It is also below numSamples, so the state comes
            // out as dueInBlock. For dueLater the stored position is only provisional, as the next
            // block computes it again.
            pendingArpNote = { start < 0 ? t : start, start < numSamples ? dueInBlock : dueLater, note, velocity };
        }
        else
        {
            arpeggiator.addNote (note, velocity, t, 1, true);
        }
        return;
    }

    // Reached when the arpeggio has been switched off while a key was still feeding it. The
    // leftovers are ended and the mark is cleared from t on, before the key sounds as a plain
    // note.
    if (arpeggiator.getNumHeldNotes() > 0)
    {
        pendingArpNote.state = idle;
        arpeggiator.releaseAll (t, out.getBuffer());
        stepSequencer.setArpMark (t, false);
    }

    // The same key again (from a second channel) ends what it sent first.
    auto& held = heldMelodyNotes[(size_t) note];
    if (held.sounding)
        out.add (juce::MidiMessage::noteOff (juce::jlimit (1, 16, held.note.channel), held.note.note, (juce::uint8) 0), t);

    // The record is filed under the played key and holds the note really sent. The chord or octave
    // may change while the key is down, and handleNoteOff must end that note, not what the key
    // would map to by then.
    held.note = emitMelodyNote (note, mapped, velocity, t, out);
    held.sounding = true;
}

void MelodyLock::handleNoteOff (const juce::MidiMessage& message, int t, MidiAppender& out)
{
    const auto note = message.getNoteNumber();
    auto& held = heldMelodyNotes[(size_t) note];
    if (held.sounding)
        out.add (juce::MidiMessage::noteOff (juce::jlimit (1, 16, held.note.channel), held.note.note, (juce::uint8) 0), t);
    held.sounding = false;

    // Released whatever the preset or mode became meanwhile, so that the
    // sounding arpeggio note always ends.
    if (arpeggiator.getNumHeldNotes() > 0 || pendingArpNote.state != idle)
    {
        arpeggiator.releaseNote (note, t, out.getBuffer());
        // Once no key feeds the arpeggiator, a start still waiting for this key is cancelled; one
        // waiting for another key stays.
        if (arpeggiator.getNumHeldNotes() == 0)
        {
            if (pendingArpNote.note == note)
                pendingArpNote.state = idle;
            stepSequencer.setArpMark (t, false);
        }
    }
}

SoundingNote MelodyLock::emitMelodyNote (int inputNote, int note, int velocity, int t, MidiAppender& out)
{
    constexpr int channel = 1;
    // Octave 4 is neutral for the chord and 5 for the output setting. With a chord in octave 4 and
    // the default output octave 6, the shift is 0 + 1, so note 60 leaves as 72. The limit below
    // gathers notes outside the MIDI range at 0 or 127 instead of dropping them.
    const auto shift = juce::roundToInt ((double) (chordState->getChordOctave() - 4) + ((double) raw (outputOctave) - 5.0));
    const auto output = juce::jlimit (0, 127, note + 12 * shift);

    out.add (juce::MidiMessage::noteOn (channel, output, (juce::uint8) juce::jlimit (0, 127, velocity)), t);

    const SoundingNote record { output, channel, index + 8 };
    // Recorded under the played key, not the output note, because incoming pressure names the key.
    aftertouch.recordGenerated (inputNote, t, record);
    return record;
}

//==============================================================================
void MelodyLock::processArpeggiator (juce::MidiBuffer& midi, int numSamples)
{
    if (arpeggiator.getNumHeldNotes() == 0)
        return;

    const auto& slot = preset();
    // The gate is stored in percent, so the default 75 arrives as 0.75. The algorithm is reduced
    // to on or off here; getArpNotes reads its number itself when the arpeggiator asks for notes.
    arpeggiator.process (numSamples, rounded (slot.algorithm) != 0 ? 1 : 0, rounded (strumVelocity),
                         arpStepLength(), raw (slot.gate) / 100.0f, midi);
}

void MelodyLock::processStepSequencer (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi,
                                       int numSamples, int window)
{
    stepSequencer.setEnabled (rounded (sequencerOn) != 0);
    // Uses the same pattern, sustain, gate and swing as findStepStart, so that the steps played
    // here fall where arpeggio starts were placed.
    const auto q = juce::jlimit (0, numPatterns - 1, rounded (pattern));
    stepSequencer.process (position, midi, raw (patternSustain[(size_t) q]) != 0.0f, rounded (patternGate[(size_t) q]),
                           rounded (patternSwing[(size_t) q]), arpStepLength(), raw (preset().gate) / 100.0f,
                           numSamples, window);
}

void MelodyLock::processVelocityPatterns (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi,
                                          bool hostIsPlaying)
{
    const auto algorithm = rounded (velAlgo);
    // The patterns follow the host's position, so velocities are left alone while it is stopped.
    // timing is dereferenced, so a lock whose velocity algorithm is not 0 must have been given
    // one.
    if (hostIsPlaying && ! midi.isEmpty() && algorithm != 0)
        velocityPattern.process (midi, algorithm, rounded (velPeak), rounded (velRange), position, *timing);
}

void MelodyLock::processStack (juce::MidiBuffer& midi)
{
    stack.process (midi, rounded (stackMode), aftertouch, noChordNotes);
}

void MelodyLock::processAftertouch (juce::MidiBuffer& midi)
{
    aftertouch.process (1, midi);
}

// The order of calls carries meaning. takeInputEvents picks the preset the others read; hold works
// on played keys, so it precedes the mapping; processMelodyNotes hands the arpeggiator its keys
// and sets the marks before the arpeggiator and step sequencer run; and outputGuard comes last, so
// that it sees everything that leaves.
void MelodyLock::runBlock (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi,
                           int numSamples, int window, bool hostIsPlaying)
{
    takeInputEvents (midi);
    processHold (position, midi, numSamples);
    scheduleNoteEvents (midi, numSamples, window);
    processMelodyNotes (numSamples, window, midi, position);
    processArpeggiator (midi, numSamples);
    processStepSequencer (position, midi, numSamples, window);
    processVelocityPatterns (position, midi, hostIsPlaying);
    // The stack keeps its copies per note: it must see each note struck once,
    // however many keys or arpeggio steps play it.
    stackGuard.process (midi);
    processStack (midi);
    processAftertouch (midi);
    outputGuard.process (midi);
}

// Silences the lock in two passes: first the held keys are released as if the player had let go,
// then whatever the guards still count as sounding is ended. The result is appended to midi,
// leaving what the caller had there.
void MelodyLock::endAllNotes (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi, int numSamples)
{
    // Queued events are dropped; the held keys are released through the
    // stages at once, so that the arpeggiator and the step sequencer forget
    // them too.
    inputEvents.reset();
    pendingEvents.reset();
    pendingArpNote.state = idle;

    flushBuffer.clear();
    for (int n = 0; n < 128; ++n)
        for (int c = 0; c < 16; ++c)
            if ((inputHeld[(size_t) n] & (1u << c)) != 0)
                flushBuffer.addEvent (juce::MidiMessage::noteOff (c + 1, n, (juce::uint8) 0), 0);
    inputHeld.fill (0);

    // Requested before the block runs, so that notes kept only by the hold stage are let go in
    // that same run.
    hold.requestRelease();
    // A window of 0 makes the note-offs due at position 0 of this block. With the usual delay they
    // could stay behind in pendingEvents.
    runBlock (position, flushBuffer, numSamples, 0, position.isPlaying);
    // A length of -1 copies the whole buffer.
    midi.addEvents (flushBuffer, 0, -1, 0);
    flushBuffer.clear();
    // This call is made for its effect on the arpeggiator's state. The messages are thrown away,
    // since stackGuard below ends what still sounds before the stack.
    arpeggiator.releaseAll (0, flushBuffer);
    flushBuffer.clear();
    for (auto& held : heldMelodyNotes)
        held.sounding = false;

    // What still sounds before the stack ends through it, copies included.
    stackGuard.endAll (flushBuffer, 0);
    processStack (flushBuffer);
    outputGuard.process (flushBuffer);
    midi.addEvents (flushBuffer, 0, -1, 0);
    flushBuffer.clear();
    // The last resort, written straight to midi after everything else: it ends notes that no
    // earlier stage released.
    outputGuard.endAll (midi, 0);
}

//==============================================================================
void MelodyLock::playArpNote (Arpeggiator& source, int, int, int, int heldNote, int note, int velocity,
                              int samplePosition, juce::Array<SoundingNote>& sounding, juce::MidiBuffer& out)
{
    // While muted, the arpeggiator keeps its course but its notes are not sent or added to
    // sounding.
    if (&source != &arpeggiator || raw (mute) > 0.0f)
        return;
    MidiAppender appender (out);
    const auto record = emitMelodyNote (heldNote, note, velocity, samplePosition, appender);
    // Two list entries can end up as the same output note, for instance when both are limited to
    // 127. One record is enough to end it.
    if (! sounding.contains (record))
        sounding.add (record);
}

void MelodyLock::getArpNotes (juce::Array<ArpNote>& result, Arpeggiator& source, int, int heldNote, bool, int)
{
    const auto& slot = preset();
    const auto algorithm = rounded (slot.algorithm);
    const auto mode = melodyMode();
    if (&source != &arpeggiator || algorithm == 0 || mode == 4)
        return;

    readAudioChord();
    const auto pc = heldNote % 12;
    // Algorithm 13 uses no chord list: the arpeggio repeats the one note the key would play
    // without it.
    if (algorithm == 13)
    {
        result.add ({ 0, mapNote (getWhiteKeyIndex (pc), heldNote / 12, pc, audioChord) });
        return;
    }

    auto& list = arpBaseList;
    list.clearQuick();
    const auto root = audioChord.entry (0);
    const auto key = model.getCurrentKey();
    const auto o = heldNote / 12;
    // Only in modes 0 and 1 does mapNote confine notes to the key's octave, so only they do it
    // here. Confining can put a high chord tone below a low one, which is why the list is then
    // kept in order of pitch.
    const auto sorted = raw (inversions) > 0.0f && (mode == 0 || mode == 1);

    for (const auto i : getChordSizeDegrees (juce::jlimit (0, numChordSizes - 1, rounded (slot.chord))))
    {
        // Removes the chord's own octave before the key's is added, as emitMelodyNote will add the
        // chord's again. With key 0 and held key 60, a root of 60 gives 60 + 60 - 60 = 60, and a
        // root of 72 gives 72 + 60 - 72 = 60 too.
        const auto n = applyChordStepAccidental (audioChord.entry (i) + 60 - 12 * ((root - key) / 12), audioChord.chordKey, i)
                       + 12 * (o - 5);
        if (! sorted)
        {
            list.add ({ i, n });
            continue;
        }

        const ArpNote entry { i, confineToKeyOctave (heldNote, n, audioChord) };
        int at = 0;
        // Passing over equal notes puts the new entry behind them, so doubled notes keep the order
        // of the chord degrees.
        while (at < list.size() && list.getReference (at).note <= entry.note)
            ++at;
        list.insert (at, entry);
    }

    // Taken before the loop because the list grows inside it. Three notes with an octave setting
    // of 2 become nine: the originals, then copies 12 and 24 higher.
    const auto baseSize = list.size();
    const auto octaves = rounded (slot.octave);
    for (int k = 1; k <= octaves; ++k)
        for (int j = 0; j < baseSize; ++j)
            list.add ({ list.getReference (j).tag, list.getReference (j).note + 12 * k });

    if (reversesList (algorithm))
        std::reverse (list.begin(), list.end());

    applyArpPattern (algorithm, list, result);
}

// Writes one cycle of the pattern, picking from the list by index; an empty list adds nothing.
// Reversal has already been applied, so each case sees only the order it is given. The examples
// below show list indices.
void MelodyLock::applyArpPattern (int algorithm, const juce::Array<ArpNote>& list, juce::Array<ArpNote>& result)
{
    const auto n = list.size();
    if (n == 0)
        return;
    // Wraps an index in both directions, so the cases can run past the end: with four entries, 4
    // reads entry 0 and -1 reads entry 3.
    const auto at = [&list, n] (int i) { return list.getReference (((i % n) + n) % n); };

    switch (algorithm)
    {
        case 1: case 12:
            result.addArray (list);
            return;

        case 2: case 11:
            // The first entry alternates with the others from the far end: four entries give 0 3 0
            // 2 0 1.
            if (n > 1)
                for (int i = n - 1; i >= 1; --i)
                {
                    result.add (at (0));
                    result.add (at (i));
                }
            return;

        case 3: case 10:
            // As above, but working from the near end: four entries give 0 1 0 2 0 3.
            if (n > 1)
                for (int i = 1; i < n; ++i)
                {
                    result.add (at (0));
                    result.add (at (i));
                }
            return;

        case 4: case 9:
            result.add (at (0));
            // Three entries give 0 1 2 1 2 0 2 0 1. The round that begins on the first note again
            // ends the cycle. Notes are compared, not indices, so a repeat of the first note
            // inside the list ends it earlier, and maxPatternRounds caps a long list.
            for (int k = 2; k < 2 + maxPatternRounds; ++k)
            {
                result.add (at (k - 1));
                result.add (at (k));
                if (at (k - 1).note == at (0).note)
                    return;
                result.add (at (k - 1));
            }
            return;

        case 5: case 8:
            result.add (at (0));
            // Skips one ahead and steps back: three entries give 0 2 1 0 2 1. It ends like the
            // case above, once the index behind reaches the first note.
            for (int j = 1; j <= maxPatternRounds; ++j)
            {
                result.add (at (j + 1));
                if (at (j).note == at (0).note)
                    return;
                result.add (at (j));
            }
            return;

        case 6: case 7:
        {
            const auto out = algorithm == 6;
            // Algorithm 6 starts in the middle and spreads out, 7 starts at the edge and closes
            // in, and both then retrace their way. Four entries give 1 2 0 3 3 0 2 1 for 6 and 0 3
            // 1 2 2 1 3 0 for 7.
            const auto s = out ? (n - 1) / 2 : 0;
            const auto direction = out ? 1 : -1;
            auto k = out ? 0 : n;
            auto c = s;
            result.add (at (s));
            for (int appended = 0; appended < maxPatternRounds;)
            {
                // The jumps change side each time while their length grows or shrinks by one,
                // which produces the zigzag. At length 0 the same entry is played twice, as the
                // turning point, unless it is the starting entry, where the cycle is complete.
                const auto sign = (k % 2 == 0) ? 1 : -1;
                k += direction;
                const auto m = k % n;
                c = (m * sign + n + c) % n;
                if (m == 0 && c == s)
                    return;
                result.add (at (c));
                ++appended;
            }
            return;
        }

        default:
            return;
    }
}

//==============================================================================
void MelodyLock::parameterChanged (const juce::String& parameterId, float newValue)
{
    // Compared with ids built at construction: a host may set these inside
    // process, where building a string would allocate.
    if (std::find (arpAlgorithmIds.begin(), arpAlgorithmIds.end(), parameterId) != arpAlgorithmIds.end())
        labelUpdater.trigger();
    else if (parameterId == patternId)
        stepSequencer.setPattern (juce::roundToInt (newValue));
}

juce::StringArray& MelodyLock::computeKeyLabels (juce::StringArray& out)
{
    const auto key = model.getCurrentKey();
    const auto scale = model.getCurrentScale();
    const auto notes = chordState->getChordNotes();
    // No pitch class equals -1, so without a chord no key is marked as the root.
    const auto root = notes.isEmpty() ? -1 : floorMod (notes.getFirst(), 12);

    out.clearQuick();
    // Counts the black keys in order, so that pitch classes 1, 3, 6, 8 and 10 show the algorithm
    // names of slots 0 to 4. In mode 4 they get a note name like the white keys.
    int blackSlot = 0;
    for (int k = 0; k < 12; ++k)
    {
        const auto black = isBlackPitchClass (k);
        if (black && melodyMode() != 4)
        {
            out.add (getArpPatternName (rounded (slots[(size_t) blackSlot++].algorithm)));
            continue;
        }
        if (black)
            ++blackSlot;

        const auto n = mapInputNote (getWhiteKeyIndex (k), 4, k);
        auto label = spellChordNote (key, scale, floorMod (n, 12));
        if (floorMod (n, 12) == root)
            label << "\tRoot";
        out.add (label);
    }
    return out;
}

// Builds the labels once and lends the same array to each listener for the length of the call.
void MelodyLock::updateLabels()
{
    juce::StringArray labels;
    computeKeyLabels (labels);
    callListeners ([this, &labels] (Listener& l) { l.keyLabelsChanged (this, index, labels); });
}
