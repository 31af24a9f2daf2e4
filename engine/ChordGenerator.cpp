/*
 * Turns trigger keys into chord notes on the audio side and keeps chord parameters, listeners and
 * labels in step with them. runBlock sends one MIDI buffer through the trigger, sequencer, repeat,
 * velocity, strum, stack and aftertouch stages and ends at the output guard. A trigger builds its
 * chord into the shared chordState, and the strum and stack stages read it back from there. News
 * travels the other way through keyNotes, the requested chord key and chordKeyUpdater, whose
 * callback runs deliverKeyNotes and then handleAsyncUpdate. The constructor must create the
 * parameters before lookUpParameters caches pointers to their values, which the stages read
 * directly.
 */
#include "engine/ChordGenerator.h"

#include "core/DataModel.h"
#include "core/ParameterIds.h"
#include "engine/MidiAppender.h"
#include "engine/StageBuffer.h"
#include "engine/theory/ChordDictionary.h"
#include "engine/theory/ChordGroupTable.h"
#include "engine/theory/ChordTones.h"
#include "engine/theory/NameLists.h"
#include "engine/theory/NoteLengths.h"
#include "engine/theory/NoteSpelling.h"
#include "engine/theory/ScaleTable.h"

namespace
{
// Raised by every generator, never lowered; the melody lock reads it.
std::atomic<int> highestGeneratorIndex { 0 };

// Pitch classes of the white keys. applyChordGroup walks only these, because a black key shares
// its step ids with a white neighbour.
constexpr std::array<int, 7> whiteKeys { 0, 2, 4, 5, 7, 9, 11 };
// Room reserved in each note list before the first block. A chord has ten tones at most, so
// refilling a list after clearQuick stays within this storage.
constexpr int reservedChordNotes = 40;

// A chord of ten tones, repeated and stacked three octaves, many times a block.
constexpr size_t stageBufferBytes = 32 * 1024;

// An interval of 0 leaves the range continuous in JUCE. Parameters created that way can hold
// fractions, which is why the engine reads choices such as the strum mode through rounded.
juce::NormalisableRange<float> range (float start, float end, float interval)
{
    return { start, end, interval };
}

bool isBlackNote (int note) noexcept
{
    return isBlackKey (note);
}
} // namespace

int getHighestChordGeneratorIndex() noexcept
{
    return highestGeneratorIndex.load();
}

ChordGenerator::ChordGenerator (DataModel& modelToUse, PlaybackTiming* timingToUse, CgChordState* sharedChordState, int generatorIndex)
    : model (modelToUse),
      chordState (sharedChordState),
      index (generatorIndex),
      strumArpeggiator (this, timingToUse),
      repeatArpeggiator (this, timingToUse),
      hold ([] (int note) { return note; }, timingToUse, 4.0),
      stepSequencer (timingToUse),
      labelUpdater ([this]
                    {
                        juce::StringArray names;
                        computeChordNames (names);
                        callListeners ([this, &names] (Listener& l) { l.chordNamesChanged (this, index, names); });
                    },
                    30),
      chordKeyUpdater ([this]
                       {
                           // Trigger keys first, as the audio thread saw them before the chord.
                           deliverKeyNotes();
                           handleAsyncUpdate();
                       },
                       30),
      timing (timingToUse)
{
    emittedNotes.clearQuick();
    triggerNotes.ensureStorageAllocated (4);
    for (auto& chord : heldChords)
        chord.ensureStorageAllocated (reservedChordNotes);

    // Raises the shared maximum without a lock. A failed exchange reloads current, so the loop
    // either tries again or ends once another generator has stored an index at least as high.
    // Generators 1 and 2 built at the same moment leave 2, in either order.
    for (auto current = highestGeneratorIndex.load(); current < index;)
        if (highestGeneratorIndex.compare_exchange_weak (current, index))
            break;

    stepPatterns.setPatterns (model.getCgPatterns());
    // Sized here so that the stages can fill these buffers on the audio thread without growing
    // them in ordinary use.
    outputBuffer.ensureSize (stageBufferBytes);
    guardBuffer.ensureSize (stageBufferBytes);
    flushBuffer.ensureSize (stageBufferBytes);
    chordState->addChangeListener (this);
    emittedNotes.ensureStorageAllocated (reservedChordNotes);
    sharedNotes.ensureStorageAllocated (reservedChordNotes);
    stackNotes.ensureStorageAllocated (reservedChordNotes);
    chordScratch.ensureStorageAllocated (reservedChordNotes);

    createParameters();
    // The accidentals exist once for the whole song, under generator 0, so only that generator
    // asks the model to fill them, and only after createParameters has made them.
    if (index == 0)
        model.updateChordAccidentals();
    // Taking the count as it stands now means that rebuilds asked for during construction are not
    // repeated by the first block.
    seenChordRebuild = model.getChordRebuildCount();

    // Each generator registers for these two shared ids itself. The step ids differ:
    // createParameters registers only those that this generator created.
    for (const auto* id : { &ParameterIds::chordGroup (0), &ParameterIds::pattern (0) })
        model.state.addParameterListener (id->toString(), this);

    lookUpParameters();
    warmUpTables();
}

ChordGenerator::~ChordGenerator()
{
    chordState->removeChangeListener (this);
    for (const auto* id : { &ParameterIds::chordGroup (0), &ParameterIds::pattern (0) })
        model.state.removeParameterListener (id->toString(), this);
    // Mirrors the end of createParameters: both this object and the model were registered for each
    // listed id, so both must be removed.
    for (const auto& id : listenedIds)
    {
        model.state.removeParameterListener (id, this);
        model.state.removeParameterListener (id, &model);
    }
    // Drops an update that is still queued, so handleAsyncUpdate cannot run on a destroyed object.
    cancelPendingUpdate();
}

