/*
 * Counts the open strikes per channel and note in struck and edits each block by that count,
 * passing records on through a SpanRewrite; the counts carry over between blocks until endAll
 * closes what still sounds.
 */
#include "engine/NoteOutputGuard.h"

NoteOutputGuard::NoteOutputGuard (int bufferBytes)
{
    work.ensureSize ((size_t) bufferBytes);
}

void NoteOutputGuard::processEvents (juce::MidiBuffer& midi)
{
    SpanRewrite rewrite (work, midi);
    // These pointers stay valid for the whole walk, since the rewrite only fills work and swaps it
    // in at finish.
    const auto* const end = midi.data.end();
    for (const auto* p = midi.data.begin(); p < end;)
    {
        const auto* const d = p + headerBytes;
        const auto numBytes = (int) juce::readUnaligned<juce::uint16> (p + sizeof (juce::int32));
        const auto* const next = d + numBytes;
        const auto type = d[0] & 0xf0;

        // Only well-formed note messages count; anything else passes.
        if (numBytes == 3 && d[1] < 0x80 && (type == 0x80 || type == 0x90))
        {
            auto& count = struck[(size_t) (d[0] & 0x0f)][(size_t) d[1]];
            // On, on, off, off: the second on gets a note-off before it, the first off (2 to 1) is
            // dropped, the last (1 to 0) passes.
            if (type == 0x90 && d[2] != 0)
            {
                if (count > 0)
                    rewrite.addNoteOffBefore (p);
                // Held at 255, as a byte wrapping to 0 would get the note's later note-offs
                // dropped.
                if (count < 255)
                    ++count;
            }
            else if (count == 0 || --count > 0)
                rewrite.drop (p, next); // the note-off is dropped
        }
        p = next;
    }
    rewrite.finish (midi);
}

void NoteOutputGuard::endAll (juce::MidiBuffer& out, int samplePosition)
{
    for (int c = 0; c < 16; ++c)
        for (int n = 0; n < 128; ++n)
            if (auto& count = struck[(size_t) c][(size_t) n]; count > 0)
            {
                out.addEvent (juce::MidiMessage::noteOff (c + 1, n, (juce::uint8) 0), samplePosition);
                count = 0;
            }
}
