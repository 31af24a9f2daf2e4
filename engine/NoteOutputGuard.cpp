#include "engine/NoteOutputGuard.h"

#include <cstring>

namespace
{
constexpr int headerBytes = (int) (sizeof (juce::int32) + sizeof (juce::uint16));
} // namespace

NoteOutputGuard::NoteOutputGuard (int bufferBytes)
{
    work.ensureSize ((size_t) bufferBytes);
}

void NoteOutputGuard::process (juce::MidiBuffer& midi)
{
    if (midi.isEmpty())
        return;

    // The guard never moves an event, so the block is copied span by span
    // (the records as they are), broken only where it drops or adds one;
    // a block it leaves alone is not copied at all.
    const auto* const end = midi.data.end();
    const auto* spanStart = midi.data.begin();
    auto rewriting = false;

    const auto copySpan = [&] (const juce::uint8* upTo)
    {
        if (! rewriting)
        {
            work.clear();
            rewriting = true;
        }
        work.data.addArray (spanStart, (int) (upTo - spanStart));
    };

    for (const auto* p = spanStart; p < end;)
    {
        const auto* const d = p + headerBytes;
        const auto numBytes = (int) juce::readUnaligned<juce::uint16> (p + sizeof (juce::int32));
        const auto* const next = d + numBytes;
        const auto type = d[0] & 0xf0;

        // Only well-formed note messages count; anything else passes.
        if (numBytes == 3 && d[1] < 0x80 && (type == 0x80 || type == 0x90))
        {
            auto& count = struck[(size_t) (d[0] & 0x0f)][(size_t) d[1]];
            if (type == 0x90 && d[2] != 0)
            {
                if (count > 0)
                {
                    copySpan (p);
                    juce::uint8 noteOff[headerBytes + 3];
                    std::memcpy (noteOff, p, headerBytes);
                    noteOff[headerBytes] = (juce::uint8) (0x80 | (d[0] & 0x0f));
                    noteOff[headerBytes + 1] = d[1];
                    noteOff[headerBytes + 2] = 0;
                    work.data.addArray (static_cast<const juce::uint8*> (noteOff), (int) sizeof (noteOff));
                    spanStart = p;
                }
                if (count < 255)
                    ++count;
            }
            else if (count == 0 || --count > 0)
            {
                copySpan (p); // the note-off is dropped
                spanStart = next;
            }
        }
        p = next;
    }

    if (! rewriting)
        return;

    copySpan (end);
    midi.swapWith (work);
    work.clear();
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