//==============================================================================
void ChordGenerator::createParameters()
{
    const auto add = [this] (const juce::Identifier& id, const juce::String& name, juce::NormalisableRange<float> r,
                             float defaultValue, bool meta, bool automatable)
    {
        // Several keys lead to the same step id, and another generator may already have made a
        // shared one. Returning false for an existing parameter creates it once and keeps its id
        // out of listenedIds, so no listener is registered twice.
        if (model.state.getParameter (id.toString()) != nullptr)
            return false;
        model.createAndAddParameter (id.toString(), name, r, defaultValue, meta, automatable);
        return true;
    };
    const auto g = index;

    add (ParameterIds::cgMute (g), "CG Mute", range (0, 1, 0), 0, false, true);
    add (ParameterIds::cgStrumMode (g), "CG Strum Mode", range (0, 4, 0), 0, false, true);
    add (ParameterIds::cgStrumDuration (g), "CG Strum Duration", range (0, 14, 0), 4, false, true);
    add (ParameterIds::cgStrumVelocity (g), "CG Strum Velocity", range (-64, 62, 1), 0, false, true);
    add (ParameterIds::cgRepeatGate (g), "CG Repeat Gate", range (1, 100, 1), 75, false, true);
    add (ParameterIds::cgRepeatRate (g), "CG Repeat Rate", range (0, 11, 0), 0, false, true);

    for (int k = 1; k <= numKeys; ++k)
    {
        add (getChordTypeId (k - 1), "CG Chord Type " + juce::String (k), range (0, 1, 0), 1, true, false);

        // Step ids carry the key's scale step, so a white key and the black
        // key above it share them.
        const auto c = model.getDegreePitchClass (k - 1, false);
        for (int t = 0; t < numTones; ++t)
        {
            const auto d = ChordToneDegrees[(size_t) t];
            const auto degreeText = juce::String (d);

            // Accidentals are common to all generators, so their ids carry generator 0 and only
            // that generator creates them. Octaves and active flags carry g and belong to one
            // generator.
            if (g == 0)
            {
                const auto& id = ParameterIds::chordStepAccidental (0, c, d);
                if (add (id, "CG Chord Note Accidental " + degreeText, range (0, 4, 1), 0, true, false))
                    listenedIds.add (id.toString());
            }

            // The model keeps the first generator's octaves for a progression
            // that arrives off the message thread.
            if (add (ParameterIds::chordStepOctave (g, c, d), "CG Chord Note Octave " + degreeText, range (0, 4, 1), 0, false, false)
                && g == 0)
                listenedIds.add (ParameterIds::chordStepOctave (g, c, d).toString());

            const auto& activeId = ParameterIds::chordStepActive (g, c, d);
            // A new generator sounds degrees 1, 3, 5 and 7, a seventh chord; the other tones start
            // silent.
            const auto sounds = d == 1 || d == 3 || d == 5 || d == 7;
            if (add (activeId, "CG Chord Note Active " + degreeText, range (0, 1, 1), sounds ? 1.0f : 0.0f, true, false))
                listenedIds.add (activeId.toString());
        }
    }

    add (ParameterIds::outputOctave (0, g), "CG Output Octave", range (0, 10, 1), 5, false, true);
    add (ParameterIds::cgVelAlgo (g), "CG Velocity Algorithm", range (0, 13, 0), 0, false, true);
    add (ParameterIds::cgVelPeak (g), "CG Velocity Peak", range (1, 127, 1), 103, false, true);
    add (ParameterIds::cgVelRange (g), "CG Velocity Range", range (0, 30, 1), 3, false, true);
    add (ParameterIds::cgStackMode (g), "CG Stack Mode", range (0, 3, 0), 0, false, true);
    add (ParameterIds::holdActive (0, g), "CG Hold Active", range (0, 1, 0), 0, false, true);
    add (ParameterIds::sequencerOn (0), "CG Step Sequencer On", range (0, 1, 0), 0, false, false);
    add (ParameterIds::pattern (0), "CG Step Sequencer Pattern", range (0, 3, 1), 0, false, false);
    for (int p = 0; p < 4; ++p)
        add (ParameterIds::patternSustain (0, p), "CG Step Sequencer Sustain " + juce::String (p + 1), range (0, 1, 0), 0, false, false);
    for (int p = 0; p < 4; ++p)
        add (ParameterIds::patternGate (0, p), "CG Step Sequencer Gate " + juce::String (p + 1), range (1, 100, 1), 50, false, false);
    for (int p = 0; p < 4; ++p)
        add (ParameterIds::patternSwing (0, p), "CG Step Sequencer Swing " + juce::String (p + 1), range (0, 100, 1), 0, false, false);

    // Registered only after all parameters exist, so creating them does not call parameterChanged
    // for a half-built set.
    for (const auto& id : listenedIds)
    {
        model.state.addParameterListener (id, this);
        model.state.addParameterListener (id, &model);
    }
}

// Caches a pointer to each raw value, so the audio thread reads settings without looking up ids.
// It must run after createParameters. An id without a parameter may leave a null pointer, which
// rounded and raw read as 0.
void ChordGenerator::lookUpParameters()
{
    const auto find = [this] (const juce::Identifier& id) { return model.getEngineValue (id); };
    const auto g = index;

    for (int c = 0; c < numChordNumbers - 1; ++c)
        for (int t = 0; t < numTones; ++t)
        {
            const auto d = ChordToneDegrees[(size_t) t];
            // The table is indexed by chord number, which is the pitch class plus one: pitch class
            // 0 goes to slot 1 and 11 to slot 12. Slot 0 stays null. chordNumberOf returns the
            // same numbering.
            auto& entry = steps[(size_t) c + 1];
            entry.accidental[(size_t) t] = find (ParameterIds::chordStepAccidental (0, c, d));
            entry.octave[(size_t) t] = find (ParameterIds::chordStepOctave (g, c, d));
            entry.active[(size_t) t] = find (ParameterIds::chordStepActive (g, c, d));
        }

    for (int k = 0; k < numKeys; ++k)
        keyMappingValues[(size_t) k] = find (ParameterIds::keyMapping (k));

    muteValue = find (ParameterIds::cgMute (g));
    strumModeValue = find (ParameterIds::cgStrumMode (g));
    strumDurationValue = find (ParameterIds::cgStrumDuration (g));
    strumVelocityValue = find (ParameterIds::cgStrumVelocity (g));
    repeatGateValue = find (ParameterIds::cgRepeatGate (g));
    repeatRateValue = find (ParameterIds::cgRepeatRate (g));
    outputOctaveValue = find (ParameterIds::outputOctave (0, g));
    velAlgoValue = find (ParameterIds::cgVelAlgo (g));
    velPeakValue = find (ParameterIds::cgVelPeak (g));
    velRangeValue = find (ParameterIds::cgVelRange (g));
    stackModeValue = find (ParameterIds::cgStackMode (g));
    holdActiveValue = find (ParameterIds::holdActive (0, g));
    sequencerOnValue = find (ParameterIds::sequencerOn (0));
    patternValue = find (ParameterIds::pattern (0));
    for (int p = 0; p < 4; ++p)
    {
        patternSustainValues[(size_t) p] = find (ParameterIds::patternSustain (0, p));
        patternGateValues[(size_t) p] = find (ParameterIds::patternGate (0, p));
        patternSwingValues[(size_t) p] = find (ParameterIds::patternSwing (0, p));
    }
}

