/*
 * Plays a one-bar step pattern over incoming MIDI: held keys are struck at active steps, or, where
 * the marks switch to arpeggio, the arpeggio's own notes pass only on active steps. process works
 * out the block's timing, lists the steps around it, then walks events and steps together and
 * swaps the result into the caller's buffer. Held keys, sounding notes and the last step carry
 * over, with times relative to the block's start, so blocks must come in order and marks before
 * process. While stopped or disabled, events pass and are only followed, so keys already down are
 * known at the start.
 */
#include "engine/StepSequencer.h"

#include "engine/StageBuffer.h"

#include <cmath>

namespace
{
constexpr double barLength = 4.0;

// Blocks whose start differs from where the previous one ended by more than
// this are a transport jump.
constexpr double jumpTolerance = 1.0 / 64.0;

// Folds a beat position into the bar: -1.0 becomes 3.0, and a non-finite position becomes 0. A
// tiny negative remainder plus 4.0 can round to 4.0 itself, so callers must accept barLength as a
// result.
double wrapToBar (double position) noexcept
{
    if (! std::isfinite (position))
        return 0.0;

    auto bar = std::fmod (position, barLength);
    if (bar < 0.0)
        bar += barLength;
    return juce::jlimit (0.0, barLength, bar);
}

double wrappedDifference (double a, double b) noexcept
{
    auto d = std::fmod (a - b, barLength);
    if (d > barLength / 2)
        d -= barLength;
    else if (d <= -barLength / 2)
        d += barLength;
    return d;
}

juce::uint16 channelBit (int channel) noexcept
{
    // Clamped because followHeld asks for the bit before it checks the message type, and a system
    // message reports channel 0, which would shift by -1.
    return (juce::uint16) (1u << (juce::jlimit (1, 16, channel) - 1));
}

// MidiMessage::noteOff's bytes; the step notes may lie ahead of what the
// appender has written, so they wait.
void addNoteOff (MidiAppender& out, int channel, int note, int samplePosition)
{
    const juce::uint8 bytes[] { (juce::uint8) (0x80 | (juce::jlimit (1, 16, channel) - 1)), (juce::uint8) (note & 127), 0 };
    out.addLater (bytes, 3, samplePosition);
}
} // namespace

StepSequencer::StepSequencer (PlaybackTiming* timingToUse) : timing (timingToUse)
{
    outputBuffer.ensureSize (StageBuffer::reservedBytes);
}

StepSequencer::~StepSequencer() = default;

//==============================================================================
void StepSequencer::setPatternSteps (int patternIndex, juce::uint16 steps) noexcept
{
    // A bad pattern index is ignored here, while setPattern clamps it.
    if (juce::isPositiveAndBelow (patternIndex, numPatterns))
        patternSteps[(size_t) patternIndex].store (steps);
}

void StepSequencer::setStepOn (int patternIndex, int step, bool shouldBeOn) noexcept
{
    if (! juce::isPositiveAndBelow (patternIndex, numPatterns))
        return;

    // An out-of-range step changes the nearest end step. The change is one atomic operation on the
    // mask, so two threads switching different steps do not lose each other's edit.
    const auto bit = (juce::uint16) (1u << juce::jlimit (0, numSteps - 1, step));
    auto& mask = patternSteps[(size_t) patternIndex];
    if (shouldBeOn)
        mask.fetch_or (bit);
    else
        mask.fetch_and ((juce::uint16) ~bit);
}

// Any thread, the audio thread included (a host may set the pattern parameter
// inside process): only the choice changes, the steps were read before.
void StepSequencer::setPattern (int patternIndex)
{
    currentPattern.store (juce::jlimit (0, numPatterns - 1, patternIndex));
}

