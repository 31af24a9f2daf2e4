#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Adds events to a MidiBuffer exactly as its addEvent does, in constant
    time while they come in time order. addEvent scans the buffer from the
    start for every event, so a stage that rebuilds a dense block in order
    would pay for the whole block on each event.

    The appender knows where the buffer ends as long as only it has written
    since; when the buffer's size changed behind its back it looks again, so
    other writers between its calls cost a scan but never misplace an event.
    An event earlier than the last one goes through addEvent.

    Short-lived, on the stack of the thread that owns the buffer. Allocates
    only when the buffer's storage is too small, as addEvent would. */
class MidiAppender
{
public:
    explicit MidiAppender (juce::MidiBuffer& target) noexcept;

    /** As MidiBuffer::addEvent (raw bytes, normalised the same way). */
    bool add (const void* data, int maxBytes, int samplePosition);
    bool add (const juce::MidiMessage& message, int samplePosition);

    /** As addEvents (source, 0, -1, 0). */
    void addAll (const juce::MidiBuffer& source);

    /** As addEvents of first, then of second (each from sample 0), in one
        pass: the two are merged, first's events ahead at equal times. */
    void addMerged (const juce::MidiBuffer& first, const juce::MidiBuffer& second);

    /** For stages that write some events themselves (found again on the next add). */
    juce::MidiBuffer& getBuffer() const noexcept { return buffer; }

private:
    static int findEventLength (const juce::uint8* data, int maxBytes) noexcept;
    void locateEnd() noexcept;

    juce::MidiBuffer& buffer;
    int knownSize = -1;   // the buffer's byte size after the appender's last look
    int lastTime = 0;     // time of the buffer's last event, when it has one
};
