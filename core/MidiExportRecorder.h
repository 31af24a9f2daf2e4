#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include "engine/MidiRecords.h"
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

/** The processor's capture of its own generated MIDI, for export as a file.

    While the host plays, the audio thread stores every event of the two
    generated streams, stamped with its position in beats, in a fixed ring of
    `ringCapacity` events; a full ring drops its oldest event. On request the
    message thread turns the last complete bars before the current one (at most
    32 bars of 4 beats, whatever the host's time signature) into a format-0
    Standard MIDI File at 960 ticks per quarter note.

    Owned by the processor. `prepare` runs from prepareToPlay; `recordBlock`
    (plug-in on) or `skipBlock` (plug-in off) once per block on the audio
    thread; `getExportWindow`, `getNumCompleteBars`, `createMidiFile` and
    `reset` on the message thread.

    The ring is shared under a `SpinFlagLock`; the audio thread holds it for
    one block's events, the message thread for a plain copy of the ring into
    storage of its own, and builds the file after releasing it. The audio side
    only tries the flag: while the message thread copies, a block's events
    wait in a staging area of the audio thread's own (a transport restart
    there becomes a pending clear) and go into the ring at the next block that
    gets the flag, so an export neither stalls the audio nor loses events.
    Nothing on the audio side allocates: an event of up to 8 bytes is kept in
    its slot, a longer one (system exclusive) in a preallocated byte ring
    beside the slots, which forgets its oldest bytes when it is full. */
class MidiExportRecorder
{
public:
    MidiExportRecorder();

    /** Audio set-up. Forgets the time base (the next playing block starts a
        new recording) but keeps the stored events. */
    void prepare (double newSampleRate) noexcept;

    /** Stores the block's generated events while the host plays, at the
        position the road converted for the engines (a field the host left
        out holds its default: 120 bpm, beat 0, stopped). Melody notes leave
        the melody lock `noteWindowSamples` late; they are stored at the time
        they were played. */
    void recordBlock (const juce::AudioPlayHead::CurrentPositionInfo& info,
                      const juce::MidiBuffer& chordOutput,
                      const juce::MidiBuffer& melodyOutput,
                      int numSamples,
                      int noteWindowSamples) noexcept
    {
        recordBlock (info, chordOutput, melodyOutput, numSamples, noteWindowSamples, [] (int, const std::uint8_t*, int) {});
    }

    /** As recordBlock, and hands every event of the two streams, chords
        first, to `follow (stream, bytes, numBytes)` from the walk that
        stores it, whether or not the block is stored: a stage that visits
        the same events (the output keyboard) walks them no second time. */
    template <typename Follow>
    void recordBlock (const juce::AudioPlayHead::CurrentPositionInfo& info,
                      const juce::MidiBuffer& chordOutput,
                      const juce::MidiBuffer& melodyOutput,
                      int numSamples,
                      int noteWindowSamples,
                      Follow&& follow) noexcept
    {
        double blockStart = 0.0;
        const auto capture = beginBlock (transportOf (info), numSamples, blockStart);
        if (capture == Capture::stored)
        {
            // Most playing blocks of an idle instance generate nothing.
            if (! chordOutput.data.isEmpty() || ! melodyOutput.data.isEmpty())
            {
                Writer writer (*this, blockStart);
                walk (chordOutput, 0, follow, [&writer] (const std::uint8_t* record) { writer.store<false> (record, 0.0); });
                if (noteWindowSamples > 0)
                    walk (melodyOutput, 1, follow, [&writer, shiftBeats = beatsFor (noteWindowSamples)] (const std::uint8_t* record)
                          { writer.store<true> (record, shiftBeats); });
                else
                    walk (melodyOutput, 1, follow, [&writer] (const std::uint8_t* record) { writer.store<false> (record, 0.0); });
            }
            lockFlag.store (0, std::memory_order_release);
            return;
        }

        walk (chordOutput, 0, follow, [] (const std::uint8_t*) {});
        walk (melodyOutput, 1, follow, [] (const std::uint8_t*) {});
        if (capture == Capture::staged)
        {
            stageBuffer (chordOutput, 0, blockStart);
            stageBuffer (melodyOutput, noteWindowSamples, blockStart);
        }
    }