int StepSequencer::patternIndexOf (const std::atomic<float>* pattern) noexcept
{
    // The parameter is a float, so 2.6 selects pattern 3 before the limit is applied; a null
    // pointer selects pattern 0.
    const auto value = pattern != nullptr ? juce::roundToInt (pattern->load (std::memory_order_relaxed)) : 0;
    return juce::jlimit (0, numPatterns - 1, value);
}

StepSequencer::PatternChoice StepSequencer::choosePattern (const std::atomic<float>* pattern, const PatternParameters& sustain,
                                                           const PatternParameters& gate, const PatternParameters& swing) noexcept
{
    return patternChoiceAt (patternIndexOf (pattern), sustain, gate, swing);
}

StepSequencer::PatternChoice StepSequencer::patternChoiceAt (int index, const PatternParameters& sustain,
                                                             const PatternParameters& gate, const PatternParameters& swing) noexcept
{
    // A null parameter reads as 0: no sustain, no swing, and a gate of 0, which computeBlockValues
    // raises to 0.05.
    const auto read = [] (const std::atomic<float>* value)
    { return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f; };

    PatternChoice choice;
    // Limited before it is used as the subscript of all three parameter arrays.
    choice.index = juce::jlimit (0, numPatterns - 1, index);
    const auto p = (size_t) choice.index;
    choice.sustain = read (sustain[p]) != 0.0f;
    choice.gatePercent = juce::roundToInt (read (gate[p]));
    choice.swingPercent = juce::roundToInt (read (swing[p]));
    return choice;
}

juce::uint16 StepSequencer::currentSteps() const noexcept
{
    return patternSteps[(size_t) currentPattern.load()].load();
}

double StepSequencer::getCurrentPosition() const noexcept
{
    // process stores the host's position as it comes; folding it and catching non-finite values is
    // left to the reader.
    return wrapToBar (currentPosition.load());
}

bool StepSequencer::isStepOn (int step) const noexcept
{
    // The range test comes first, as it also keeps the shift count valid.
    return juce::isPositiveAndBelow (step, numSteps) && (currentSteps() & (1u << step)) != 0;
}

//==============================================================================
void StepSequencer::setArpMark (int samplePosition, bool arpeggioOn) noexcept
{
    // Marks come in time order: one after the last needs no search.
    if (numMarks == 0 || marks[(size_t) (numMarks - 1)].position < samplePosition)
    {
        // When full, the newest mark replaces the last one, so the state in force at the block's
        // end is still right.
        if (numMarks == maxMarks)
            marks[(size_t) (numMarks - 1)] = { samplePosition, arpeggioOn };
        else
            marks[(size_t) numMarks++] = { samplePosition, arpeggioOn };
        return;
    }

    auto index = 0;
    while (index < numMarks && marks[(size_t) index].position < samplePosition)
        ++index;

    if (index < numMarks && marks[(size_t) index].position == samplePosition)
    {
        // One mark per position: a later call for the same sample wins.
        marks[(size_t) index].on = arpeggioOn;
        return;
    }

    // Full: a mark before the last one no longer counts (one after it was
    // taken above, as the latest).
    if (numMarks == maxMarks)
        return;

    // Moved from the back so that no mark is overwritten before it is copied. With marks at 10 and
    // 30, a new one at 20 gets index 1 and 30 moves to index 2.
    for (int i = numMarks; i > index; --i)
        marks[(size_t) i] = marks[(size_t) (i - 1)];

    marks[(size_t) index] = { samplePosition, arpeggioOn };
    ++numMarks;
}

bool StepSequencer::markAt (int samplePosition) const noexcept
{
    // Searched from the back for the latest mark at or before the position; ahead of the first
    // mark the arpeggio counts as off.
    for (int i = numMarks; --i >= 0;)
        if (marks[(size_t) i].position <= samplePosition)
            return marks[(size_t) i].on;

    return false;
}

