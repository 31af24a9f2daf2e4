#include "engine/NoteOutputGuard.h"

#include "engine/MidiAppender.h"
#include "engine/StageBuffer.h"

NoteOutputGuard::NoteOutputGuard (int bufferBytes)
{
    work.ensureSize ((size_t) bufferBytes);
}

void NoteOutputGuard::process (juce::MidiBuffer& midi)
{
    if (midi.isEmpty())
        return;
    work.clear();
    StageBuffer::rewrite (midi, work, StageBuffer::LongEvents::pass,
                          [this] (const juce::MidiMessage& message, int s, MidiAppender& out)
    {
        if (! message.isNoteOnOrOff())
        {
            out.add (message, s);
            return;
        }

        auto& count = struck[(size_t) (message.getChannel() - 1)][(size_t) message.getNoteNumber()];
        if (message.isNoteOn())
        {
            if (count > 0)
                out.add (juce::MidiMessage::noteOff (message.getChannel(), message.getNoteNumber(), (juce::uint8) 0), s);
            if (count < 255)
                ++count;
            out.add (message, s);
        }
        else if (count > 0 && --count == 0)
        {
            out.add (message, s);
        }
    });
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
