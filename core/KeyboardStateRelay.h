#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include "core/MessageThreadClock.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <utility>

/** The processor's keyboard states and on-screen keys, seen from the audio
    thread without a lock. A juce::MidiKeyboardState locks for every change
    and the message thread holds that lock while it presses keys or ends them
    all, so the audio side never touches the states: it queues the note
    events each state is to follow into a fixed ring, and takes the keys the
    message thread pressed from rings of their own.

    Audio thread: followInput, followOutput, takeCollectedNotes.
    Message thread: collectNote (on-screen keys for the road), allInputNotesOff,
    and a 10 ms tick of the MessageThreadClock that applies the queued events, so the states' listeners
    are called there, and hands on what the collector gathered. Anything the message thread does to an input state
    itself (a key pressed on it, allNotesOff) reaches that stream at the
    start of the next block, as the state's own injection did. A full ring
    drops the newest event and counts it. */
class KeyboardStateRelay : private MessageThreadClock::Client,
                           private juce::MidiKeyboardState::Listener
{
public:
    static constexpr int numInputs = 2;
    static constexpr int capacity = 4096;

    /** The collector is drained on the message thread, into the ring of
        on-screen keys: its lock is then never taken on the audio thread. */
    KeyboardStateRelay (std::array<juce::MidiKeyboardState*, numInputs> inputs, juce::MidiKeyboardState& output,
                        juce::MidiMessageCollector& collector);
    ~KeyboardStateRelay() override;

    /** The stream's note events for its state, then what the message thread
        did to that state, added to midi at sample 0. */
    void followInput (int stream, juce::MidiBuffer& midi) noexcept;

    /** As followInput, one note event (three bytes, a note below 128) of a
        stream at a time, in the order the input has them. */
    void queueInput (int stream, const juce::uint8* noteEvent) noexcept
    {
        stage ({ (juce::int8) stream, noteEvent[0], noteEvent[1], noteEvent[2] });
    }

    /** Audio thread, at the end of a block: what the block gave the states,
        in the order it was followed, reaches the message thread in one store. */
    void publishBlock() noexcept
    {
        toStates.publish();
        if (droppedInBlock != 0)
            dropped.fetch_add (std::exchange (droppedInBlock, 0), std::memory_order_relaxed);
    }

    /** What the message thread did to a stream's input state since the last
        block, as followInput adds it: `fn (status, note, velocity)` per note. */
    template <typename Fn>
    void takeStateEvents (int stream, Fn&& fn)
    {
        fromStates[(size_t) stream].drain ([&fn] (const Event& e) { fn (e.status, e.note, e.velocity); });
    }

    /** Whether the message thread did anything to a stream's input state since takeStateEvents. */
    bool hasStateEvents (int stream) const noexcept { return fromStates[(size_t) stream].hasReady(); }

    /** A generated note for the output state; repeated ons or offs are skipped. */
    void followOutput (int channel, int note, bool isOn) noexcept;

    /** The note-ons and note-offs of a block's generated stream, as followOutput. */
    void followOutput (int channel, const juce::MidiBuffer& generated) noexcept
    {
        // Most streams generate nothing in most blocks: no call for them.
        if (! generated.data.isEmpty())
            followGenerated (channel, generated);
    }

    /** As followOutput, one event of a generated stream (its bytes), for a
        walk that visits the block's events for more than the keyboard.
        Inline: it runs for every generated event. */
    void followGeneratedEvent (int channel, const juce::uint8* data, int numBytes) noexcept
    {
        if (numBytes < 3 || channel < 1 || channel > 16)
            return;

        const auto status = data[0] & 0xf0;
        const auto note = (int) data[1];
        const auto isOn = status == 0x90 && data[2] > 0;
        if ((! isOn && status != 0x80 && status != 0x90) || note >= 128)
            return;

        // As mirrorOutput: only a note that changes.
        auto& mask = outputMirror[(size_t) note];
        const auto bit = (juce::uint16) (1u << (channel - 1));
        if (((mask & bit) != 0) == isOn)
            return;
        mask = (juce::uint16) (isOn ? (mask | bit) : (mask & ~bit));

        stage ({ (juce::int8) numInputs, (juce::uint8) ((isOn ? 0x90 : 0x80) | (channel - 1)),
                 (juce::uint8) note, (juce::uint8) (isOn ? 127 : 0) });
    }

    /** Whether on-screen notes wait for takeCollectedNotes. */
    bool hasCollectedNotes() const noexcept { return collected.hasReady(); }

    /** The on-screen notes collected since the last block, at sample 0. */
    void takeCollectedNotes (juce::MidiBuffer& midi) noexcept;

    void collectNote (const juce::MidiMessage& noteOnOrOff);
    void allInputNotesOff();

    /** Applies what the audio thread queued (the tick does it too). */
    void applyPending();

    int getNumDropped() const noexcept { return dropped.load (std::memory_order_relaxed); }

private:
    // Left unset by default: the rings' slots are only read once written,
    // and clearing them costs every new instance.
    struct Event
    {
        juce::int8 target;   // an input stream, or numInputs for the output
        juce::uint8 status;  // 0x90 or 0x80 with the channel
        juce::uint8 note;
        juce::uint8 velocity;
    };

    /** Single producer, single consumer, over two counters that run freely
        (the capacity is a power of two). The producer writes slots ahead
        and publishes them in one store: the audio side fills the ring as it
        follows a block, with no copy and no scope to open. */
    struct Ring
    {
        static_assert ((capacity & (capacity - 1)) == 0, "slots wrap by a mask");

        /** Producer: the event in the next slot, seen once published; false
            when full. A full ring asks the consumer for room once until the
            next publish, so a block that finds it full drops at a flat cost. */
        bool write (const Event& event) noexcept
        {
            if (end == roomEnd)
            {
                if (askedForRoom)
                    return false;
                askedForRoom = true;
                roomEnd = readCount.load (std::memory_order_acquire) + (std::uint32_t) capacity;
                if (end == roomEnd)
                    return false;
            }
            events[(size_t) (end++ & (capacity - 1))] = event;
            return true;
        }

        /** Producer: what write added reaches the consumer. */
        void publish() noexcept
        {
            askedForRoom = false;
            if (end != published)
                writtenCount.store (published = end, std::memory_order_release);
        }

        bool push (const Event& event) noexcept
        {
            const auto written = write (event);
            publish();
            return written;
        }

        /** Consumer. */
        bool hasReady() const noexcept
        {
            return writtenCount.load (std::memory_order_acquire) != readCount.load (std::memory_order_relaxed);
        }

        template <typename Fn>
        void drain (Fn&& fn)
        {
            const auto last = writtenCount.load (std::memory_order_acquire);
            auto next = readCount.load (std::memory_order_relaxed);
            // Most blocks find nothing: no store for them.
            if (next == last)
                return;
            for (; next != last; ++next)
                fn (events[(size_t) (next & (capacity - 1))]);
            readCount.store (last, std::memory_order_release);
        }

        std::atomic<std::uint32_t> writtenCount { 0 };
        std::atomic<std::uint32_t> readCount { 0 };
        std::uint32_t end = 0;                    // producer: the next slot to write
        std::uint32_t published = 0;              // producer: what writtenCount holds
        std::uint32_t roomEnd = capacity;         // producer: free up to here when last asked
        bool askedForRoom = false;                // producer: since the last publish
        std::array<Event, capacity> events;
    };

    void clockTicked() override;
    void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void forward (juce::MidiKeyboardState* source, const Event& event);
    void push (Ring& ring, const Event& event) noexcept;
    void followGenerated (int channel, const juce::MidiBuffer& generated) noexcept;
    void stage (const Event& event) noexcept
    {
        if (! toStates.write (event))
            ++droppedInBlock;
    }
    bool mirrorOutput (int channel, int note, bool isOn) noexcept;
    static void addEvent (juce::MidiBuffer& midi, const Event& event) noexcept;

    std::array<juce::MidiKeyboardState*, numInputs> inputs;
    juce::MidiKeyboardState& output;
    juce::MidiMessageCollector& collector;
    juce::MidiBuffer collectorScratch;         // message thread

    Ring toStates;                            // audio -> message, published once a block
    int droppedInBlock = 0;                   // audio thread: counted into dropped as it publishes
    std::array<Ring, numInputs> fromStates;   // message -> audio, per stream
    Ring collected;                           // message -> audio, on-screen keys
    std::array<juce::uint16, 128> outputMirror {}; // audio thread: channels on per note
    bool applying = false;                    // message thread: a change of ours, not to forward
    std::atomic<int> dropped { 0 };

    JUCE_DECLARE_NON_COPYABLE (KeyboardStateRelay)
};