//==============================================================================
StepSequencer::BlockValues StepSequencer::computeBlockValues (const juce::AudioPlayHead::CurrentPositionInfo& position,
                                                              int numSamples, int gatePercent, int swingPercent) const
{
    // Returned instead of stored in block, so findStepStart can use other values without
    // disturbing process. At 48000 Hz and 120 BPM a beat is 24000 samples. The lower gate limit
    // keeps every step longer than zero. timing must not be null.
    BlockValues values;
    values.bar = wrapToBar (position.ppqPosition);
    values.samplesPerBeat = timing->getSafeSampleRate() * 60.0 / timing->getSafeBpm();
    values.gate = juce::jlimit (0.05, 1.0, gatePercent / 100.0);
    values.swing = juce::jlimit (0.0, 1.0, swingPercent / 100.0);
    values.numSamples = numSamples;
    values.blockBeats = numSamples / values.samplesPerBeat;
    return values;
}

int StepSequencer::toSample (double beats) const noexcept
{
    // Relative to the block's first sample and valid only after process has set block, whose tempo
    // it uses.
    return (int) std::nearbyint (beats * block.samplesPerBeat);
}

int StepSequencer::buildCandidates (const BlockValues& values, double fromBeat, int firstIndex,
                                    const int* stepsOn, Candidate* destination) const
{
    // Grid lines counted by index from the one at or before fromBeat, so the
    // step numbers never suffer from rounding.
    const auto barAtStart = wrapToBar (values.bar + fromBeat);
    // With a step length of 0.25, barAtStart 1.1 and fromBeat 0, the first line is 4 and lies at
    // beat -0.1. The upper limit is numSteps, not one less, because wrapToBar may return the full
    // bar.
    const auto firstLine = juce::jlimit (0, numSteps, (int) std::floor (barAtStart / stepLength));
    const auto firstLineBeat = fromBeat - (barAtStart - firstLine * stepLength);
    const auto spb = values.samplesPerBeat;

    auto count = 0;

    // A firstIndex of -1 also lists the line before, whose swung start can still reach into the
    // range. Then up to maxCandidates + 1 entries are written, and destination must have room for
    // them.
    for (int i = firstIndex; i < maxCandidates; ++i)
    {
        const auto gridBeat = firstLineBeat + i * stepLength;
        // The double modulo turns index -1 into the last step and wraps past the bar's end.
        const auto step = ((firstLine + i) % numSteps + numSteps) % numSteps;
        const auto odd = (step % 2) != 0;
        // The mark is looked up at the straight grid time, since the swung time depends on the
        // answer: steps under an arpeggio are not delayed.
        const auto undelayedSample = (int) std::nearbyint (gridBeat * spb);

        auto& c = destination[count++];
        c.step = step;
        c.start = gridBeat + ((odd && ! markAt (undelayedSample)) ? values.swing * 0.125 : 0.0);
        // Swing moves the border inside a pair of steps, not the pair's length. At full swing the
        // even step lasts 0.375 beats and the odd one 0.125, before the gate shortens them.
        c.end = c.start + (odd ? 0.25 - 0.125 * values.swing : 0.25 + 0.125 * values.swing) * values.gate;
        c.offset = (int) std::nearbyint (c.start * spb);
        c.on = stepsOn[step] != 0;
        c.inBlock = false;

        // The first step at or after the block's end is still listed: walkArpEvent reads its
        // start, and findStepStart takes it as the sign that the block is used up.
        if (c.offset >= values.numSamples)
            break;
    }

    return count;
}

//==============================================================================
void StepSequencer::followHeld (const StageBuffer::Event& message) noexcept
{
    const auto note = message.getNoteNumber();
    const auto bit = channelBit (message.getChannel());

    if (message.isNoteOn())
    {
        // One bit per channel, so a key held on two channels stays held until both let go. The
        // velocity is shared between channels, and the latest note-on sets it.
        heldInput[(size_t) note] |= bit;
        heldVelocity[(size_t) note] = (juce::uint8) message.getVelocity();
    }
    else if (message.isNoteOff())
    {
        heldInput[(size_t) note] &= (juce::uint16) ~bit;
    }
}

