#include "engine/NoteOutputGuard.h"

#include "engine/MidiAppender.h"
#include "engine/StageBuffer.h"

namespace
{
constexpr int headerBytes = (int) (sizeof (juce::int32) + sizeof (juce::uint16));

// The length a MidiBuffer stores a channel message with; 0 for other events.
int channelMessageLength (juce::uint8 status) noexcept
{
    return status >= 0x80 && status < 0xf0 ? ((status & 0xe0) == 0xc0 ? 2 : 3) : 0;
}
} // namespace

NoteOutputGuard::NoteOutputGuard (int bufferBytes)
{
    work.ensureSize ((size_t) bufferBytes);
}

void NoteOutputGuard::process (juce::MidiBuffer& midi)
{
    if (midi.isEmpty())
        return;

    // Most blocks pass as they are: the strikes are counted in place, and the
    // block is rewritten only from the first event the guard changes (or
    // cannot judge without a MidiMessage).
    auto i = midi.begin();
    for (; i != midi.end(); ++i)
    {
        const auto metadata = *i;
        const auto status = metadata.data[0];
        if (channelMessageLength (status) != metadata.numBytes)
            break;

        const auto type = status & 0xf0;
        if (type != 0x80 && type != 0x90)
            continue;
        if (metadata.data[1] >= 0x80)
            break;

        auto& count = struck[(size_t) (status & 0x0f)][(size_t) metadata.data[1]];
        const auto isOn = type == 0x90 && metadata.data[2] != 0;
        if (count != (isOn ? 0 : 1))
            break;
        count = isOn ? 1 : 0;
    }

    if (i == midi.end())
        return;

    work.clear();
    work.data.addArray (midi.data.begin(), (int) ((*i).data - midi.data.begin()) - headerBytes);
    {
        MidiAppender out (work);
        for (; i != midi.end(); ++i)
        {
            const auto metadata = *i;
            if (metadata.numBytes > StageBuffer::inlineBytes)
            {
                out.add (metadata.data, metadata.numBytes, metadata.samplePosition);
                continue;
            }

            const juce::MidiMessage message (metadata.data, metadata.numBytes, metadata.samplePosition);
            const auto s = metadata.samplePosition;
            if (! message.isNoteOnOrOff())
            {
                out.add (message, s);
                continue;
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
        }
    }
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