// The theory tables build themselves on first use; do it here, not on the
// audio thread's first trigger.
void ChordGenerator::warmUpTables()
{
    buildDiatonicChord (0, 0, 0, 4);
    getScaleTable();
    getChordGroupNames();
    getChordGroupSteps (0);
    getChordGroupOctaves (0, 0);
    getStepAccidentals (0, 0);
    getChordSymbol ({ 0, -1, 4, -1, 7, -1, -1, -1, -1, -1 });
    spellChordNote (0, 0, 0);
    getRomanNumeral (0, 1);
}

//==============================================================================
void ChordGenerator::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.addIfNotAlreadyThere (listener);
}

void ChordGenerator::removeListener (Listener* listener)
{
    listeners.removeFirstMatchingValue (listener);
}

// The last added first; message thread.
template <typename Callback>
void ChordGenerator::callListeners (Callback&& callback)
{
    // Walks backwards and checks the index again before each call, because a callback may remove
    // listeners. With three listeners, if the one at index 2 removes itself and another, index 1
    // is past the end and is skipped instead of read.
    for (int i = listeners.size(); --i >= 0;)
        if (i < listeners.size())
            callback (*listeners.getUnchecked (i));
}

void ChordGenerator::deliverKeyNotes()
{
    // Empties the queue in the order the audio thread filled it, so listeners see the release of
    // an old trigger before the press of the new one.
    keyNotes.drain ([this] (int note, bool isOn)
                    {
                        if (isOn)
                            callListeners ([this, note] (Listener& l) { l.triggerNoteOn (this, note); });
                        else
                            callListeners ([this, note] (Listener& l) { l.triggerNoteOff (this, note); });
                    });
}

const juce::Identifier& ChordGenerator::getChordTypeId (int key) const
{
    // One flat table serves all generators, with numChordNumbers entries for each. The key is
    // shifted by one because chord numbers start at 1: generator 1, key 0 reads entry
    // numChordNumbers + 1.
    static const auto table = ParameterIds::createChordIds ("cg", "Chord", "Type");
    ParameterIds::checkIndex (key + 1, ParameterIds::numChordNumbers);
    return table[(size_t) (ParameterIds::numChordNumbers * index + key + 1)];
}

int ChordGenerator::getSelectedPattern() const noexcept
{
    // The clamp matters because the result indexes the four-entry sustain, gate and swing arrays.
    return juce::jlimit (0, 3, rounded (patternValue));
}

int ChordGenerator::rounded (const std::atomic<float>* value) const noexcept
{
    // A relaxed load is enough, since each setting is read on its own and orders no other data.
    return value != nullptr ? juce::roundToInt (value->load (std::memory_order_relaxed)) : 0;
}

float ChordGenerator::raw (const std::atomic<float>* value) const noexcept
{
    return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
}

int ChordGenerator::chordNumberOf (int chordKey) const
{
    return model.getDegreePitchClass (chordKey, false) + 1;
}

int ChordGenerator::mappedKeyOf (int chordKey) const
{
    // The double remainder brings negative keys into range too: -1 becomes 11. The stored mapping
    // is clamped to 0..11 as well, so the result is a valid pitch class whatever the parameter
    // holds.
    return juce::jlimit (0, 11, rounded (keyMappingValues[(size_t) ((chordKey % 12 + 12) % 12)]));
}

int ChordGenerator::degreeOf (int chordKey) const
{
    // The offset shifts which degree the white keys start on, and the remainder wraps past the
    // seventh. A mapped key with white index 5 and an offset of 3 gives 8 % 7, degree 1.
    return (getWhiteKeyIndex (mappedKeyOf (chordKey)) + model.getWhiteKeyOffset()) % 7;
}

bool ChordGenerator::isToneActive (int chordKey, int tone) const noexcept
{
    // The tone is not checked here: callers must pass 0..9. A tone without a parameter counts as
    // inactive.
    const auto* value = steps[(size_t) chordNumberOf (chordKey)].active[(size_t) tone];
    return value != nullptr && value->load (std::memory_order_relaxed) > 0.0f;
}

int ChordGenerator::adjustChordNote (int note, int chordKey, int tone) const noexcept
{
    // A tone outside 0..9 has no codes, so its note comes back unchanged instead of reading past
    // the arrays.
    if (! juce::isPositiveAndBelow (tone, numTones))
        return note;
    const auto& entry = steps[(size_t) chordNumberOf (chordKey)];
    // The accidental goes first and the octave code is applied to its result. getChordName uses
    // the accidental alone, because an octave move does not change a chord's name.
    note = applyAccidentalCode (note, rounded (entry.accidental[(size_t) tone]));
    return applyOctaveCode (note, rounded (entry.octave[(size_t) tone]));
}