void StepSequencer::followPassedOn (const StageBuffer::Event& message) noexcept
{
    if (! message.isNoteOnOrOff())
        return;

    // Counts strikes, so a note struck twice needs two note-offs. The count stops at 255, and a
    // note-off without a strike leaves it at 0.
    auto& count = passedOn[(size_t) message.getNoteNumber()][(size_t) (juce::jlimit (1, 16, message.getChannel()) - 1)];
    if (message.isNoteOn())
        count = (juce::uint8) juce::jmin (255, count + 1);
    else if (count > 0)
        --count;
}

// As followHeld and followPassedOn of every short event, from the bytes: a
// whole block passes here while the sequencer is off.
void StepSequencer::followBytes (const juce::MidiBuffer& midi) noexcept
{
    for (const auto metadata : MidiRecords (midi))
        followRecord (metadata.data, metadata.numBytes);
}

void StepSequencer::followOther (const juce::uint8* d, int numBytes) noexcept
{
    if (numBytes > StageBuffer::inlineBytes)
        return;
    // Position 0 will do, as neither follow method reads the time.
    const StageBuffer::Event event { d, numBytes, 0 };
    followHeld (event);
    followPassedOn (event);
}

void StepSequencer::setSounding (int note, juce::uint16 channels) noexcept
{
    // The channel mask and the note's bit in soundingNotes must change together, because
    // endAllSounding visits only notes whose bit is set. Note 70, for example, is bit 6 of word 1.
    sounding[(size_t) note] = channels;
    auto& word = soundingNotes[(size_t) (note >> 6)];
    const auto bit = juce::uint64 { 1 } << (note & 63);
    word = channels != 0 ? (word | bit) : (word & ~bit);
}

// Ascending notes, channels 1..16: the order the note-offs always had.
void StepSequencer::endAllSounding (int samplePosition, MidiAppender& out)
{
    for (size_t w = 0; w < soundingNotes.size(); ++w)
    {
        // Each round clears the lowest set bit. The loop condition also keeps zero away from
        // __builtin_ctzll, whose result would be undefined.
        for (auto bits = soundingNotes[w]; bits != 0; bits &= bits - 1)
        {
            const auto note = (int) (w * 64) + __builtin_ctzll (bits);
            for (int c = 1; c <= 16; ++c)
                if ((sounding[(size_t) note] & channelBit (c)) != 0)
                    addNoteOff (out, c, note, samplePosition);
            sounding[(size_t) note] = 0;
        }
        soundingNotes[w] = 0;
    }
}

// Empties passedOn but leaves heldInput alone, so keys already down can still be struck at the
// next active step.
void StepSequencer::endHeldInput (int samplePosition, MidiAppender& out)
{
    // What sounded unsequenced until now ends, every strike of it: from here
    // on a note-off passes only for what the sequencer struck itself.
    for (int note = 0; note < 128; ++note)
        for (int c = 1; c <= 16; ++c)
            for (auto& count = passedOn[(size_t) note][(size_t) (c - 1)]; count > 0; --count)
                addNoteOff (out, c, note, samplePosition);
}

void StepSequencer::resolvePendingEnd (MidiAppender& out)
{
    if (lastRecord.valid && lastRecord.endPending)
    {
        // One sample before the step's end, so at full gate the note-off comes ahead of the next
        // step's note-on. The limit pulls an end beyond the block back to its last sample.
        endAllSounding (juce::jlimit (0, block.numSamples - 1, toSample (lastRecord.end) - 1), out);
        lastRecord.endPending = false;
    }
}

