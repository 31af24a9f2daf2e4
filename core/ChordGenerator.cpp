/*
 * Ties one chord generator's host parameters, its chord engine and its listeners together. The
 * constructor creates the parameters first, then looks up the values behind them and hands those
 * to the engine. On the audio side the process methods give the engine the current song and run
 * its stages on the MIDI buffer. On the message side an edit sets or requests engine values, has
 * them derived and then asks for a chord rebuild. Key notes and chord keys travel back through
 * updaters that call the listeners. Generator 0 also does work the others share, such as beginning
 * the block's engine values.
 */
#include "core/ChordGenerator.h"

#include "core/DataModel.h"
#include "core/ParameterIds.h"
#include "engine/theory/ChordDictionary.h"
#include "engine/theory/ChordGroupTable.h"
#include "engine/theory/ChordTones.h"
#include "engine/theory/NameLists.h"
#include "engine/theory/NoteLengths.h"
#include "engine/theory/NoteSpelling.h"
#include "engine/theory/ScaleTable.h"

namespace
{
// An interval of 0 means no snapping, so a parameter with such a range can hold fractions even
// where its readers want whole steps.
juce::NormalisableRange<float> range (float start, float end, float interval)
{
    return { start, end, interval };
}

// Reads a parameter as a whole number, so 2.6 gives 3. A value that was not found (null) counts as
// 0.
int rounded (const std::atomic<float>* value) noexcept
{
    return value != nullptr ? juce::roundToInt (value->load (std::memory_order_relaxed)) : 0;
}
} // namespace