//==============================================================================
void ChordGenerator::runBlock (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi, int numSamples)
{
    // Comes before the stages so that a chord rebuilt for a change in the song is the one this
    // block's strum and stack stages read.
    rebuildChordIfAsked();
    processTriggerNotes (position, midi, numSamples);
    processStepSequencer (position, midi, numSamples);
    processRepeat (numSamples, midi);
    processVelocityPatterns (position, midi);

    if (! midi.isEmpty())
    {
        outputBuffer.clear();
        // The strum handles events before processStrumStage adds the strummed steps. Notes added
        // by the strum are therefore not taken for triggers and turned into chords again.
        StageBuffer::rewrite (midi, outputBuffer, StageBuffer::LongEvents::pass,
                              [this] (const juce::MidiMessage& message, int s, MidiAppender& out)
                              { processStrum (message, s, out.getBuffer()); });
    }

    // Runs even when the block brought no events, because steps of a chord struck in an earlier
    // block may fall due in this one.
    processStrumStage (midi, numSamples);
    processStack (midi);
    processAftertouch (midi);
    // Must stay last, so that it sees the notes exactly as they leave; endAllNotes relies on it to
    // end whatever still sounds.
    outputGuard.process (midi);
}

void ChordGenerator::processTriggerNotes (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi, int numSamples)
{
    // Records the keys held on the raw input, before hold changes the stream. The mask 0xe0
    // accepts status 0x80 to 0x9f, that is note-offs and note-ons on all sixteen channels, and a
    // note-on with velocity 0 counts as a release. The bytes 0x93, 60, 100 set bit 3 of
    // inputHeld[60], and 0x83, 60, 0 clear it. endAllNotes uses these bits to release the keys.
    for (const auto metadata : midi)
        if (metadata.numBytes == 3 && (metadata.data[0] & 0xe0) == 0x80)
        {
            const auto bit = (juce::uint16) (1u << (metadata.data[0] & 0x0f));
            auto& mask = inputHeld[(size_t) (metadata.data[1] & 0x7f)];
            const auto isNoteOn = (metadata.data[0] & 0xf0) == 0x90 && metadata.data[2] > 0;
            mask = (juce::uint16) (isNoteOn ? (mask | bit) : (mask & ~bit));
        }

    hold.process (position, raw (holdActiveValue) > 0.0f, midi, numSamples);

    // Only notes go on; pressure is recorded for the forwarder.
    outputBuffer.clear();
    // Keeps one trigger at a time. A new note-on first ends the triggers still listed, at the same
    // sample, and only then goes out itself, so later stages get the old key's note-off before the
    // new key's note-on. Both are queued in that order for the listeners, and chordKeyUpdater is
    // triggered once the queue holds them.
    StageBuffer::rewrite (midi, outputBuffer, StageBuffer::LongEvents::drop,
                          [this] (const juce::MidiMessage& message, int s, MidiAppender& out)
    {
        if (message.isNoteOn())
        {
            const auto n = message.getNoteNumber();
            // Forgets what this key generated on its previous press before the strum stage records
            // the notes of the new one.
            aftertouch.clearGenerated (n, s);
            for (const auto& trigger : triggerNotes)
            {
                out.add (juce::MidiMessage::noteOff (trigger.channel, trigger.note, (juce::uint8) 0), s);
                keyNotes.push (trigger.note, false);
            }
            triggerNotes.clearQuick();
            triggerNotes.add ({ n, message.getChannel(), 0 });
            out.add (message, s);
            keyNotes.push (n, true);
            chordKeyUpdater.trigger();
        }
        else if (message.isNoteOff())
        {
            const auto n = message.getNoteNumber();
            triggerNotes.clearQuick();
            out.add (message, s);
            keyNotes.push (n, false);
            chordKeyUpdater.trigger();
        }
        else if (message.isAftertouch())
        {
            aftertouch.recordPressure (message, s);
        }
    });
}

void ChordGenerator::processStepSequencer (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi, int numSamples)
{
    // The switch is read every block, and process runs even when it is off, so the sequencer
    // learns of the change in the block where it happens.
    stepSequencer.setEnabled (rounded (sequencerOnValue) != 0);
    const auto p = (size_t) getSelectedPattern();
    stepSequencer.process (position, midi, raw (patternSustainValues[p]) != 0.0f, rounded (patternGateValues[p]),
                           rounded (patternSwingValues[p]), 0.0f, 0.0f, numSamples, 0);
}

void ChordGenerator::processRepeat (int numSamples, juce::MidiBuffer& midi)
{
    // Index 0 means no repeat. The clamp keeps the index inside RepeatRates whatever the parameter
    // holds.
    const auto r = juce::jlimit (0, (int) RepeatRates.size() - 1, rounded (repeatRateValue));

    // Nothing to repeat and nothing repeating: the block passes as it is.
    if (r == 0 && repeatArpeggiator.getNumHeldNotes() == 0)
        return;

    outputBuffer.clear();
    StageBuffer::rewrite (midi, outputBuffer, StageBuffer::LongEvents::pass,
                          [this, r] (const juce::MidiMessage& message, int s, MidiAppender& out)
    {
        if (message.isNoteOff())
        {
            const auto n = message.getNoteNumber();
            // repeatHeld marks notes that the arpeggiator took over. Their note-off must go to the
            // arpeggiator even if the rate has since been set to 0, or the note would stay held
            // there and go on being processed.
            if (repeatHeld[(size_t) n])
            {
                repeatArpeggiator.releaseNote (n, s, out.getBuffer());
                repeatHeld[(size_t) n] = false;
            }
            else
            {
                // Its note-on went past the repeat; so does its note-off.
                out.add (message, s);
            }
        }
        else if (r == 0)
        {
            out.add (message, s);
        }
        else if (message.isNoteOn())
        {
            // The repeat plays one note at a time: the previous one is released at this sample and
            // its marks are cleared before the new note is added. The note-on itself is not passed
            // on, since the arpeggiator plays it.
            repeatArpeggiator.releaseAll (s, out.getBuffer());
            repeatHeld.fill (false);
            repeatArpeggiator.addNote (message.getNoteNumber(), message.getVelocity(), s, 1, true);
            repeatHeld[(size_t) message.getNoteNumber()] = true;
        }
        else
        {
            out.add (message, s);
        }
    },
    [this, r, numSamples] (MidiAppender& out)
    {
        // Also runs with rate 0 while a note is held, passing mode 0, so that the arpeggiator
        // hears that the repeat was switched off. The gate is stored in percent: 75 becomes 0.75.
        if (repeatArpeggiator.getNumHeldNotes() > 0)
            repeatArpeggiator.process (numSamples, r != 0 ? 1 : 0, rounded (strumVelocityValue), (float) RepeatRates[(size_t) r],
                                       raw (repeatGateValue) / 100.0f, out.getBuffer());
    });
}