    /** A block played while the plug-in is switched off: stores nothing but
        follows the transport exactly as `recordBlock` does, so that events
        after switching on again are stamped at their true beat. */
    void skipBlock (const juce::AudioPlayHead::CurrentPositionInfo& info, int numSamples) noexcept;

    struct ExportWindow
    {
        double start = 0.0;
        double end = 0.0;
    };

    /** The last complete bars before the current bar, in beats. */
    ExportWindow getExportWindow() const noexcept;

    /** Complete bars recorded up to the export window's end, 0 to 32. */
    int getNumCompleteBars() const noexcept;

    /** The export window as one track at 960 ticks per quarter note; an empty
        file (no track) when nothing was recorded. Does not consume the
        recording: a second export gives the same file. */
    juce::MidiFile createMidiFile();

    /** Empties the ring, and has the audio side drop what it still holds
        back in its staging area, so nothing recorded before the reset
        reaches the ring afterwards. */
    void reset() noexcept;

    static constexpr int ringCapacity = 131072;
    static constexpr int stagingCapacity = 16384;
    static constexpr int longMessageBytes = 65536;
    static constexpr int beatsPerBar = 4;
    static constexpr int maxExportBars = 32;

private:
    static constexpr int inlineBytes = 8;

    struct Event
    {
        double beat;
        int size;
        union
        {
            std::uint8_t bytes[inlineBytes];
            std::int64_t longStart; // position in the long-message ring
        } data;
    };

    // What the capture reads of a block's position.
    struct Transport
    {
        double tempo;
        double beat;
        bool playing;
    };
    static Transport transportOf (const juce::AudioPlayHead::CurrentPositionInfo& info) noexcept
    {
        return { info.bpm, info.ppqPosition, info.isPlaying };
    }
    bool followTransport (const Transport& transport) noexcept;
    void skipTransport (const Transport& transport, int numSamples) noexcept;
    double beatsFor (double samples) const noexcept;
    double advanceTake (int numSamples) noexcept;

    enum class Capture
    {
        off,    // the host is stopped: nothing is stored
        staged, // the message thread holds the flag: the block waits in the staging area
        stored  // the flag is held, to be let go once the block is stored
    };
    /** Follows the transport and, while it plays, takes the flag (flushing
        what was staged) with the block's end counted as complete. */
    Capture beginBlock (const Transport& transport, int numSamples, double& blockStart) noexcept;

    // A block's records, each handed to follow and to store.
    template <typename Follow, typename Store>
    static void walk (const juce::MidiBuffer& buffer, int stream, Follow& follow, Store&& store) noexcept
    {
        for (const auto* record = buffer.data.begin(), *end = buffer.data.end(); record < end;
             record = MidiRecords::next (record))
        {
            store (record);
            follow (stream, record + MidiRecords::headerBytes, MidiRecords::sizeOf (record));
        }
    }

    /** One block's events into the ring, under the flag: the tempo, the rate
        and the write position in locals, which the events' stores would
        otherwise make the compiler read again for every event. */
    class Writer
    {
    public:
        Writer (MidiExportRecorder& r, double start) noexcept
            : recorder (r), ring (r.events.get()), position (r.writePosition), room (ringCapacity - r.numStored()),
              tempo (r.bpm), rate (r.blockSampleRate), blockStart (start)
        {
        }
        ~Writer() { recorder.writePosition = position; }