// The chord state is dereferenced while the members are built, so it must not be null. It must
// also outlive this object, because the destructor unregisters from it.
ChordGenerator::ChordGenerator (DataModel& modelToUse, PlaybackTiming* timingToUse, CgChordState* sharedChordState, int generatorIndex)
    : model (modelToUse),
      chordState (sharedChordState),
      index (generatorIndex),
      engine (timingToUse, *sharedChordState, *this, generatorIndex),
      labelUpdater ([this]
                    {
                        // The names live only for this call: listeners get a reference and must
                        // copy what they want to keep.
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
      stepListener (model, *this)
{
    // Reserves room for one note per tone up front, so a rebuild of up to numTones notes need not
    // grow the array.
    rebuildScratch.ensureStorageAllocated (numTones);
    stepPatterns.setPatterns (model.getCgPatterns());
    chordState->addChordKeyListener (this);

    createParameters();
    // Done by the first generator alone, since it is the one that creates the accidentals, and
    // only once those parameters exist.
    if (index == 0)
        model.updateChordAccidentals();
    // Read after the accidentals are updated, so that a rebuild counted by that update is already
    // part of what the engine is told it has seen.
    const auto seenChordRebuild = model.getChordRebuildCount();

    for (const auto* id : { &ParameterIds::chordGroup (0), &ParameterIds::pattern (0) })
        model.state.addParameterListener (id->toString(), this);

    // Has to follow createParameters: the lookup finds values by id, and the ids must be
    // registered by then.
    engine.setParameters (lookUpParameters(), seenChordRebuild);
}

// Leaves the chord state before stopping the updaters, so its notices no longer arrive while they
// stop. The destructor runs this too.
void ChordGenerator::stopCallingListeners()
{
    chordState->removeChordKeyListener (this);
    labelUpdater.stop();
    chordKeyUpdater.stop();
}

// Undoes both kinds of registration: this object listens to the chord group and the pattern
// itself, while stepListener was added for each id in listenedIds.
ChordGenerator::~ChordGenerator()
{
    stopCallingListeners();
    for (const auto* id : { &ParameterIds::chordGroup (0), &ParameterIds::pattern (0) })
        model.state.removeParameterListener (id->toString(), this);
    for (const auto& id : listenedIds)
        model.state.removeParameterListener (id, &stepListener);
}

//==============================================================================
void ChordGenerator::createParameters()
{
    // The result tells whether the parameter was added. Step ids enter listenedIds only then, so
    // an id shared by two keys is not registered twice.
    const auto add = [this] (const juce::Identifier& id, const juce::String& name, juce::NormalisableRange<float> r,
                             float defaultValue, bool meta, bool automatable)
    {
        return model.createAndAddParameter (id, name, r, defaultValue, meta, automatable);
    };
    const auto g = index;

    add (ParameterIds::cgMute (g), "CG Mute", range (0, 1, 0), 0, false, true);
    add (ParameterIds::cgStrumMode (g), "CG Strum Mode", range (0, 4, 0), 0, false, true);
    add (ParameterIds::cgStrumDuration (g), "CG Strum Duration", range (0, 14, 0), 4, false, true);
    add (ParameterIds::cgStrumVelocity (g), "CG Strum Velocity", range (-64, 62, 1), 0, false, true);
    add (ParameterIds::cgRepeatGate (g), "CG Repeat Gate", range (1, 100, 1), 75, false, true);
    add (ParameterIds::cgRepeatRate (g), "CG Repeat Rate", range (0, 11, 0), 0, false, true);

    // Every key's steps have the same names: each is made once and shared.
    std::array<juce::String, numTones> accidentalNames, octaveNames, activeNames;
    for (int t = 0; t < numTones; ++t)
    {
        const auto degreeText = juce::String (ChordToneDegrees[(size_t) t]);
        accidentalNames[(size_t) t] = "CG Chord Note Accidental " + degreeText;
        octaveNames[(size_t) t] = "CG Chord Note Octave " + degreeText;
        activeNames[(size_t) t] = "CG Chord Note Active " + degreeText;
    }

    // Keys count from 1 here for the names, while getChordTypeId counts from 0 and adds the 1
    // back: k = 1 asks for key 0 and gets the id of chord type 1.
    for (int k = 1; k <= numKeys; ++k)
    {
        add (getChordTypeId (k - 1), "CG Chord Type " + juce::String (k), range (0, 1, 0), 1, true, false);

        // Step ids carry the key's scale step, so a white key and the black
        // key above it share them.
        const auto c = model.getDegreePitchClass (k - 1, false);
        for (int t = 0; t < numTones; ++t)
        {
            const auto d = ChordToneDegrees[(size_t) t];

            // Accidentals exist once, under generator 0, and lookUpParameters points every
            // generator at them. Octaves and active flags are kept per generator.
            if (g == 0)
            {
                const auto& id = ParameterIds::chordStepAccidental (0, c, d);
                if (add (id, accidentalNames[(size_t) t], range (0, 4, 1), 0, true, false))
                    listenedIds.add (id.toString());
            }

            // The model keeps the first generator's octaves for a progression
            // that arrives off the message thread.
            if (add (ParameterIds::chordStepOctave (g, c, d), octaveNames[(size_t) t], range (0, 4, 1), 0, false, false)
                && g == 0)
                listenedIds.add (ParameterIds::chordStepOctave (g, c, d).toString());

            const auto& activeId = ParameterIds::chordStepActive (g, c, d);
            // Degrees 1, 3, 5 and 7 start switched on, so an untouched key plays a seventh chord;
            // the other tones start off.
            const auto sounds = d == 1 || d == 3 || d == 5 || d == 7;
            if (add (activeId, activeNames[(size_t) t], range (0, 1, 1), sounds ? 1.0f : 0.0f, true, false))
                listenedIds.add (activeId.toString());
        }
    }

    add (ParameterIds::outputOctave (0, g), "CG Output Octave", range (0, 10, 1), 5, false, true);
    add (ParameterIds::cgVelAlgo (g), "CG Velocity Algorithm", range (0, 13, 0), 0, false, true);
    add (ParameterIds::cgVelPeak (g), "CG Velocity Peak", range (1, 127, 1), 103, false, true);
    add (ParameterIds::cgVelRange (g), "CG Velocity Range", range (0, 30, 1), 3, false, true);
    add (ParameterIds::cgStackMode (g), "CG Stack Mode", range (0, 3, 0), 0, false, true);
    add (ParameterIds::holdActive (0, g), "CG Hold Active", range (0, 1, 0), 0, false, true);
    // From here on the ids carry no generator index: all generators name the same sequencer
    // switch, pattern choice and pattern settings.
    add (ParameterIds::sequencerOn (0), "CG Step Sequencer On", range (0, 1, 0), 0, false, false);
    add (ParameterIds::pattern (0), "CG Step Sequencer Pattern", range (0, 3, 1), 0, false, false);
    for (int p = 0; p < 4; ++p)
        add (ParameterIds::patternSustain (0, p), "CG Step Sequencer Sustain " + juce::String (p + 1), range (0, 1, 0), 0, false, false);
    for (int p = 0; p < 4; ++p)
        add (ParameterIds::patternGate (0, p), "CG Step Sequencer Gate " + juce::String (p + 1), range (1, 100, 1), 50, false, false);
    for (int p = 0; p < 4; ++p)
        add (ParameterIds::patternSwing (0, p), "CG Step Sequencer Swing " + juce::String (p + 1), range (0, 100, 1), 0, false, false);

    for (const auto& id : listenedIds)
        model.state.addParameterListener (id, &stepListener);
}

// Collects pointers to the live values, so the engine sees later changes without another lookup.
// Entries that are not filled here keep their default.
ChordEngine::Parameters ChordGenerator::lookUpParameters()
{
    ChordEngine::Parameters parameters;
    const auto find = [this] (const juce::Identifier& id) { return model.getEngineValue (id); };
    const auto g = index;

    // A black key shares the white key's steps and has no step parameters:
    // asking for its ids would only pool their names.
    for (int c = 0; c < numChordNumbers - 1; ++c)
        for (int t = 0; t < numTones && ! isBlackPitchClass (c); ++t)
        {
            const auto d = ChordToneDegrees[(size_t) t];
            // Step entries are indexed by chord number, which starts at 1: pitch class 0 fills
            // entry 1, and entry 0 is left as it is.
            auto& entry = parameters.steps[(size_t) c + 1];
            // Index 0 instead of g, because the accidentals are shared by all generators.
            entry.accidental[(size_t) t] = find (ParameterIds::chordStepAccidental (0, c, d));
            entry.octave[(size_t) t] = find (ParameterIds::chordStepOctave (g, c, d));
            entry.active[(size_t) t] = find (ParameterIds::chordStepActive (g, c, d));
        }

    for (int k = 0; k < numKeys; ++k)
        parameters.keyMapping[(size_t) k] = find (ParameterIds::keyMapping (k));

    parameters.mute = find (ParameterIds::cgMute (g));
    parameters.strumMode = find (ParameterIds::cgStrumMode (g));
    parameters.strumDuration = find (ParameterIds::cgStrumDuration (g));
    parameters.strumVelocity = find (ParameterIds::cgStrumVelocity (g));
    parameters.repeatGate = find (ParameterIds::cgRepeatGate (g));
    parameters.repeatRate = find (ParameterIds::cgRepeatRate (g));
    parameters.outputOctave = find (ParameterIds::outputOctave (0, g));
    parameters.velAlgo = find (ParameterIds::cgVelAlgo (g));
    parameters.velPeak = find (ParameterIds::cgVelPeak (g));
    parameters.velRange = find (ParameterIds::cgVelRange (g));
    parameters.stackMode = find (ParameterIds::cgStackMode (g));
    parameters.holdActive = find (ParameterIds::holdActive (0, g));
    parameters.sequencerOn = find (ParameterIds::sequencerOn (0));
    parameters.pattern = find (ParameterIds::pattern (0));
    for (int p = 0; p < 4; ++p)
    {
        parameters.patternSustain[(size_t) p] = find (ParameterIds::patternSustain (0, p));
        parameters.patternGate[(size_t) p] = find (ParameterIds::patternGate (0, p));
        parameters.patternSwing[(size_t) p] = find (ParameterIds::patternSwing (0, p));
    }
    return parameters;
}

//==============================================================================
void ChordGenerator::addListener (Listener* listener)
{
    // Null is ignored, and adding a listener twice still gives it one call per event.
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
    // The size is checked again at each step because a callback may remove listeners. With three
    // listeners, if the one at index 2 removes itself and another, index 1 is skipped and the loop
    // goes on at 0.
    for (int i = listeners.size(); --i >= 0;)
        if (i < listeners.size())
            callback (*listeners.getUnchecked (i));
}

void ChordGenerator::deliverKeyNotes()
{
    // Hands out the queued notes one by one, so a press and its release reach the listeners as
    // separate calls.
    engine.getKeyNotes().drain ([this] (int note, bool isOn)
                                {
                                    if (isOn)
                                        callListeners ([this, note] (Listener& l) { l.triggerNoteOn (this, note); });
                                    else
                                        callListeners ([this, note] (Listener& l) { l.triggerNoteOff (this, note); });
                                });
}

const juce::Identifier& ChordGenerator::getChordTypeId (int key) const
{
    // Checks the shifted number, the one that goes into the id, and not the key itself.
    ParameterIds::checkIndex (key + 1, ParameterIds::numChordNumbers);
    return ParameterIds::chordType (index, key + 1);
}

// The chord engine reads no arpeggio preset: the song without one.
void ChordGenerator::enterAudio() noexcept
{
    // Every audio entry that reads the song afresh comes through here first, so a stage works with
    // one song from its start to its end.
    engine.setSong (model.getEngineValues().getSong());
}

void ChordGenerator::chordKeyPending() noexcept
{
    // Only triggers the updater. Delivering the notes and changing the chord key are left to its
    // callback, which keeps listener calls out of the caller's thread.
    chordKeyUpdater.trigger();
}

// Only generator 0 begins the block, so it has to run before the others if they are to read the
// values derived for this block.
void ChordGenerator::runBlock (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi, int numSamples)
{
    // What the message thread asked for is derived before the block reads it.
    if (index == 0)
        model.getEngineValues().beginBlock();
    // Comes after beginBlock, so the song already includes what was derived there.
    enterAudio();
    engine.runBlock (position, midi, numSamples);
}

// Runs a single stage. Like the other stage methods below, it takes the current song but does not
// begin a block, so it derives nothing that was requested.
void ChordGenerator::processTriggerNotes (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi, int numSamples)
{
    enterAudio();
    engine.processTriggerNotes (position, midi, numSamples);
}

void ChordGenerator::processStepSequencer (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi, int numSamples)
{
    enterAudio();
    engine.processStepSequencer (position, midi, numSamples);
}

void ChordGenerator::processRepeat (int numSamples, juce::MidiBuffer& midi)
{
    enterAudio();
    engine.processRepeat (numSamples, midi);
}

void ChordGenerator::processVelocityPatterns (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi)
{
    enterAudio();
    engine.processVelocityPatterns (position, midi);
}

void ChordGenerator::processStrum (const juce::MidiMessage& event, int samplePosition, juce::MidiBuffer& out)
{
    enterAudio();
    // Wraps the output buffer for this one event; what the engine appends lands in `out`.
    MidiAppender appender (out);
    engine.processStrum (event, samplePosition, appender);
}

void ChordGenerator::processStrumStage (juce::MidiBuffer& midi, int numSamples)
{
    enterAudio();
    engine.processStrumStage (midi, numSamples);
}

void ChordGenerator::processStack (juce::MidiBuffer& midi)
{
    enterAudio();
    engine.processStack (midi);
}

void ChordGenerator::processAftertouch (juce::MidiBuffer& midi)
{
    enterAudio();
    engine.processAftertouch (midi);
}

void ChordGenerator::endAllNotes (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi, int numSamples)
{
    enterAudio();
    engine.endAllNotes (position, midi, numSamples);
}

// Does not fetch the song: the note is played with the one the last enterAudio left in the engine.
// getArpNotes works the same way.
void ChordGenerator::playArpNote (Arpeggiator& source, int alwaysZero, int tag, int heldPitchClass, int heldNote, int note,
                                  int velocity, int samplePosition, juce::Array<SoundingNote>& sounding, MidiAppender& out)
{
    engine.playArpNote (source, alwaysZero, tag, heldPitchClass, heldNote, note, velocity, samplePosition, sounding, out);
}

void ChordGenerator::getArpNotes (juce::Array<ArpNote>& result, Arpeggiator& source, int alwaysZero, int heldNote,
                                  bool directionFlag, int startOffset)
{
    engine.getArpNotes (result, source, alwaysZero, heldNote, directionFlag, startOffset);
}

void ChordGenerator::prepareChordForTrigger (int n)
{
    // The song is passed as an argument instead of being set through enterAudio, so the song the
    // audio stages work with stays untouched.
    engine.prepareChordForTrigger (model.getSong(), n);
}

int ChordGenerator::adjustChordNote (int note, int chordKey, int tone) const noexcept
{
    return engine.adjustChordNote (model.getSong(), note, chordKey, tone);
}

// With rebuildNotes the chord is built from the song and stored with its key. Without it only the
// current key moves, for callers such as handleAsyncUpdate where the request is already in the
// chord state.
void ChordGenerator::selectChord (int chordKey, bool rebuildNotes)
{
    if (rebuildNotes)
    {
        const auto song = model.getSong();
        const auto notes = buildDiatonicChord (song.key, song.scale, engine.degreeOf (song, chordKey), 4);
        juce::Array<int> chord;
        for (auto note : notes)
            chord.add (note);
        chordState->setChordWithKey (chord, 4, chordKey);
        // Makes the requested key equal to the current one set below; otherwise the next
        // handleAsyncUpdate would see a difference and switch back to the older request.
        chordState->setRequestedChordKey (chordKey);
    }

    chordState->setCurrentChordKey (chordKey);
    // Read back from the chord state, so listeners hear the key it really holds.
    const auto current = chordState->getCurrentChordKey();
    callListeners ([this, current] (Listener& l) { l.currentChordKeyChanged (this, current); });
}

void ChordGenerator::requestChordRebuild()
{
    // A mirrored change asked for its rebuild where it was applied.
    if (model.isMirroringAppliedChanges())
        return;

    auto& values = model.getEngineValues();
    // Recorded even when the chord is rebuilt right here, so the request also stands for the audio
    // side.
    values.requestChordRebuild();
    // With no audio running there is no block to carry out the request, so the chord is built at
    // once on this thread.
    if (! values.isAudioRunning())
        engine.rebuildChord (model.getSong(), rebuildScratch);
}

void ChordGenerator::handleAsyncUpdate()
{
    // Only the latest request is read, so several key changes between two updates become one. With
    // current 0 and requested 4, key 4 is selected; a second call finds both at 4 and does
    // nothing.
    const auto requested = chordState->getRequestedChordKey();
    if (chordState->getCurrentChordKey() != requested)
        selectChord (requested, false);
}

void ChordGenerator::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Reports the current key again without changing it, and ignores any other broadcaster.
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
    // One changed here asks for the same.
    const auto onMessageThread = juce::MessageManager::existsAndIsCurrentThread();

    if (id == ParameterIds::chordGroup (0).toString())
    {
        // Away from the message thread nothing is done here, as the model has applied the change
        // already.
        if (onMessageThread)
            applyChordGroup (juce::roundToInt (newValue));
    }
    else if (id.contains ("Accidental") || id.contains ("Active"))
    {
        if (onMessageThread)
            requestChordRebuild();
    }
    else if (id == ParameterIds::pattern (0).toString())
    {
        // Unlike the cases above, this runs on whichever thread changed the parameter, and it asks
        // for the selected pattern instead of using newValue.
        engine.getStepSequencer().setPattern (getSelectedPattern());
    }
}

// Returns true only if the mapping changed and listeners were told. The key k indexes the engine's
// array directly, so it must lie from 0 to numKeys - 1.
bool ChordGenerator::setKeyMapping (int k, int m)
{
    // What a mirrored change needs was set where it arrived.
    if (rounded (engine.getParameters().keyMapping[(size_t) k]) == m || model.isMirroringAppliedChanges())
        return false;

    // The key's accidentals and octaves for its new degree are derived as
    // every other derivation is, by the audio side.
    model.setParameterValue ((float) m, ParameterIds::keyMapping (k));
    // The order matters: the steps are requested after the new mapping is stored, then derived,
    // and only then is the chord rebuilt from them.
    model.getEngineValues().requestKeySteps (k);
    model.deriveEngineValues();
    requestChordRebuild();

    callListeners ([this, k, m] (Listener& l) { l.keyMappingChanged (this, k, m); });
    return true;
}

// The first generator's steps are the model's engine values: derived there.
void ChordGenerator::applyChordGroup (int a)
{
    // A mirrored change had its steps applied where it arrived.
    if (model.loadingProgram || model.isMirroringAppliedChanges())
        return;

    // Reached only by a change made here and not by a program being loaded, so chordGroup keeps
    // its old value in those other cases.
    chordGroup = a;
    model.getEngineValues().requestChordGroup (a);
    model.deriveEngineValues();
    requestChordRebuild();
}

// Anything that cannot be found counts as inactive: a tone below 0 or from numTones up, and a step
// without a parameter.
bool ChordGenerator::isChordStepInactive (DataModel& dataModel, int generator, int chordKey, int tone)
{
    if (! juce::isPositiveAndBelow (tone, numTones))
        return true;
    const auto c = dataModel.getDegreePitchClass (chordKey, false);
    const auto* value = dataModel.findRawValue (ParameterIds::chordStepActive (generator, c, ChordToneDegrees[(size_t) tone]));
    return value == nullptr || value->load() <= 0.0f;
}

// Returns positions in the chord, not notes, and more than one if the pitch class is doubled. With
// `adjusted` each note is compared after the engine has altered it for its tone.
juce::Array<int> ChordGenerator::findChordNotesWithPitchClass (int pitchClass, bool adjusted)
{
    juce::Array<int> tones;
    juce::Array<int> notes;
    int octave = 4, current = 0;
    chordState->getChordWithKey (notes, octave, current);
    const auto song = model.getSong();

    for (int i = 0; i < notes.size(); ++i)
    {
        const auto x = adjusted ? engine.adjustChordNote (song, notes[i] % 12, current, i) : notes[i];
        // The added 12 brings negative notes into 0 to 11: -1 % 12 is -1 in C++, and (-1 + 12) %
        // 12 gives 11.
        if (((x % 12) + 12) % 12 == ((pitchClass % 12) + 12) % 12)
            tones.add (i);
    }
    return tones;
}

int ChordGenerator::getTriadQuality (int root, int scale, int degree)
{
    // The leading :: picks the free function; without it the method would call itself.
    return ::getTriadQuality (root, scale, degree);
}

juce::StringArray ChordGenerator::getRomanNumeralsForKeys() const
{
    juce::StringArray numerals;
    const auto song = model.getSong();
    const auto key = song.key;
    const auto scale = song.scale;
    for (int c = 0; c < numKeys; ++c)
    {
        // Wraps around the seven degrees: white key index 5 with an offset of 4 gives 9 % 7 = 2.
        const auto e = (getWhiteKeyIndex (c) + song.whiteKeyOffset) % 7;
        numerals.add (getRomanNumeral (e, ::getTriadQuality (key, scale, e)));
    }
    return numerals;
}

juce::String ChordGenerator::getChordName (const SongView& song, int key, int scale, const ChordNotes& notes, int c) const
{
    const auto& entry = engine.getParameters().steps[(size_t) engine.chordNumberOf (song, c)];
    // Intervals are measured from the root as altered by its own accidental, so raising the root
    // narrows the distance to the other tones.
    const auto reference = applyAccidentalCode (notes[0], rounded (entry.accidental[0]));

    juce::Array<int> intervals;
    for (int t = 0; t < numTones; ++t)
    {
        // -1 marks a tone that does not sound. It keeps its place in the list, because the loop
        // below finds tones by position.
        if (! engine.isToneActive (song, c, t))
            intervals.add (-1);
        else
            intervals.add ((applyAccidentalCode (notes[(size_t) t], rounded (entry.accidental[(size_t) t])) - reference) % 12);
    }

    // The upper and added tones are named by their degree, not by where
    // their accidental puts them.
    constexpr std::array<std::pair<int, int>, 6> fixed { { { 1, 2 }, { 3, 5 }, { 5, 9 }, { 7, 14 }, { 8, 17 }, { 9, 21 } } };
    // Undoes the % 12 for these tones. Tone 7 lying 14 semitones up came out as 2, the same as
    // tone 1; set to 14 it can be told apart. Silent tones stay at -1.
    for (const auto& [tone, interval] : fixed)
        if (intervals[tone] != -1)
            intervals.set (tone, interval);

    return spellChordNote (key, scale, notes[0] % 12) + " " + getChordSymbol (intervals);
}

// Adds one entry per key in key order, so an entry's index is its key. White keys give a numeral,
// a tab and the chord name; black keys give the text of the preset they select.
void ChordGenerator::computeChordNames (juce::StringArray& out)
{
    out.clearQuick();
    const auto song = model.getSong();
    const auto key = song.key;
    const auto scale = song.scale;

    for (int c = 0; c < numKeys; ++c)
    {
        if (! isBlackKey (c))
        {
            const auto e = engine.degreeOf (song, c);
            const auto notes = buildDiatonicChord (key, scale, e, 4);
            out.add (getRomanNumeral (e, ::getTriadQuality (key, scale, e)) + "\t" + getChordName (song, key, scale, notes, c));
            continue;
        }

        // Numbers the black keys from 0: keys 1, 3, 6 and 8 become 0 to 3, and any other, such as
        // 10, becomes 4.
        const auto black = c == 1 ? 0 : c == 3 ? 1 : c == 6 ? 2 : c == 8 ? 3 : 4;
        const juce::Identifier* id = nullptr;
        int length = 3;
        if (model.blackKeysSelectChordGroups)
        {
            // Chord groups 1 to 5 belong to the black keys. Group 0 is the one parameterChanged
            // applies, so the number starts one higher.
            id = &ParameterIds::chordGroup (black + 1);
            length = 5;
        }
        else
        {
            // Keys 3 and 8 show key presets 1 and 2, while keys 1, 6 and 10 show scale presets 1,
            // 2 and 3. Key 8 is black key 3, for example, and entry 3 holds 2.
            static const std::array<int, 5> presets { 1, 1, 2, 2, 3 };
            const auto preset = presets[(size_t) black];
            id = (c == 3 || c == 8) ? &ParameterIds::key (preset) : &ParameterIds::scale (preset);
        }

        auto* parameter = model.state.getParameter (id->toString());
        // The text is cut to fit the label. A missing parameter still adds an empty entry, or the
        // names after it would move to the wrong keys.
        out.add (parameter != nullptr ? parameter->getCurrentValueAsText().substring (0, length) : juce::String());
    }
}
