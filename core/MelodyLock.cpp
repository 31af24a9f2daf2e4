/*
 * Joins one melody engine to the plug-in: it creates the engine's parameters, hands over access to
 * their values and passes the stages of each block on to it. Before a stage runs, enterAudio gives
 * the engine the current song for this lock's index. News for listeners goes the other way through
 * two updaters: keyNotesPending leads to deliverKeyNotes, and a changed arp algorithm leads to
 * updateLabels. The parameters must be created before they are looked up, and both must be done
 * before the engine is used.
 */
#include "core/MelodyLock.h"

#include "core/DataModel.h"
#include "core/ParameterIds.h"
#include "engine/theory/ChordTones.h"
#include "engine/theory/NameLists.h"
#include "engine/theory/NoteSpelling.h"
#include "engine/theory/ScaleTable.h"

#include <algorithm>

// lookUpParameters uses one index both for the engine's generators and for the parameter groups,
// so the two counts have to agree.
static_assert (MelodyEngine::numGenerators == ParameterIds::numGroups);

namespace
{
// The % operator keeps the sign of the value, so the divisor is added and the remainder taken
// again: -1 with 12 gives -1, then 11, and 11 is returned. The divisor must be above 0.
int floorMod (int value, int divisor) noexcept
{
    return ((value % divisor) + divisor) % divisor;
}

// A null pointer, from a parameter that was not found, counts as 0. Rounding is needed because
// many of the choice parameters have no step: a stored 2.6 is read as 3.
int rounded (const std::atomic<float>* value) noexcept
{
    return value != nullptr ? juce::roundToInt (value->load (std::memory_order_relaxed)) : 0;
}
} // namespace

//==============================================================================
MelodyLock::MelodyLock (DataModel& m, ChordGenerator& chords, PlaybackTiming* t, int lockIndex)
    : model (m),
      index (lockIndex),
      chordGenerator (chords),
      engine (t, *chordState, *this, lockIndex),
      labelUpdater ([this] { updateLabels(); }, 30),
      keyNotifier ([this] { deliverKeyNotes(); }, 30)
{
    stepPatterns.setPatterns (model.getMlPatterns());
    // The lookup on the next line searches by id, so these parameters must exist first.
    createParameters();
    engine.setParameters (lookUpParameters());

    patternId = ParameterIds::pattern (1).toString();
    // Listening starts only once the engine has its parameters, because a changed pattern goes
    // straight to its step sequencer.
    model.state.addParameterListener (patternId, this);
    for (int k = 0; k < numArpSlots; ++k)
    {
        arpAlgorithmIds[(size_t) k] = ParameterIds::mlArpAlgo (index, k).toString();
        model.state.addParameterListener (arpAlgorithmIds[(size_t) k], this);
    }
}

MelodyLock::~MelodyLock()
{
    // Both updaters call back into this object, so they are stopped before the rest is taken down.
    stopCallingListeners();
    model.state.removeParameterListener (ParameterIds::pattern (1).toString(), this);
    for (int k = 0; k < numArpSlots; ++k)
        model.state.removeParameterListener (ParameterIds::mlArpAlgo (index, k).toString(), this);
}

void MelodyLock::stopCallingListeners()
{
    labelUpdater.stop();
    keyNotifier.stop();
}

