#pragma once

#include "engine/MidiRecords.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** Adds events to a MidiBuffer exactly as its addEvent does, in constant
    time while they come in time order. addEvent scans the buffer from the
    start for every event, so a stage that rebuilds a dense block in order
    would pay for the whole block on each event.

    addEvent puts an event after every event at or before its time, so the
    buffer always ends up as a stable sort of the writes by time; the
    appender keeps that order whichever way it is reached:
    - add writes an event now. One earlier than the buffer's last event goes
      through addEvent, which searches.
    - addLater is for a writer whose events may come out of time order (an
      arpeggio's steps per held note, note-offs due later in the block): an
      event after the buffer's last waits in a small sorted store and is
      written once an event at or after its time is added, or at flush. A
      full store writes its earliest event to make room.
    The pending events are all later than the buffer's last event, so
    writing them is an append too.

    The appender knows where the buffer ends as long as only it has written
    since; when the buffer's size changed behind its back it looks again, so
    other writers between its calls cost a scan but never misplace an event.
    getBuffer writes the pending events first, for that reason.

    Short-lived, on the stack of the thread that owns the buffer; the
    destructor flushes. Allocates only when the buffer's storage is too
    small, as addEvent would. */
class MidiAppender
{
public:
    explicit MidiAppender (juce::MidiBuffer& target) noexcept : buffer (target)
    {
        // Most appenders start on an empty scratch buffer: nothing to find.
        if (buffer.data.size() == 0)
            knownSize = 0;
        else
            locateEnd();
    }
    ~MidiAppender()
    {
        // Most appenders end with nothing waiting: no call then.
        if (endPending != firstPending)
            flush();
    }

    /** As MidiBuffer::addEvent (raw bytes, normalised the same way). */
    bool add (const void* data, int maxBytes, int samplePosition)
    {
        // Nearly every event: three bytes of a channel message at or after
        // the buffer's last event, nothing waiting. Written here, inline.
        const auto* bytes = static_cast<const juce::uint8*> (data);
        if (maxBytes >= 3 && bytes[0] >= 0x80 && bytes[0] < 0xf0 && (bytes[0] & 0xe0) != 0xc0
            && endPending == firstPending && buffer.data.size() == knownSize
            && (knownSize == 0 || samplePosition >= lastTime))
        {
            appendThreeBytes (bytes, samplePosition);
            return true;
        }

        return addAny (bytes, maxBytes, samplePosition);
    }
    bool add (const juce::MidiMessage& message, int samplePosition);

    /** As add, for events that may be followed by earlier ones. */
    bool addLater (const void* data, int maxBytes, int samplePosition);
    bool addLater (const juce::MidiMessage& message, int samplePosition);

    /** As addEvents (source, 0, -1, 0). */
    void addAll (const juce::MidiBuffer& source);

    /** As addEvents of first, then of second (each from sample 0), in one
        pass: the two are merged, first's events ahead at equal times. Runs
        of records are copied whole while they sort last. */
    void addMerged (const juce::MidiBuffer& first, const juce::MidiBuffer& second);

    /** The records from `from` up to `to` of a time-ordered buffer (whose
        events addEvent wrote, so their bytes are as add would keep them):
        copied whole when they sort last, else added one by one. */
    void addRecords (const juce::uint8* from, const juce::uint8* to);

    /** As addRecords, for a caller that walked them: the last one's time. */
    void addRecords (const juce::uint8* from, const juce::uint8* to, int lastTimeOfRun)
    {
        if (from >= to)
            return;
        if (endPending == firstPending && buffer.data.size() == knownSize
            && (knownSize == 0 || MidiRecords::timeOf (from) >= lastTime))
        {
            buffer.data.addArray (from, (int) (to - from));
            knownSize = buffer.data.size();
            lastTime = lastTimeOfRun;
            return;
        }
        addRecordsOneByOne (from, to);
    }

    /** Writes the events addLater still holds. */
    void flush();

    /** For stages that write some events themselves (found again on the next
        add); the pending events are written first. */
    juce::MidiBuffer& getBuffer();

    static constexpr int pendingCapacity = 128;

private:
    struct Pending
    {
        int time;
        juce::uint8 size;
        juce::uint8 bytes[3];
    };

    static constexpr int headerBytes = (int) (sizeof (juce::int32) + sizeof (juce::uint16));

    void appendThreeBytes (const juce::uint8* bytes, int samplePosition)
    {
        juce::uint8 record[headerBytes + 3];
        juce::writeUnaligned<juce::int32> (record, samplePosition);
        juce::writeUnaligned<juce::uint16> (record + sizeof (juce::int32), (juce::uint16) 3);
        record[headerBytes] = bytes[0];
        record[headerBytes + 1] = bytes[1];
        record[headerBytes + 2] = bytes[2];
        buffer.data.addArray (static_cast<const juce::uint8*> (record), headerBytes + 3);
        knownSize += headerBytes + 3;
        lastTime = samplePosition;
    }

    bool addAny (const juce::uint8* bytes, int maxBytes, int samplePosition);
    void addRecordsOneByOne (const juce::uint8* from, const juce::uint8* to);
    static int findEventLength (const juce::uint8* data, int maxBytes) noexcept;
    static int lengthToWrite (const juce::uint8* data, int maxBytes) noexcept;
    void locateEnd() noexcept;
    bool write (const juce::uint8* bytes, int numBytes, int samplePosition);
    void flushUpTo (int samplePosition);

    juce::MidiBuffer& buffer;
    int knownSize = -1;   // the buffer's byte size after the appender's last look
    int lastTime = 0;     // time of the buffer's last event, when it has one

    // Sorted by time, equal times in the order written; live from firstPending.
    std::array<Pending, pendingCapacity> pending;
    int firstPending = 0;
    int endPending = 0;

    JUCE_DECLARE_NON_COPYABLE (MidiAppender)
};