void ChordGenerator::processVelocityPatterns (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi)
{
    // Velocities are shaped only while the host plays, because the pattern follows the song
    // position. Algorithm 0 leaves them as they came. The call dereferences timing, so it must not
    // be null here.
    if (! position.isPlaying || midi.isEmpty())
        return;
    if (const auto a = rounded (velAlgoValue); a != 0)
        velocityPattern.process (midi, a, rounded (velPeakValue), rounded (velRangeValue), position, *timing);
}

void ChordGenerator::processStrum (const juce::MidiMessage& event, int s, juce::MidiBuffer& out)
{
    // Black keys select presets; they never sound as chords.
    if ((event.isNoteOnOrOff() || event.isAftertouch()) && isBlackNote (event.getNoteNumber()))
        return;

    if (event.isNoteOn())
    {
        // The mode is read once, before the old chord is released, and handed on, so the new chord
        // is started with a single value even if the parameter moves meanwhile.
        const auto m = rounded (strumModeValue);
        // One chord at a time, whichever way the previous one was played.
        releaseHeldChords (event.getChannel(), s, out);
        strumArpeggiator.releaseAll (s, out);
        processChordNoteOn (event.getNoteNumber(), event.getVelocity(), s, m, out);
    }
    else if (event.isNoteOff())
    {
        processChordNoteOff (event.getNoteNumber(), s, out);
    }
    else
    {
        out.addEvent (event, s);
    }
}

void ChordGenerator::processChordNoteOn (int n, int velocity, int s, int strumMode, juce::MidiBuffer& out)
{
    // The chord is built and its key requested before the mute is checked, so a muted generator
    // still moves the song's current chord and only stays silent. The request is adopted later, in
    // handleAsyncUpdate.
    prepareChordForTrigger (n);
    emittedNotes.clearQuick();
    const auto k = n % 12;
    chordState->setRequestedChordKey (k);
    chordKeyUpdater.trigger();

    auto& held = heldChords[(size_t) n];
    held.clearQuick();
    // Set before the mute check: a muted trigger then has a held chord with no notes, and its
    // note-off finds an empty list and sends nothing.
    hasHeldChord[(size_t) n] = true;

    if (raw (muteValue) > 0.0f)
        return;

    // With a strum mode the arpeggiator owns the notes, so the held mark is taken back. The
    // velocity is clamped to at least 1, since a note-on with velocity 0 is a note-off in MIDI.
    if (strumMode != 0)
    {
        hasHeldChord[(size_t) n] = false;
        strumArpeggiator.addNote (n, (juce::uint8) juce::jlimit (1, 127, velocity), s, strumMode, false);
        return;
    }

    // Reads the chord back from the shared store, the same source the strum and stack stages use.
    // Inactive tones are skipped but keep their index, so the codes of tone 4 still apply to tone
    // 4 when tone 1 is off.
    chordState->getChordNotes (sharedNotes);
    for (int i = 0; i < juce::jmin (sharedNotes.size(), (int) numTones); ++i)
        if (isToneActive (k, i))
            emitChordNote (i, k, n, sharedNotes[i], velocity, s, emittedNotes, out, true);

    // Keeps the notes as they were sent, after codes, octave shift and clamp. The note-off then
    // ends those very notes even if a setting has changed while the key was down.
    held.addArray (emittedNotes);
}

// Both paths, whatever the strum mode is now: the mode may have changed since
// the chord started, and its notes must end the way they began.
void ChordGenerator::processChordNoteOff (int n, int s, juce::MidiBuffer& out)
{
    // The note indexes the 128-slot arrays below, so anything outside 0..127 is ignored.
    if (! juce::isPositiveAndBelow (n, 128))
        return;

    strumArpeggiator.releaseNote (n, s, out);

    if (hasHeldChord[(size_t) n])
    {
        for (const auto& record : heldChords[(size_t) n])
            out.addEvent (juce::MidiMessage::noteOff (record.channel, record.note, (juce::uint8) 0), s);
        heldChords[(size_t) n].clearQuick();
        hasHeldChord[(size_t) n] = false;
    }
}

void ChordGenerator::releaseHeldChords (int, int s, juce::MidiBuffer& out)
{
    // Visits every slot, not just the last trigger, so no chord is left behind. The channel
    // argument is not used, because each record carries the channel its note was sent on.
    for (int n = 127; n >= 0; --n)
        if (hasHeldChord[(size_t) n])
            processChordNoteOff (n, s, out);
}

void ChordGenerator::emitChordNote (int tone, int chordKey, int trigger, int chordNote, int velocity, int s,
                                    juce::Array<SoundingNote>& sounding, juce::MidiBuffer& out, bool adjust)
{
    // getStrumNotes has already applied the codes to strummed notes, so playArpNote passes false;
    // applying them twice would shift those notes again.
    if (adjust)
        chordNote = adjustChordNote (chordNote, chordKey, tone);

    constexpr int channel = 1;
    const auto o = juce::roundToInt (raw (outputOctaveValue) - 5.0f);
    // Output octave 4 plays the note as written, and each step from there moves it by 12. For
    // chord note 60, octave 4 gives 60 - 12 + 12 = 60, the default 5 gives 72 and 6 gives 84. The
    // clamp can fold very high or low tones onto one note, which the duplicate check below
    // catches.
    const auto note = juce::jlimit (0, 127, chordNote + 12 * o + 12);
    const SoundingNote record { note, channel, index + 8 };

    // Two tones folded onto one note sound once: a second note-on would
    // leave one of them without its note-off.
    if (sounding.contains (record))
        return;

    out.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) juce::jlimit (1, 127, velocity)), s);
    sounding.add (record);
    // Files the note under its trigger key, so that pressure on the key can be related to the
    // notes it generated.
    aftertouch.recordGenerated (trigger, s, record);
}

