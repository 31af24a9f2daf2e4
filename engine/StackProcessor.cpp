/*
 * Expands notes in a MIDI block into stacks of shifted copies. process takes a snapshot of the
 * chord, returns early when nothing would change, and otherwise appends the events to work, which
 * is swapped with the caller's buffer. A note-on stores its mode and chord under its note number,
 * whatever its channel, and the note-off is expanded from that stored pair instead of the current
 * arguments. emitStack turns a mode into shifts, and emitShifted writes one message per shift and
 * reports generated note-ons to the AftertouchForwarder.
 */
#include "engine/StackProcessor.h"

#include "engine/MidiRecords.h"
#include "engine/StageBuffer.h"

#include <cstring>

namespace
{
// The chord's pitch class at entry index, lifted above the root's; a missing
// entry counts as pitch class 0.
int chordTone (const int* notes, int size, int index, int root) noexcept
{
    // The second modulo is for negative notes: -1 % 12 is -1, and adding 12 gives 11.
    const auto pitchClass = index < size ? ((notes[(size_t) index] % 12) + 12) % 12 : 0;
    // With root 9, a tone of pitch class 1 becomes 13, four semitones above the root.
    return pitchClass < root ? pitchClass + 12 : pitchClass;
}
} // namespace

StackProcessor::StackProcessor()
{
    work.ensureSize (StageBuffer::reservedBytes);
}

void StackProcessor::process (juce::MidiBuffer& midi, int stackMode, AftertouchForwarder& aftertouch,
                              const juce::Array<int>& chordNotes)
{
    Chord current;
    current.size = juce::jmin (keptChordTones, chordNotes.size());

    for (int i = 0; i < current.size; ++i)
        current.notes[(size_t) i] = chordNotes.getUnchecked (i);

    // With stacking off and no note left that was stacked, every well-formed
    // event passes as it is.
    if (passesUnchanged (midi, stackMode))
        return;

    // Every event's output is at its own time, so the block is rebuilt in
    // order by plain appends.
    work.clear();
    Writer out { work };
    for (const auto metadata : MidiRecords (midi))
    {
        if (metadata.numBytes > StageBuffer::inlineBytes)
        {
            out.add (metadata.data, metadata.numBytes, metadata.samplePosition);
            continue;
        }

        const auto* d = metadata.data;
        const auto size = metadata.numBytes;
        const auto t = metadata.samplePosition;

        // d[1] indexes the 128-entry tables below, so larger values must stop here.
        if (size >= 2 && d[1] >= 0x80)
            continue; // not a well-formed message

        const auto type = d[0] & 0xf0;
        const auto velocity = size > 2 ? d[2] : 0;
        const Event event { d, size, t, type == 0x90 && velocity != 0 };

        if (event.isNoteOn)
        {
            const auto note = d[1];
            emitStack (event, stackMode, current, aftertouch, out);
            setMode (note, stackMode);
            chordByNote[(size_t) note] = current;
        }
        else if (type == 0x80 || (type == 0x90 && size == 3))
        {
            // A three-byte note-on with velocity 0 is a note-off too and takes the stored stack.
            const auto note = size > 1 ? d[1] : 0;
            emitStack (event, modeByNote[(size_t) note], chordByNote[(size_t) note], aftertouch, out);
            // Cleared only after emitStack has read it; a second note-off for this note then
            // passes without copies.
            setMode (note, 0);
            chordByNote[(size_t) note] = {};
        }
        else
        {
            out.add (d, size, t);
        }
    }
    out.flush();
    midi.swapWith (work);
    work.clear();
}

void StackProcessor::setMode (int note, int mode) noexcept
{
    auto& kept = modeByNote[(size_t) note];
    // Counts changes of state, not calls: 0 to 4 adds one, 4 to 7 adds nothing, 7 to 0 takes one
    // away.
    numStacked += (mode != 0 ? 1 : 0) - (kept != 0 ? 1 : 0);
    kept = mode;
}

bool StackProcessor::isPlainChannelStream (const juce::MidiBuffer& midi) noexcept
{
    for (const auto metadata : MidiRecords (midi))
        if (! isPlainChannelEvent (metadata.data, metadata.numBytes))
            return false;
    return true;
}

void StackProcessor::emitStack (const Event& event, int mode, const Chord& chord, AftertouchForwarder& aftertouch,
                                Writer& out)
{
    emitShifted (event, 0, aftertouch, out);

    // Mode 1 adds 12 semitones, mode 2 adds 24, mode 3 adds both.
    if (mode >= 1 && mode <= 3)
    {
        if (mode != 2)
            emitShifted (event, 12, aftertouch, out);
        if (mode != 1)
            emitShifted (event, 24, aftertouch, out);
        return;
    }

    if (mode < 4 || mode > 10)
        return;

    const auto root = chord.size > 0 ? ((chord.notes[0] % 12) + 12) % 12 : 0;
    const auto third = chordTone (chord.notes.data(), chord.size, 2, root);
    const auto fifth = chordTone (chord.notes.data(), chord.size, 4, root);
    const auto seventh = chordTone (chord.notes.data(), chord.size, 6, root);

    // Lifted like the chord tones, so that their difference is a true shift. Root 9 and note 60
    // give played 12; mode 5 then shifts by 9 - 12 + 12 = 9, to note 69, pitch class 9 again.
    auto played = event.note() % 12;
    if (played < root)
        played += 12;

    const auto shiftTo = [&] (int tone, int octave) { emitShifted (event, tone - played + octave, aftertouch, out); };

    switch (mode)
    {
        case 4:  shiftTo (root, -12); break;
        case 5:  shiftTo (root, 12); break;
        case 6:  shiftTo (root, 12); shiftTo (root, -12); break;
        case 7:  shiftTo (root, -12); shiftTo (fifth, -12); break;
        case 8:  shiftTo (root, 12); shiftTo (fifth, 12); break;
        case 9:  shiftTo (third, 12); break;
        case 10: shiftTo (third, 12); shiftTo (seventh, 12); break;
        default: break;
    }
}

void StackProcessor::emitShifted (const Event& event, int shift, AftertouchForwarder& aftertouch, Writer& out)
{
    const auto note = event.note();
    const auto shifted = note + shift;

    // Note-on and note-off get the same shift, so both halves of an out-of-range copy are left
    // out.
    if (! juce::isPositiveAndBelow (shifted, 128))
        return;

    // A note message, at most three bytes long: the copy differs in its
    // note number alone.
    if (event.size >= 3)
    {
        out.addThree (event.data[0], (juce::uint8) shifted, event.data[2], event.samplePosition);
    }
    else
    {
        std::array<juce::uint8, 3> copy {};
        std::memcpy (copy.data(), event.data, (size_t) event.size);
        if (event.size > 1)
            copy[1] = (juce::uint8) shifted;
        out.add (copy.data(), event.size, event.samplePosition);
    }

    // Filed under the played note, with the channel counted from 1. The unshifted note is not a
    // generated one.
    if (shift != 0 && event.isNoteOn)
        aftertouch.recordGenerated (note, event.samplePosition, { shifted, (event.data[0] & 0x0f) + 1, 0 });
}