void StepSequencer::handleRecord (const Candidate& record, bool sustain, MidiAppender& out)
{
    // Must come before this step's notes are added to sounding, or the old step's end would end
    // them as well.
    resolvePendingEnd (out);

    auto pending = false;

    if (record.on)
    {
        const auto at = juce::jlimit (0, block.numSamples - 1, record.offset);

        // Held keys are struck on the sequencer's own channel, whichever channels they arrived on.
        for (int note = 0; note < 128; ++note)
        {
            if (heldInput[(size_t) note] == 0)
                continue;

            // A note sustained into this step is struck again, ended first.
            if ((sounding[(size_t) note] & channelBit (channel)) != 0)
                addNoteOff (out, channel, note, at);

            // The velocity is at least 1, because a note-on with velocity 0 would act as a
            // note-off.
            const juce::uint8 noteOn[] { (juce::uint8) (0x90 | (channel - 1)), (juce::uint8) note,
                                         (juce::uint8) juce::jlimit (1, 127, (int) heldVelocity[(size_t) note]) };
            out.addLater (noteOn, 3, at);
            setSounding (note, (juce::uint16) (sounding[(size_t) note] | channelBit (channel)));
        }

        // With sustain, notes ring on into a following rest, but not from the last step over the
        // bar line. No end is then scheduled: the next strike or the key going up ends them.
        const auto sustained = sustain && activeSteps[(size_t) ((record.step + 1) % numSteps)] == 0
                               && record.step != numSteps - 1;

        if (! sustained)
        {
            // An end inside the block is written now; a later one stays pending for the next step
            // or the next block to resolve.
            const auto noteOffSample = toSample (record.end) - 1;

            if (noteOffSample < block.numSamples)
                endAllSounding (juce::jmax (0, noteOffSample), out);
            else
                pending = true;
        }
    }

    // Rests are recorded too, so process can tell which steps are already handled.
    lastRecord = { true, record.step, record.start, record.end, pending };
}

// Strikes nothing: under an arpeggio the notes come from walkArpEvent, and this only closes the
// old step and moves lastRecord on.
void StepSequencer::finishArpRecord (const Candidate& record, bool sustain, MidiAppender& out)
{
    resolvePendingEnd (out);

    // A rest after a sustained step 15 ends the notes at the bar line.
    if (! record.on && record.offset >= 0 && sustain && lastRecord.valid && lastRecord.step == numSteps - 1)
        endAllSounding (juce::jmax (0, record.offset - 1), out);

    lastRecord = { true, record.step, record.start, record.end, false };
}

void StepSequencer::walkArpEvent (const StageBuffer::Event& message, bool sustain, float arpStepLength,
                                  float arpGate, MidiAppender& out)
{
    const auto t = message.samplePosition;
    // Finds the last step that has begun by t, letting an event be up to sampleMargin samples
    // early. If none has begun, the first candidate serves.
    auto j = 0;
    for (int i = 0; i < numCandidates; ++i)
        if (candidates[(size_t) i].offset - sampleMargin <= t)
            j = i;

    const auto& step = candidates[(size_t) j];
    const auto stepSamples = toSample (stepLength);
    // An event beyond the step's plain length, with the next step not yet begun, lies in a gap
    // such as swing makes; the step then lasts until the next one's start.
    const auto endBeat = (t >= step.offset + stepSamples - sampleMargin && j + 1 < numCandidates)
                             ? candidates[(size_t) (j + 1)].start
                             : step.start + stepLength;
    const auto endSample = endBeat * block.samplesPerBeat;

    if (message.isNoteOn())
    {
        // A note-on in a rest is dropped. Its note-off is dropped as well, since the note never
        // enters sounding.
        if (! step.on)
            return;

        // Whatever still sounds ends before the new note, including notes whose own note-off was
        // held back by sustain.
        endAllSounding (t, out);
        out.add (message.data, message.numBytes, t);
        const auto note = message.getNoteNumber();
        setSounding (note, (juce::uint16) (sounding[(size_t) note] | channelBit (message.getChannel())));
    }
    else if (message.isNoteOff())
    {
        const auto note = message.getNoteNumber();
        const auto bit = channelBit (message.getChannel());

        if ((sounding[(size_t) note] & bit) == 0)
            return;

        const auto nextOn = activeSteps[(size_t) ((step.step + 1) % numSteps)] != 0;
        // Non-finite values are replaced, by full gate here and zero length below, so the time
        // comparison keeps its meaning.
        const auto gate = juce::jlimit (0.0f, 1.0f, std::isfinite (arpGate) ? arpGate : 1.0f);
        const auto length = std::isfinite (arpStepLength) ? juce::jmax (0.0f, arpStepLength) : 0.0f;
        // Estimates where the next arpeggio note falls: with gate 0.75, length 0.5 and 24000
        // samples per beat, 3000 samples after this note-off.
        const auto nextArpNote = t + (1.0 - gate) * length * block.samplesPerBeat;

        // With sustain the note-off passes only if another note is due soon, in an active next
        // step or still within this one. Otherwise it is withheld and the note stays in sounding
        // until something else ends it.
        if (! sustain || (step.on && (nextOn || nextArpNote < endSample - sampleMargin)))
        {
            out.add (message.data, message.numBytes, t);
            setSounding (note, (juce::uint16) (sounding[(size_t) note] & ~bit));
        }
    }
    else
    {
        out.add (message.data, message.numBytes, t);
    }
}