void ChordGenerator::processStrumStage (juce::MidiBuffer& midi, int numSamples)
{
    if (strumArpeggiator.getNumHeldNotes() == 0)
        return;
    // Clamped because it indexes StrumDurations. It is read every block, so a new duration also
    // reaches a strum already running.
    const auto duration = (size_t) juce::jlimit (0, (int) StrumDurations.size() - 1, rounded (strumDurationValue));
    strumArpeggiator.process (numSamples, rounded (strumModeValue), rounded (strumVelocityValue),
                              (float) StrumDurations[duration], 1.0f, midi);
}

void ChordGenerator::processStack (juce::MidiBuffer& midi)
{
    if (midi.isEmpty())
        return;
    // Fetched after the strum has handled this block's triggers, so the stack works with the chord
    // of the latest one.
    chordState->getChordNotes (stackNotes);
    stack.process (midi, rounded (stackModeValue), aftertouch, stackNotes);
}

void ChordGenerator::processAftertouch (juce::MidiBuffer& midi)
{
    aftertouch.process (1, midi);
}

void ChordGenerator::endAllNotes (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi, int numSamples)
{
    // The held keys are released through the stages first, so that the step
    // sequencer and the arpeggiators forget them too.
    flushBuffer.clear();
    // Builds one note-off at sample 0 for each key and channel still marked in inputHeld. They go
    // into flushBuffer because runBlock clears and refills outputBuffer while it works.
    for (int n = 0; n < 128; ++n)
        for (int c = 0; c < 16; ++c)
            if ((inputHeld[(size_t) n] & (1u << c)) != 0)
                flushBuffer.addEvent (juce::MidiMessage::noteOff (c + 1, n, (juce::uint8) 0), 0);
    runBlock (position, flushBuffer, numSamples);
    // The length of -1 takes every event of the flush. These endings passed the output guard
    // inside runBlock, so endAll below adds only what is still sounding after them.
    midi.addEvents (flushBuffer, 0, -1, 0);
    flushBuffer.clear();
    inputHeld.fill (0);

    // What the stages would still end later is dropped: the notes end here.
    guardBuffer.clear();
    // guardBuffer only catches the releases here and is then emptied. The calls are made to clear
    // the arpeggiators' state; the note-offs themselves come from the output guard.
    strumArpeggiator.releaseAll (0, guardBuffer);
    repeatArpeggiator.releaseAll (0, guardBuffer);
    repeatHeld.fill (false);
    guardBuffer.clear();

    for (auto& chord : heldChords)
        chord.clearQuick();
    hasHeldChord.fill (false);

    for (const auto& trigger : triggerNotes)
        keyNotes.push (trigger.note, false);
    // Tells the listeners about the trigger keys just queued as released. This must come before
    // the list is cleared, or there would be nothing left to check.
    if (! triggerNotes.isEmpty())
        chordKeyUpdater.trigger();
    triggerNotes.clearQuick();
    hold.requestRelease();

    // Comes last, once no stage holds a note it could still play, and ends at sample 0 what the
    // guard still counts as sounding.
    outputGuard.endAll (midi, 0);
}

//==============================================================================
void ChordGenerator::getArpNotes (juce::Array<ArpNote>& result, Arpeggiator& source, int, int heldNote, bool directionFlag, int)
{
    // Both arpeggiators use this object as their client and are told apart by address. The strum
    // gets the chord of the held key, sorted in the direction asked for, while the repeat gets
    // back the held key itself.
    if (&source == &strumArpeggiator)
        getStrumNotes (result, heldNote % 12, directionFlag);
    else if (&source == &repeatArpeggiator)
        result.add ({ 0, heldNote });
}

void ChordGenerator::getStrumNotes (juce::Array<ArpNote>& result, int chordKey, bool ascending)
{
    chordState->getChordNotes (sharedNotes);
    for (int i = 0; i < juce::jmin (sharedNotes.size(), (int) numTones); ++i)
    {
        if (! isToneActive (chordKey, i))
            continue;

        const ArpNote entry { i, adjustChordNote (sharedNotes[i], chordKey, i) };
        int at = 0;
        // Insertion by pitch, needed because accidental and octave codes can move a tone past its
        // neighbours. Adjusted tones 60, 64, 67 and 59 come out as 59, 60, 64, 67 ascending. Equal
        // notes keep their tone order, because the comparison steps past them. The result must be
        // empty or already sorted the same way.
        while (at < result.size() && (ascending ? result.getReference (at).note <= entry.note
                                                : result.getReference (at).note >= entry.note))
            ++at;
        result.insert (at, entry);
    }
}

void ChordGenerator::playArpNote (Arpeggiator& source, int, int tag, int heldPitchClass, int heldNote, int note,
                                  int velocity, int samplePosition, juce::Array<SoundingNote>& sounding, juce::MidiBuffer& out)
{
    // Holds back new strikes only. Notes already in the sounding list are not touched here.
    if (raw (muteValue) > 0.0f)
        return;

    if (&source == &strumArpeggiator)
    {
        emitChordNote (tag, heldPitchClass, heldNote, note, velocity, samplePosition, sounding, out, false);
    }
    else if (&source == &repeatArpeggiator)
    {
        // The repeated note is still a trigger key, not a chord note: it gets no codes or octave
        // shift, and the strum stage later turns it into a chord.
        const SoundingNote record { juce::jlimit (0, 127, note), 1, index + 8 };
        if (sounding.contains (record))
            return;
        out.addEvent (juce::MidiMessage::noteOn (1, record.note, (juce::uint8) juce::jlimit (1, 127, velocity)), samplePosition);
        sounding.add (record);
    }
}

//==============================================================================
void ChordGenerator::prepareChordForTrigger (int n)
{
    const auto k = n % 12;
    auto o = n / 12;
    const auto f = model.getWhiteKeyOffset();
    // With an offset, degreeOf wraps the keys whose sum reaches 7 to the start of the scale, and
    // they keep their octave; the others drop one, so the chords keep rising along the keyboard.
    // For trigger 52 with white index 2 and offset 2, the sum 4 is below 7 and octave 4 becomes 3.
    // With white index 5 and offset 3 the sum is 8, and the octave stays.
    if (f != 0 && getWhiteKeyIndex (mappedKeyOf (k)) + f < 7)
        --o;

    const auto notes = buildDiatonicChord (model.getCurrentKey(), model.getCurrentScale(), degreeOf (k), o);
    chordScratch.clearQuick();
    for (auto note : notes)
        chordScratch.add (note);
    // Stores notes, octave and key in one call, which getChordWithKey reads back together.
    chordState->setChordWithKey (chordScratch, o, k);
}