        /** `shiftBeats`: how late the stream's keys and their pressure left. */
        template <bool shifted>
        void store (const std::uint8_t* record, double shiftBeats) noexcept
        {
            const auto time = MidiRecords::timeOf (record);
            const auto size = MidiRecords::sizeOf (record);
            const auto* bytes = record + MidiRecords::headerBytes;

            auto beat = beatsAt ((double) time, tempo, rate) + blockStart;
            if (shifted && isNoteOrPolyPressure (bytes[0]))
                beat -= shiftBeats;

            if (size > inlineBytes || room == 0)
            {
                recorder.writePosition = position;
                recorder.storeEvent (bytes, size, beat);
                position = recorder.writePosition;
                room = ringCapacity - recorder.numStored();
                return;
            }

            auto& event = ring[(size_t) wrapped (position, ringCapacity)];
            event.beat = beat;
            event.size = size;
            if (size == 3) // nearly every event: no call for three bytes
            {
                event.data.bytes[0] = bytes[0];
                event.data.bytes[1] = bytes[1];
                event.data.bytes[2] = bytes[2];
            }
            else
            {
                std::memcpy (event.data.bytes, bytes, (size_t) size);
            }
            position = wrapped (position + 1, positionModulo);
            --room;
        }

    private:
        MidiExportRecorder& recorder;
        Event* const ring;
        int position;
        int room;
        const double tempo, rate, blockStart;

        JUCE_DECLARE_NON_COPYABLE (Writer)
    };

    // Beats in a span of samples; one formula, so that every path rounds alike.
    static constexpr double beatsAt (double samples, double tempo, double sampleRate) noexcept
    {
        return samples * tempo / (60.0 * sampleRate);
    }

    // Positions run over twice the ring, so that a full ring and an empty one
    // differ; they are never negative, and their remainder is a mask.
    static constexpr int positionModulo = 2 * ringCapacity;
    static_assert ((positionModulo & (positionModulo - 1)) == 0, "positions wrap by a mask");
    static constexpr int wrapped (int position, int modulo) noexcept
    {
        return (int) ((unsigned) position % (unsigned) modulo);
    }

    // The events a late melody stream shifts: its keys and their pressure.
    static constexpr bool isNoteOrPolyPressure (std::uint8_t status) noexcept
    {
        return status >= 0x80 && status <= 0xaf;
    }

    void storeEvent (const std::uint8_t* bytes, int size, double beat) noexcept;
    void stageBuffer (const juce::MidiBuffer& buffer, int shiftSamples, double blockStart) noexcept;
    void flushStaging() noexcept;
    void clearRing() noexcept;
    int numStored() const noexcept;
    static ExportWindow windowFor (double beat) noexcept;

    double bpm = 0.0;
    double blockSampleRate = 0.0;
    const int ticksPerQuarterNote = 960;

    // Guarded by lockFlag. Positions count modulo 2 x ringCapacity, so that a
    // full ring and an empty one differ. Left unset until written: only
    // written events and bytes are read, and clearing 3 MB costs every new
    // instance.
    std::unique_ptr<Event[]> events;
    int readPosition = 0;
    int writePosition = 0;
    std::unique_ptr<std::uint8_t[]> longMessages; // longMessageBytes
    std::int64_t longRead = 0;  // oldest byte still held
    std::int64_t longWrite = 0; // next byte to write
    double completeBeat = 0.0;  // the ring holds every event before it
    std::atomic<int> lockFlag { 0 };

    bool wasPlaying = false;
    double takeStartBeat = 0.0;    // audio thread: where the take began
    std::int64_t takeSamples = 0;  // audio thread: samples played since
    double sampleRate = 44100.0;
    double lastBpm = 0.0;
    std::atomic<double> recordingStartBeat { 0.0 };
    std::atomic<double> currentBeat { 0.0 };

    // Audio thread only: what a block stored while the message thread held
    // the flag, in order, and whether the ring is to be cleared before it.
    struct StagedEvent
    {
        double beat;
        int size;
        int offset; // in stagedBytes
    };
    std::unique_ptr<StagedEvent[]> staged; // stagingCapacity, unset until written
    std::unique_ptr<std::uint8_t[]> stagedBytes; // longMessageBytes, likewise
    int numStaged = 0;
    int numStagedBytes = 0;
    bool clearPending = false;
    std::atomic<bool> discardRequested { false }; // set by reset, taken by the audio side

    friend struct MidiExportRecorderFlagHolder; // tests: hold the flag as an export does

    // Message thread only: the copy that createMidiFile builds the file from.
    std::vector<Event> snapshotEvents;
    std::vector<std::uint8_t> snapshotLongMessages;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiExportRecorder)
};
