#pragma once

#include "engine/MidiAppender.h"
#include "engine/MidiRecords.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstring>
#include <type_traits>

/** The one way a stage rewrites its MIDI buffer on the audio thread.

    Each event is read from the buffer's metadata (bytes and sample position).
    An event that fits in a juce::MidiMessage's inline storage is handed to the
    stage as an Event over those bytes (or, for a handler that takes one, as a
    MidiMessage built on the stack); a longer one (system exclusive, meta)
    never reaches the handler: it passes to the output unchanged at its
    position, or is dropped, as the stage says. The
    output goes through a MidiAppender into the stage's scratch buffer, after
    whatever the stage wrote there first, and the scratch buffer is then
    swapped with the stage's buffer and cleared, so both keep their storage. */
class StageBuffer
{
public:
    static constexpr int inlineBytes = (int) sizeof (juce::uint8*);

    /** What every stage reserves for its scratch buffer. The swap trades
        storage between a stage and its caller, so a smaller one would end up
        as the stream's buffer and grow on the audio thread. */
    static constexpr size_t reservedBytes = 32 * 1024;

    enum class LongEvents
    {
        pass,
        drop
    };

    /** A short event, read in place: what a stage asks of a MidiMessage,
        without building one per event. A data byte the event lacks (a cut
        message) reads as 0. */
    struct Event
    {
        const juce::uint8* data;
        int numBytes;
        int samplePosition;

        juce::uint8 byte (int i) const noexcept { return i < numBytes ? data[i] : (juce::uint8) 0; }
        int type() const noexcept { return data[0] & 0xf0; }
        bool isNoteOn() const noexcept { return type() == 0x90 && byte (2) != 0; }
        bool isNoteOff() const noexcept { return type() == 0x80 || (type() == 0x90 && byte (2) == 0); }
        bool isNoteOnOrOff() const noexcept { return type() == 0x90 || type() == 0x80; }
        bool isAftertouch() const noexcept { return type() == 0xa0; }
        int getNoteNumber() const noexcept { return byte (1); }
        int getVelocity() const noexcept { return isNoteOnOrOff() ? byte (2) : 0; }
        int getChannel() const noexcept { return type() != 0xf0 ? (data[0] & 0x0f) + 1 : 0; }

        /** For an interface that takes a message; short, so nothing allocates. */
        juce::MidiMessage toMessage() const noexcept { return { data, numBytes, (double) samplePosition }; }
    };

    /** handle (const Event&, MidiAppender& out), or handle (const
        juce::MidiMessage&, int samplePosition, MidiAppender& out), for every
        short event; then finish (MidiAppender& out) before the swap. */
    template <typename Handler, typename Finish>
    static void rewrite (juce::MidiBuffer& midi, juce::MidiBuffer& scratch, LongEvents longEvents,
                         Handler&& handle, Finish&& finish)
    {
        {
            MidiAppender out (scratch);
            handleAll (midi, longEvents, handle, out);
            finish (out);
        }
        // A stage that dropped the whole block (the trigger stage, for a
        // block of controllers) leaves it empty in place: nothing to trade.
        if (scratch.data.isEmpty())
        {
            midi.data.clearQuick();
            return;
        }
        midi.swapWith (scratch);
        scratch.clear();
    }

    /** As rewrite, with finish (MidiAppender& out, MidiAppender& late) for
        a stage that ends with events anywhere in the block (an arpeggio's
        steps): what goes into late, a third buffer with the same reserve, is
        merged in behind out's events in one pass, as if added after them.
        True when the block held no long event. */
    template <typename Handler, typename Finish>
    static bool rewriteWithLate (juce::MidiBuffer& midi, juce::MidiBuffer& scratch, juce::MidiBuffer& late,
                                 LongEvents longEvents, Handler&& handle, Finish&& finish)
    {
        auto allShort = true;
        {
            MidiAppender out (scratch);
            allShort = handleAll (midi, longEvents, handle, out);
            MidiAppender lateOut (late);
            finish (out, lateOut);
        }

        midi.swapWith (scratch);
        scratch.clear();

        if (! late.data.isEmpty())
        {
            mergeLate (midi, late);
            late.clear();
        }
        return allShort;
    }