// A change applied off the message thread builds the shared chord again, as
// the message thread does for one made there: in octave 4, for the chord key
// of the notes in force.
void ChordGenerator::rebuildChordIfAsked() noexcept
{
    // The store is shared by all generators, so one of them rebuilding it is enough.
    if (index != 0)
        return;
    const auto count = model.getChordRebuildCount();
    if (count == seenChordRebuild)
        return;
    // The count is noted before the key, scale and chord are read. If it moves again during the
    // build, it differs from seenChordRebuild at the next block and the chord is built once more.
    seenChordRebuild = count;

    int octave = 4, chordKey = 0;
    chordState->getChordWithKey (sharedNotes, octave, chordKey);
    const auto notes = buildDiatonicChord (model.getCurrentKey(), model.getCurrentScale(), degreeOf (chordKey), 4);
    chordScratch.clearQuick();
    for (auto note : notes)
        chordScratch.add (note);
    chordState->setChordWithKey (chordScratch, 4, chordKey);
}

void ChordGenerator::selectChord (int chordKey, bool rebuildNotes)
{
    // A mirrored change was built where it arrived; the audio may have
    // triggered another chord since.
    if (rebuildNotes && ! model.isMirroringAppliedChanges())
    {
        const auto notes = buildDiatonicChord (model.getCurrentKey(), model.getCurrentScale(), degreeOf (chordKey), 4);
        juce::Array<int> chord;
        for (auto note : notes)
            chord.add (note);
        chordState->setChordWithKey (chord, 4, chordKey);
    }

    // Sets the current and requested keys together, so an update still pending in
    // handleAsyncUpdate finds them equal and does nothing unless a new trigger has arrived.
    chordState->setCurrentChordKey (chordKey);
    chordState->setRequestedChordKey (chordKey);
    const auto current = chordState->getCurrentChordKey();
    callListeners ([this, current] (Listener& l) { l.currentChordKeyChanged (this, current); });
}

void ChordGenerator::handleAsyncUpdate()
{
    const auto requested = chordState->getRequestedChordKey();
    // Only the latest request counts: several triggers between two updates lead to one change. The
    // notes are not rebuilt, because prepareChordForTrigger already stored them in the octave of
    // the trigger.
    if (chordState->getCurrentChordKey() != requested)
        selectChord (requested, false);
}

void ChordGenerator::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != chordState)
        return;
    const auto current = chordState->getCurrentChordKey();
    callListeners ([this, current] (Listener& l) { l.currentChordKeyChanged (this, current); });
}

void ChordGenerator::parameterChanged (const juce::String& id, float newValue)
{
    // A chord group or a step changed anywhere else was applied by the
    // model where it arrived, for the engines; the host parameters follow
    // from its mirror, and the chord is built again before the next block.
    const auto onMessageThread = juce::MessageManager::existsAndIsCurrentThread();

    if (id == ParameterIds::chordGroup (0).toString())
    {
        if (onMessageThread)
            applyChordGroup (juce::roundToInt (newValue));
    }
    else if (id.contains ("Accidental") || id.contains ("Active"))
    {
        if (onMessageThread)
            selectChord (chordState->getCurrentChordKey(), true);
    }
    else if (id == ParameterIds::pattern (0).toString())
    {
        // Unlike the branches above, this one acts on whichever thread brings the change.
        stepSequencer.setPattern (getSelectedPattern());
    }
}

// Maps chord key k to key m and rewrites the steps that depend on it. The index k must be 0..11,
// as it is used without wrapping. Returns false, with listeners not told, when the mapping is
// already m or the change is a mirrored one.
bool ChordGenerator::setKeyMapping (int k, int m)
{
    const auto& mappingId = ParameterIds::keyMapping (k);
    // What a mirrored change needs was set where it arrived.
    if (rounded (keyMappingValues[(size_t) k]) == m || model.isMirroringAppliedChanges())
        return false;

    model.setParameterValue ((float) m, mappingId);

    // Works out the degree from m itself instead of calling degreeOf, so it does not depend on the
    // cached mapping value having followed the call above.
    const auto e = (getWhiteKeyIndex (m) + model.getWhiteKeyOffset()) % 7;
    const auto& accidentals = getStepAccidentals (model.getCurrentScale(), e);
    const auto& octaves = getChordGroupOctaves (juce::roundToInt (chordGroupRaw()), e);
    const auto c = chordNumberOf (k) - 1;

    for (int t = 0; t < numTones; ++t)
    {
        const auto d = ChordToneDegrees[(size_t) t];
        // Accidentals are written under generator 0, octaves under this generator alone. A table
        // shorter than ten tones leaves the rest at 0, so no code of the previous mapping remains.
        model.setParameterValue (t < accidentals.size() ? accidentals[t] : 0.0f, ParameterIds::chordStepAccidental (0, c, d));
        model.setParameterValue (t < octaves.size() ? octaves[t] : 0.0f, ParameterIds::chordStepOctave (index, c, d));
    }

    callListeners ([this, k, m] (Listener& l) { l.keyMappingChanged (this, k, m); });
    return true;
}

float ChordGenerator::chordGroupRaw() const
{
    if (auto* value = model.state.getRawParameterValue (ParameterIds::chordGroup (0).toString()))
        return value->load();
    return 0.0f;
}

// Writes the group's active tones and octaves for this generator. Each white key gets the same set
// of active tones, while the octaves depend on its degree. Nothing is written while a program
// loads.
void ChordGenerator::applyChordGroup (int a)
{
    // A mirrored change had its steps applied where it arrived.
    if (model.loadingProgram || model.isMirroringAppliedChanges())
        return;

    chordGroup = a;
    const auto& groupSteps = getChordGroupSteps (a);

    for (const auto key : whiteKeys)
    {
        // The voicing follows the degree the key plays, offset included, as
        // the key mapping does.
        const auto& octaves = getChordGroupOctaves (a, degreeOf (key));
        const auto c = chordNumberOf (key) - 1;

        for (int t = 0; t < numTones; ++t)
        {
            const auto d = ChordToneDegrees[(size_t) t];
            model.setParameterValue (t < groupSteps.size() ? groupSteps[t] : 0.0f, ParameterIds::chordStepActive (index, c, d));
            model.setParameterValue (t < octaves.size() ? octaves[t] : 0.0f, ParameterIds::chordStepOctave (index, c, d));
        }
    }
}