void MelodyLock::createParameters()
{
    using Range = juce::NormalisableRange<float>;
    // A step of 0 leaves the range continuous, so the parameter can hold any value between its
    // limits and whoever reads it must round. The order of the calls below is the order in which
    // the parameters are added to the model.
    const auto add = [this] (const juce::Identifier& id, const juce::String& name, float low, float high,
                             float step, float defaultValue, bool automatable)
    {
        model.createAndAddParameter (id, name, Range (low, high, step), defaultValue, false, automatable);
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
    // Unlike the ids above, the sequencer's ids carry only the constant 1 and no lock index, so
    // they are the same whichever lock builds them.
    add (ParameterIds::sequencerOn (1), "SSMA Step Sequencer On", 0, 1, 0, 0, false);
    add (ParameterIds::pattern (1), "SSMA Step Sequencer Pattern", 0, 3, 1, 0, false);
    for (int p = 0; p < numPatterns; ++p)
        add (ParameterIds::patternSustain (1, p), "SSMA Step Sequencer Sustain " + juce::String (p + 1), 0, 1, 0, 0, false);
    for (int p = 0; p < numPatterns; ++p)
        add (ParameterIds::patternGate (1, p), "SSMA Step Sequencer Gate " + juce::String (p + 1), 1, 100, 1, 50, false);
    for (int p = 0; p < numPatterns; ++p)
        add (ParameterIds::patternSwing (1, p), "SSMA Step Sequencer Swing " + juce::String (p + 1), 0, 100, 1, 0, false);
}

// Collects where the values live, not the values themselves, so later changes are seen without
// another search by id.
MelodyEngine::Parameters MelodyLock::lookUpParameters()
{
    MelodyEngine::Parameters p;
    const auto find = [this] (const juce::Identifier& id) { return model.findRawValue (id); };

    p.mute = find (ParameterIds::mlMute (index));
    p.inversions = find (ParameterIds::mlInversions (index));
    for (int k = 0; k < numArpSlots; ++k)
    {
        auto& slot = p.slots[(size_t) k];
        slot.mode = find (ParameterIds::mlArpMode (index, k));
        slot.algorithm = find (ParameterIds::mlArpAlgo (index, k));
        slot.chord = find (ParameterIds::mlArpChord (index, k));
        slot.octave = find (ParameterIds::mlArpOctave (index, k));
        slot.gate = find (ParameterIds::mlArpGate (index, k));
    }
    p.velAlgo = find (ParameterIds::mlVelAlgo (index));
    p.velPeak = find (ParameterIds::mlVelPeak (index));
    p.velRange = find (ParameterIds::mlVelRange (index));
    p.outputOctave = find (ParameterIds::outputOctave (1, index));
    p.stackMode = find (ParameterIds::mlStackMode (index));
    p.holdActive = find (ParameterIds::holdActive (1, index));
    p.sequencerOn = find (ParameterIds::sequencerOn (1));
    for (int q = 0; q < numPatterns; ++q)
    {
        p.patternSustain[(size_t) q] = find (ParameterIds::patternSustain (1, q));
        p.patternGate[(size_t) q] = find (ParameterIds::patternGate (1, q));
        p.patternSwing[(size_t) q] = find (ParameterIds::patternSwing (1, q));
    }
    // createParameters makes neither this parameter nor the next, so both must be in the model
    // before the lock is constructed. The strum velocity belongs to the chord generator this lock
    // was given.
    p.mapping = find (ParameterIds::mapping());
    p.strumVelocity = find (ParameterIds::cgStrumVelocity (chordGenerator.getIndex()));

    // A black key's step ids name no parameter (it shares the white key's):
    // they are not asked for, which would only pool their names.
    for (int k = 0; k < 12; ++k)
        for (int i = 0; i < numChordTones && ! isBlackPitchClass (k); ++i)
            p.accidentals[(size_t) k][(size_t) i] = model.getEngineValue (ParameterIds::chordStepAccidental (0, k, ChordToneDegrees[(size_t) i]));

    // Every generator's steps, for the accidental of the tone a generator
    // sounds; the generators are built before the lock that follows them. A
    // group without generator has no step parameters: its ids are not built,
    // and it is asked for by text, which pools none of its names.
    for (int g = 0; g < (int) p.stepActive.size(); ++g)
    {
        // The mute parameter stands for the whole group: if it is not found, the group's entries
        // stay as Parameters starts them.
        if (model.findRawValue (ParameterIds::cgMuteText (g)) == nullptr)
            continue;
        for (int k = 0; k < 12; ++k)
            for (int i = 0; i < numChordTones && ! isBlackPitchClass (k); ++i)
                p.stepActive[(size_t) g][(size_t) k][(size_t) i] = model.getEngineValue (ParameterIds::chordStepActive (g, k, ChordToneDegrees[(size_t) i]));
    }
    // The address is handed over instead of the present version, so a later change stays visible
    // to the engine.
    p.stepsVersion = &model.getEngineValues().getStepsVersion();
    return p;
}

void MelodyLock::addListener (Listener* listener)
{
    // Null is ignored, and a listener that is added twice is held once.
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
    // A callback may remove listeners during the walk, so the size is read again before each call:
    // if the callback at index 2 leaves a single listener, index 1 is skipped and index 0 is still
    // called.
    for (int i = listeners.size(); --i >= 0;)
        if (i < listeners.size())
            callback (*listeners.getUnchecked (i));
}

void MelodyLock::deliverKeyNotes()
{
    // One run empties the queue, so notes gathered since the last run are passed on together.
    engine.getKeyNotes().drain ([this] (int note, bool isOn)
                                {
                                    if (isOn)
                                        callListeners ([this, note] (Listener& l) { l.melodyNoteOn (this, note); });
                                    else
                                        callListeners ([this, note] (Listener& l) { l.melodyNoteOff (this, note); });
                                });
}

//==============================================================================
void MelodyLock::enterAudio() noexcept
{
    // The stage methods below call this first, so each can be run alone and still have the right
    // song. addInputEvent does not, as it only passes a message on.
    engine.setSong (model.getSong (index));
}

void MelodyLock::keyNotesPending() noexcept
{
    // Lets the engine announce queued key notes without calling the listeners itself; the trigger
    // leads to deliverKeyNotes.
    keyNotifier.trigger();
}

void MelodyLock::addInputEvent (const juce::MidiMessage& message, int samplePosition) noexcept
{
    engine.addInputEvent (message, samplePosition);
}

void MelodyLock::takeInputEvents (juce::MidiBuffer& out)
{
    // The processor has chosen the block's preset from its melody keys before
    // the stages run; the engine reads it from the song once per block.
    enterAudio();
    engine.takeInputEvents (out);
}

void MelodyLock::processHold (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi, int numSamples)
{
    enterAudio();
    engine.processHold (position, midi, numSamples);
}

void MelodyLock::scheduleNoteEvents (juce::MidiBuffer& midi, int numSamples, int window)
{
    enterAudio();
    engine.scheduleNoteEvents (midi, numSamples, window);
}

void MelodyLock::processMelodyNotes (int numSamples, int window, juce::MidiBuffer& midi,
                                     const juce::AudioPlayHead::CurrentPositionInfo& position)
{
    enterAudio();
    engine.processMelodyNotes (numSamples, window, midi, position);
}

void MelodyLock::processArpeggiator (juce::MidiBuffer& midi, int numSamples)
{
    enterAudio();
    engine.processArpeggiator (midi, numSamples);
}

void MelodyLock::processStepSequencer (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi,
                                       int numSamples, int window)
{
    enterAudio();
    engine.processStepSequencer (position, midi, numSamples, window);
}

void MelodyLock::processVelocityPatterns (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi,
                                          bool hostIsPlaying)
{
    enterAudio();
    engine.processVelocityPatterns (position, midi, hostIsPlaying);
}

void MelodyLock::processStack (juce::MidiBuffer& midi)
{
    enterAudio();
    engine.processStack (midi);
}

void MelodyLock::processAftertouch (juce::MidiBuffer& midi)
{
    enterAudio();
    engine.processAftertouch (midi);
}

void MelodyLock::runBlock (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi,
                           int numSamples, int window, bool hostIsPlaying)
{
    // Set once here for the whole block, where the single stage methods set the song again at each
    // call.
    enterAudio();
    engine.runBlock (position, midi, numSamples, window, hostIsPlaying);
}

void MelodyLock::endAllNotes (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi, int numSamples)
{
    enterAudio();
    engine.endAllNotes (position, midi, numSamples);
}

int MelodyLock::mapInputNote (int whiteKeyIndex, int octave, int pitchClass)
{
    // Reads the model's song at the time of the call, not the one set by enterAudio, so no stage
    // needs to have run before.
    return engine.mapInputNote (model.getSong (index), whiteKeyIndex, octave, pitchClass);
}

void MelodyLock::playArpNote (Arpeggiator& source, int alwaysZero, int tag, int heldPitchClass, int heldNote, int note,
                              int velocity, int samplePosition, juce::Array<SoundingNote>& sounding, MidiAppender& out)
{
    // The song is not set again here, so a note asked for within a stage keeps the song of that
    // stage.
    engine.playArpNote (source, alwaysZero, tag, heldPitchClass, heldNote, note, velocity, samplePosition, sounding, out);
}

void MelodyLock::getArpNotes (juce::Array<ArpNote>& result, Arpeggiator& source, int alwaysZero, int heldNote,
                              bool directionFlag, int startOffset)
{
    engine.getArpNotes (result, source, alwaysZero, heldNote, directionFlag, startOffset);
}

void MelodyLock::applyArpPattern (int algorithm, const juce::Array<ArpNote>& list, juce::Array<ArpNote>& result)
{
    MelodyEngine::applyArpPattern (algorithm, list, result);
}

//==============================================================================
void MelodyLock::parameterChanged (const juce::String& parameterId, float newValue)
{
    // Compared with ids built at construction: a host may set these inside
    // process, where building a string would allocate.
    if (std::find (arpAlgorithmIds.begin(), arpAlgorithmIds.end(), parameterId) != arpAlgorithmIds.end())
        labelUpdater.trigger();
    else if (parameterId == patternId)
        engine.getStepSequencer().setPattern (juce::roundToInt (newValue));
}

// Fills the array with twelve labels, one per pitch class from 0 up, and returns that same array.
// White keys get the spelled name of the note they map to. Black keys get the pattern name of
// their arp slot, except in melody mode 4, where they are labelled by note as well.
juce::StringArray& MelodyLock::computeKeyLabels (juce::StringArray& out)
{
    // One copy of the song serves all twelve keys, so the labels agree with each other even if the
    // model's song changes meanwhile.
    const auto song = model.getSong (index);
    const auto key = song.key;
    const auto scale = song.scale;
    const auto melodyMode = engine.melodyMode();
    const auto notes = chordState->getChordNotes();
    // Without a chord the root is -1, which no pitch class from 0 to 11 equals, so no key is
    // marked.
    const auto root = notes.isEmpty() ? -1 : floorMod (notes.getFirst(), 12);

    out.clearQuick();
    int blackSlot = 0;
    for (int k = 0; k < 12; ++k)
    {
        const auto black = isBlackPitchClass (k);
        if (black && melodyMode != 4)
        {
            // Black keys take the slots in rising order: pitch class 1 reads slot 0 and pitch
            // class 10 reads slot 4, so there must be at least five slots.
            out.add (getArpPatternName (rounded (engine.getParameters().slots[(size_t) blackSlot++].algorithm)));
            continue;
        }
        if (black)
            ++blackSlot;

        const auto n = engine.mapInputNote (song, getWhiteKeyIndex (k), 4, k);
        auto label = spellChordNote (key, scale, floorMod (n, 12));
        // Compared by pitch class, so the octave does not matter: a chord whose first note is 50
        // has root 2, and a key mapped to 62 also gives 2 and is marked. More than one key can be
        // marked if several map to the root.
        if (floorMod (n, 12) == root)
            label << "\tRoot";
        out.add (label);
    }
    return out;
}

void MelodyLock::updateLabels()
{
    // The array lives only for this call, so a listener has to copy what it wants to keep.
    juce::StringArray labels;
    computeKeyLabels (labels);
    callListeners ([this, &labels] (Listener& l) { l.keyLabelsChanged (this, index, labels); });
}