    /** As addEvent of each of late's events in turn into midi: they go
        behind midi's events at equal times. One walk over midi's events to
        find the places, then its bytes move once, from the back; a block
        with few late events is not copied event by event. Allocates only
        when midi's storage is too small, as addEvent would. */
    static void mergeLate (juce::MidiBuffer& midi, const juce::MidiBuffer& late)
    {
        constexpr int headerBytes = (int) (sizeof (juce::int32) + sizeof (juce::uint16));
        constexpr int maxPlaces = 256;
        std::array<int, maxPlaces + 1> from; // late's byte offsets
        std::array<int, maxPlaces> into;     // where in midi each one goes

        const auto recordSize = [] (const juce::uint8* d)
        { return headerBytes + (int) juce::readUnaligned<juce::uint16> (d + sizeof (juce::int32)); };

        const auto* m = midi.data.begin();
        const auto* l = late.data.begin();
        const auto midiSize = midi.data.size();
        const auto lateSize = late.data.size();
        int count = 0, at = 0, offset = 0;

        for (; offset < lateSize && count < maxPlaces; offset += recordSize (l + offset))
        {
            const auto time = juce::readUnaligned<juce::int32> (l + offset);
            while (at < midiSize && juce::readUnaligned<juce::int32> (m + at) <= time)
                at += recordSize (m + at);
            from[(size_t) count] = offset;
            into[(size_t) count++] = at;
        }
        from[(size_t) count] = offset;

        midi.data.resize (midiSize + offset);
        auto* d = midi.data.begin();
        l = late.data.begin();
        auto source = midiSize, target = midiSize + offset;

        for (int k = count; --k >= 0;)
        {
            const auto tail = source - into[(size_t) k];
            target -= tail;
            std::memmove (d + target, d + into[(size_t) k], (size_t) tail);
            const auto length = from[(size_t) k + 1] - from[(size_t) k];
            target -= length;
            std::memcpy (d + target, l + from[(size_t) k], (size_t) length);
            source = into[(size_t) k];
        }

        // More than the places hold: the rest one by one.
        for (; offset < lateSize; offset += recordSize (l + offset))
            midi.addEvent (l + offset + headerBytes, recordSize (l + offset) - headerBytes,
                           juce::readUnaligned<juce::int32> (l + offset));
    }

    template <typename Handler>
    static void rewrite (juce::MidiBuffer& midi, juce::MidiBuffer& scratch, LongEvents longEvents, Handler&& handle)
    {
        rewrite (midi, scratch, longEvents, handle, [] (MidiAppender&) {});
    }

    /** handle every short event into out; long ones pass or are dropped.
        True when there was none. */
    template <typename Handler>
    static bool handleAll (const juce::MidiBuffer& midi, LongEvents longEvents, Handler& handle, MidiAppender& out)
    {
        auto allShort = true;
        for (const auto metadata : MidiRecords (midi))
        {
            if (metadata.numBytes > inlineBytes)
            {
                if (longEvents == LongEvents::pass)
                    out.add (metadata.data, metadata.numBytes, metadata.samplePosition);
                allShort = false;
                continue;
            }

            if constexpr (std::is_invocable_v<Handler&, const Event&, MidiAppender&>)
            {
                handle (Event { metadata.data, metadata.numBytes, metadata.samplePosition }, out);
            }
            else
            {
                const juce::MidiMessage message (metadata.data, metadata.numBytes, metadata.samplePosition);
                handle (message, metadata.samplePosition, out);
            }
        }
        return allShort;
    }

    /** visit (const juce::MidiMessage&, int samplePosition) for every short
        event, for stages that only read their buffer. */
    template <typename Visitor>
    static void forEachShortEvent (const juce::MidiBuffer& midi, Visitor&& visit)
    {
        for (const auto metadata : midi)
            if (metadata.numBytes <= inlineBytes)
                visit (juce::MidiMessage (metadata.data, metadata.numBytes, metadata.samplePosition),
                       metadata.samplePosition);
    }
};