// Works from the model alone, so it needs no generator object. It reads the host-side parameter,
// not the cached engine value that isToneActive uses. Tones out of range and missing parameters
// count as inactive.
bool ChordGenerator::isChordStepInactive (DataModel& dataModel, int generator, int chordKey, int tone)
{
    if (! juce::isPositiveAndBelow (tone, numTones))
        return true;
    const auto c = dataModel.getDegreePitchClass (chordKey, false);
    const auto* value = dataModel.state.getRawParameterValue (
        ParameterIds::chordStepActive (generator, c, ChordToneDegrees[(size_t) tone]).toString());
    return value == nullptr || value->load() <= 0.0f;
}

// Returns the indices of matching tones, not their notes, and reads the chord and its key from the
// store in one call so that they belong together.
juce::Array<int> ChordGenerator::findChordNotesWithPitchClass (int pitchClass, bool adjusted)
{
    juce::Array<int> tones;
    juce::Array<int> notes;
    int octave = 4, current = 0;
    chordState->getChordWithKey (notes, octave, current);

    for (int i = 0; i < notes.size(); ++i)
    {
        const auto x = adjusted ? adjustChordNote (notes[i] % 12, current, i) : notes[i];
        // Both sides are brought into 0..11, because adjusting a note already reduced to its pitch
        // class can take it below zero: -1 becomes 11.
        if (((x % 12) + 12) % 12 == ((pitchClass % 12) + 12) % 12)
            tones.add (i);
    }
    return tones;
}

int ChordGenerator::getTriadQuality (int root, int scale, int degree)
{
    // The leading colons pick the free function; without them the method would call itself without
    // end.
    return ::getTriadQuality (root, scale, degree);
}

juce::StringArray ChordGenerator::getRomanNumeralsForKeys() const
{
    juce::StringArray numerals;
    const auto key = model.getCurrentKey();
    const auto scale = model.getCurrentScale();
    for (int c = 0; c < numKeys; ++c)
    {
        // Takes the key's own position and leaves the key mapping out, unlike computeChordNames,
        // which goes through degreeOf.
        const auto e = (getWhiteKeyIndex (c) + model.getWhiteKeyOffset()) % 7;
        numerals.add (getRomanNumeral (e, ::getTriadQuality (key, scale, e)));
    }
    return numerals;
}

juce::String ChordGenerator::getChordName (int key, int scale, const ChordNotes& notes, int c) const
{
    const auto& entry = steps[(size_t) chordNumberOf (c)];
    // Intervals are measured from the root after its accidental, so altering the root changes all
    // the others.
    const auto reference = applyAccidentalCode (notes[0], rounded (entry.accidental[0]));

    juce::Array<int> intervals;
    for (int t = 0; t < numTones; ++t)
    {
        // Silent tones hold their place as -1, so a position in the list still tells which tone it
        // is. With a root of 60 and no accidentals, an active tone at 64 gives 4 and one at 67
        // gives 7.
        if (! isToneActive (c, t))
            intervals.add (-1);
        else
            intervals.add ((applyAccidentalCode (notes[(size_t) t], rounded (entry.accidental[(size_t) t])) - reference) % 12);
    }

    // The upper and added tones are named by their degree, not by where
    // their accidental puts them.
    constexpr std::array<std::pair<int, int>, 6> fixed { { { 1, 2 }, { 3, 5 }, { 5, 9 }, { 7, 14 }, { 8, 17 }, { 9, 21 } } };
    // Replaces the measured interval of active tones only. A tone 7 at 74 over a root of 60
    // measures 14 % 12 = 2 and is then set to 14, which keeps it distinct from tone 1 at 2.
    for (const auto& [tone, interval] : fixed)
        if (intervals[tone] != -1)
            intervals.set (tone, interval);

    return spellChordNote (key, scale, notes[0] % 12) + " " + getChordSymbol (intervals);
}

void ChordGenerator::computeChordNames (juce::StringArray& out)
{
    // Adds exactly one entry per key, so the position in the list is the pitch class. White keys
    // get numeral and chord name separated by a tab, black keys the short text of the parameter
    // they select.
    out.clearQuick();
    const auto key = model.getCurrentKey();
    const auto scale = model.getCurrentScale();

    for (int c = 0; c < numKeys; ++c)
    {
        if (! isBlackKey (c))
        {
            const auto e = degreeOf (c);
            const auto notes = buildDiatonicChord (key, scale, e, 4);
            out.add (getRomanNumeral (e, ::getTriadQuality (key, scale, e)) + "\t" + getChordName (key, scale, notes, c));
            continue;
        }

        // Numbers the black keys 0 to 4 from left to right: pitch classes 1, 3, 6, 8 and 10.
        const auto black = c == 1 ? 0 : c == 3 ? 1 : c == 6 ? 2 : c == 8 ? 3 : 4;
        const juce::Identifier* id = nullptr;
        int length = 3;
        if (model.blackKeysSelectChordGroups)
        {
            id = &ParameterIds::chordGroup (black + 1);
            length = 5;
        }
        else
        {
            static const std::array<int, 5> presets { 1, 1, 2, 2, 3 };
            const auto preset = presets[(size_t) black];
            // Pitch classes 3 and 8 show the key of presets 1 and 2, while 1, 6 and 10 show the
            // scale of presets 1, 2 and 3. For pitch class 8, black is 3, presets[3] is 2, and the
            // label is the key of preset 2.
            id = (c == 3 || c == 8) ? &ParameterIds::key (preset) : &ParameterIds::scale (preset);
        }

        auto* parameter = model.state.getParameter (id->toString());
        // A missing parameter still adds an empty string, or the labels of all later keys would
        // move down by one.
        out.add (parameter != nullptr ? parameter->getCurrentValueAsText().substring (0, length) : juce::String());
    }
}
