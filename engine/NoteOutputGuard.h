#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstring>

/** The last stage of an engine's output: a note struck again while it
    sounds is ended first, and its note-off goes out only when the last of
    its strikes ends, so the host's instrument hears each note once and never
    loses one that another key still holds.

    One per engine, audio thread only; fixed storage, the work buffer sized
    at construction. */
class NoteOutputGuard
{
public:
    explicit NoteOutputGuard (int bufferBytes);

    void process (juce::MidiBuffer& midi)
    {
        // Most blocks of a quiet engine bring nothing: no call for them.
        if (! midi.data.isEmpty())
            processEvents (midi);
    }

    /** first.process (midi), then second.process (midi), in one walk over the
        block; visit (data, numBytes) sees each record of the block as it
        came in, for a caller that follows the block too. */
    template <typename Visit>
    static void processChained (NoteOutputGuard& first, NoteOutputGuard& second, juce::MidiBuffer& midi, Visit&& visit);

    /** Adds a note-off for every note still sounding and forgets them all. */
    void endAll (juce::MidiBuffer& out, int samplePosition);

private:
    void processEvents (juce::MidiBuffer& midi);

    static constexpr int headerBytes = (int) (sizeof (juce::int32) + sizeof (juce::uint16));

    // The guards never move an event, so a block is copied into the work
    // buffer span by span (the records as they are), broken only where an
    // event is dropped or added; a block left alone is not copied at all.
    class SpanRewrite
    {
    public:
        SpanRewrite (juce::MidiBuffer& w, const juce::MidiBuffer& midi) : work (w), spanStart (midi.data.begin()) {}

        // A note-off for the note-on at `record`, just before it.
        void addNoteOffBefore (const juce::uint8* record)
        {
            copyUpTo (record);
            const auto* const d = record + headerBytes;
            juce::uint8 noteOff[headerBytes + 3];
            std::memcpy (noteOff, record, headerBytes);
            noteOff[headerBytes] = (juce::uint8) (0x80 | (d[0] & 0x0f));
            noteOff[headerBytes + 1] = d[1];
            noteOff[headerBytes + 2] = 0;
            work.data.addArray (static_cast<const juce::uint8*> (noteOff), (int) sizeof (noteOff));
            spanStart = record;
        }

        void drop (const juce::uint8* record, const juce::uint8* next)
        {
            copyUpTo (record);
            spanStart = next;
        }

        void finish (juce::MidiBuffer& midi)
        {
            if (! rewriting)
                return;
            copyUpTo (midi.data.end());
            midi.data.swapWith (work.data);
            work.data.clearQuick();
        }

    private:
        void copyUpTo (const juce::uint8* upTo)
        {
            if (! rewriting)
            {
                work.data.clearQuick();
                rewriting = true;
            }
            work.data.addArray (spanStart, (int) (upTo - spanStart));
        }

        juce::MidiBuffer& work;
        const juce::uint8* spanStart;
        bool rewriting = false;
    };

    std::array<std::array<juce::uint8, 128>, 16> struck {}; // strikes per channel and note
    juce::MidiBuffer work;

    JUCE_DECLARE_NON_COPYABLE (NoteOutputGuard)
};

template <typename Visit>
void NoteOutputGuard::processChained (NoteOutputGuard& first, NoteOutputGuard& second, juce::MidiBuffer& midi,
                                      Visit&& visit)
{
    if (midi.data.isEmpty())
        return;

    // As process, in one walk. Between the two a struck note's extra
    // note-off is the only event added, so the second adds or passes at most
    // one note-off before each note-on.
    SpanRewrite rewrite (first.work, midi);
    const auto* const end = midi.data.end();
    for (const auto* p = midi.data.begin(); p < end;)
    {
        const auto* const d = p + headerBytes;
        const auto numBytes = (int) juce::readUnaligned<juce::uint16> (p + sizeof (juce::int32));
        const auto* const next = d + numBytes;
        const auto type = d[0] & 0xf0;
        visit (d, numBytes);

        if (numBytes == 3 && d[1] < 0x80 && (type == 0x80 || type == 0x90))
        {
            auto& once = first.struck[(size_t) (d[0] & 0x0f)][(size_t) d[1]];
            auto& twice = second.struck[(size_t) (d[0] & 0x0f)][(size_t) d[1]];
            if (type == 0x90 && d[2] != 0)
            {
                auto noteOffOut = false;
                if (once > 0 && twice > 0 && --twice == 0)
                    noteOffOut = true; // the first guard's note-off, passed by the second
                if (once < 255)
                    ++once;
                if (twice > 0)
                    noteOffOut = true; // the second's own
                if (twice < 255)
                    ++twice;

                if (noteOffOut)
                    rewrite.addNoteOffBefore (p);
            }
            else if (once == 0 || --once > 0 || twice == 0 || --twice > 0)
                rewrite.drop (p, next); // the note-off is dropped
        }
        p = next;
    }
    rewrite.finish (midi);
}