//==============================================================================
void StepSequencer::process (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi,
                             bool sustain, int gatePercent, int swingPercent, float arpStepLength, float arpGate,
                             int numSamples, int windowSamples)
{
    // Several limits below run up to numSamples - 1, which needs at least one sample.
    if (numSamples <= 0)
        return;

    outputBuffer.clear();

    if (! position.isPlaying || ! enabled)
    {
        // Only the play marker needs the block's place; the steps' values
        // are worked out once the sequencer runs.
        currentPosition.store (position.ppqPosition);

        if (running)
        {
            MidiAppender out (outputBuffer);
            // At sample 0, ahead of the block's own events, which rewrite appends behind these
            // note-offs.
            endAllSounding (0, out);
            lastRecord = {};
            running = false;
        }

        // Stopped or off, the block passes as it is and is only followed;
        // it is rewritten only behind the note-offs written just now.
        if (outputBuffer.isEmpty())
        {
            followBytes (midi);
            return;
        }

        StageBuffer::rewrite (midi, outputBuffer, StageBuffer::LongEvents::pass,
                              [this] (const StageBuffer::Event& event, MidiAppender& out)
                              {
                                  followHeld (event);
                                  followPassedOn (event);
                                  out.add (event.data, event.numBytes, event.samplePosition);
                              });
        return;
    }

    // Set before any step is handled, as toSample and the note-off limits read it.
    block = computeBlockValues (position, numSamples, gatePercent, swingPercent);
    currentPosition.store (position.ppqPosition);

    // Every write of the block goes through one appender, the steps' notes
    // as addLater: they may lie ahead of the events still to come.
    MidiAppender out (outputBuffer);

    if (! running)
    {
        // Runs once per start, while passedOn still holds what went through during the stop.
        endHeldInput (0, out);
        running = true;
        lastRecord = {};
    }

    // The mask is read once, so an edit from another thread cannot change the pattern halfway
    // through the block.
    const auto stepsOn = currentSteps();
    for (int i = 0; i < numSteps; ++i)
        activeSteps[(size_t) i] = (stepsOn >> i) & 1;

    if (lastRecord.valid)
    {
        const auto drift = wrappedDifference (block.bar, expectedBar);

        if (std::abs (drift) <= jumpTolerance)
        {
            // The step's times are relative to the block's start. If expectedBar was 3.99 and the
            // block begins at 0.0, the drift is 0.01 and the old step lies that much further back.
            lastRecord.start -= drift;
            lastRecord.end -= drift;
        }
        else
        {
            // A transport jump: whatever waited for the old step's end ends now.
            if (lastRecord.endPending)
                endAllSounding (0, out);

            // Forgetting the step also lifts the guard against striking twice, so the step at the
            // new place can play even if it is the same one.
            lastRecord = {};
        }
    }

    if (lastRecord.valid && lastRecord.endPending)
    {
        const auto noteOffSample = toSample (lastRecord.end) - 1;

        if (noteOffSample < numSamples)
        {
            // An end due at sample 0 gives -1 here, hence the lower limit. An end beyond this
            // block stays pending.
            endAllSounding (juce::jmax (0, noteOffSample), out);
            lastRecord.endPending = false;
        }
    }

    const auto window = juce::jmax (0, windowSamples);
    // Starts window samples before the block, so a step that began just before it can still be
    // caught up.
    numCandidates = buildCandidates (block, -window / block.samplesPerBeat, -1, activeSteps.data(), candidates.data());

    // A step already handled in the previous block (the window overlaps it)
    // is not struck twice.
    const auto handledUpTo = lastRecord.valid ? toSample (lastRecord.start) : std::numeric_limits<int>::min();

    for (int i = 0; i < numCandidates; ++i)
    {
        auto& c = candidates[(size_t) i];
        // With a window of 100, a step at -80 still counts unless the last record is at -80 or
        // later; handleRecord then strikes it at sample 0.
        c.inBlock = c.offset >= -window && c.offset < numSamples && c.offset > handledUpTo;
    }

    auto nextRecord = [this] (int from)
    {
        while (from < numCandidates && ! candidates[(size_t) from].inBlock)
            ++from;
        return from;
    };

    // k only moves forward and is shared by the event handler and the loop after it, so no step is
    // handled twice.
    auto k = nextRecord (0);
    auto nextMark = 0;
    // Starts as false in each block, so the arpeggio state comes from this block's marks alone.
    auto arpeggio = false;
    auto lastEventArpeggio = false;
    auto anyEvent = false;

    // Leaving arpeggio mode ends what the arpeggio left sounding.
    auto passMarksUpTo = [&] (int samplePosition)
    {
        // Includes a mark at the very same sample, so it already applies to the event at that
        // time.
        while (nextMark < numMarks && marks[(size_t) nextMark].position <= samplePosition)
        {
            const auto& mark = marks[(size_t) nextMark++];

            if (arpeggio && ! mark.on)
                endAllSounding (juce::jlimit (0, numSamples - 1, mark.position), out);

            arpeggio = mark.on;
        }
    };

    auto handle = [&] (const StageBuffer::Event& message, MidiAppender&)
    {
        const auto t = message.samplePosition;
        passMarksUpTo (t);

        if (! arpeggio)
        {
            const auto eventBeat = t / block.samplesPerBeat;

            // A step waits until an event comes more than lateWindow after its start. A key
            // pressed slightly late is then already in heldInput and still sounds on that step.
            while (k < numCandidates && candidates[(size_t) k].start < eventBeat - lateWindow)
            {
                handleRecord (candidates[(size_t) k], sustain, out);
                k = nextRecord (k + 1);
            }

            if (message.isNoteOn())
            {
                // The note-on itself is not passed on; handleRecord makes the sound at the next
                // active step.
                followHeld (message);
            }
            else if (message.isNoteOff())
            {
                followHeld (message);
                const auto note = message.getNoteNumber();

                // A struck note ends at the latest when its key goes up, so
                // sustain over rests never outlasts the key.
                if (heldInput[(size_t) note] == 0 && sounding[(size_t) note] != 0)
                {
                    for (int c = 1; c <= 16; ++c)
                        if ((sounding[(size_t) note] & channelBit (c)) != 0)
                            addNoteOff (out, c, note, t);

                    setSounding (note, 0);
                }
            }
            else
            {
                out.add (message.data, message.numBytes, t);
            }
        }
        else
        {
            // Held keys are forgotten under an arpeggio; otherwise handleRecord would strike them
            // once the mode goes off.
            heldInput.fill (0);

            // Uses the same margin as walkArpEvent, so the old step is closed before an event that
            // belongs to the new one is judged.
            while (k < numCandidates && candidates[(size_t) k].offset - sampleMargin <= t)
            {
                finishArpRecord (candidates[(size_t) k], sustain, out);
                k = nextRecord (k + 1);
            }

            walkArpEvent (message, sustain, arpStepLength, arpGate, out);
        }

        lastEventArpeggio = arpeggio;
        anyEvent = true;
    };
    // The handler ignores its appender argument because it is the same out it has captured. Long
    // events pass without reaching it.
    StageBuffer::handleAll (midi, StageBuffer::LongEvents::pass, handle, out);

    while (k < numCandidates)
    {
        const auto& record = candidates[(size_t) k];
        passMarksUpTo (record.offset);

        // The last event's mode decides for the steps left over, even if a mark has changed it
        // since; the marks decide only in a block without short events.
        if (anyEvent ? lastEventArpeggio : arpeggio)
            finishArpRecord (record, sustain, out);
        else
            handleRecord (record, sustain, out);

        k = nextRecord (k + 1);
    }

    // Marks after the last step can still switch the arpeggio off, and its notes must not ring
    // into the next block.
    passMarksUpTo (std::numeric_limits<int>::max());

    if (lastRecord.valid)
    {
        // Moves the step's times to the next block's origin: with 512 samples at 24000 per beat,
        // both go down by about 0.021 beats.
        lastRecord.start -= block.blockBeats;
        lastRecord.end -= block.blockBeats;
    }

    expectedBar = wrapToBar (block.bar + block.blockBeats);

    // Notes given to addLater wait in the appender, so it must be flushed before the buffers
    // change places.
    out.flush();
    midi.swapWith (outputBuffer);
    outputBuffer.clear();
}

int StepSequencer::findStepStart (int samplePosition, const juce::AudioPlayHead::CurrentPositionInfo& position,
                                  int numSamples, int windowSamples, bool, int gatePercent, int swingPercent)
{
    // Answers from its own values and its own step list and leaves process's state alone. The
    // marks set so far still decide which odd steps are swung.
    const auto values = computeBlockValues (position, numSamples, gatePercent, swingPercent);
    const auto spb = values.samplesPerBeat;
    // Looks back by the window but starts no later than the block: position 100 with a window of
    // 300 starts at -200 samples, position 500 at 0.
    const auto fromBeat = juce::jmin (0.0, (samplePosition - windowSamples) / spb);

    std::array<int, numSteps> stepsNow {};
    const auto stepsOn = currentSteps();
    for (int i = 0; i < numSteps; ++i)
        stepsNow[(size_t) i] = (stepsOn >> i) & 1;

    std::array<Candidate, maxCandidates + 1> walk {};
    const auto count = buildCandidates (values, fromBeat, 0, stepsNow.data(), walk.data());
    const auto firstSample = (int) std::nearbyint (fromBeat * spb);
    const auto late = (int) std::nearbyint (lateWindow * spb);

    for (int i = 0; i < count; ++i)
    {
        const auto& c = walk[(size_t) i];

        // The first grid line may lie before the range asked for.
        if (c.offset < firstSample)
            continue;

        // No active step fits before the block's end; numSamples tells this apart from -1,
        // returned when the list runs out first.
        if (c.offset >= numSamples)
            return numSamples;

        // The first active step not earlier than the late window: a step
        // further on in the same block is the next step, not one to skip.
        const auto o = juce::jlimit (0, numSamples - 1, c.offset);
        // With samplePosition 50 and a late window of 30 samples, an active step at 20 is
        // accepted, and one at 10 is passed over for the next.
        if (c.on && o >= samplePosition - late)
            return o;
    }

    return -1;
}
