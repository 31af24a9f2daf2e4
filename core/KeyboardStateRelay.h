#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include "core/MessageThreadClock.h"

#include <array>
#include <atomic>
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
        in the order it was followed, reaches the ring in one write. */
    void publishBlock() noexcept
    {
        // Most blocks of an idle instance stage nothing.
        if (numStaged > 0)
            publishStaged();
    }

    /** What the message thread did to a stream's input state since the last
        block, as followInput adds it: `fn (status, note, velocity)` per note. */
    template <typename Fn>
    void takeStateEvents (int stream, Fn&& fn)
    {
        fromStates[(size_t) stream].drain ([&fn] (const Event& e) { fn (e.status, e.note, e.velocity); });
    }

    /** Whether the message thread did anything to a stream's input state since takeStateEvents. */
    bool hasStateEvents (int stream) const noexcept { return fromStates[(size_t) stream].fifo.getNumReady() > 0; }

    /** A generated note for the output state; repeated ons or offs are skipped. */
    void followOutput (int channel, int note, bool isOn) noexcept;

    /** The note-ons and note-offs of a block's generated stream, as followOutput. */
    void followOutput (int channel, const juce::MidiBuffer& generated) noexcept
    {
        // Most streams generate nothing in most blocks: no call for them.
        if (! generated.data.isEmpty())
            followGenerated (channel, generated);
    }

    /** Whether on-screen notes wait for takeCollectedNotes. */
    bool hasCollectedNotes() const noexcept { return collected.fifo.getNumReady() > 0; }

    /** The on-screen notes collected since the last block, at sample 0. */
    void takeCollectedNotes (juce::MidiBuffer& midi) noexcept;

    void collectNote (const juce::MidiMessage& noteOnOrOff);
    void allInputNotesOff();

    /** Applies what the audio thread queued (the tick does it too). */
    void applyPending();

    int getNumDropped() const noexcept { return dropped.load (std::memory_order_relaxed); }

private:
    // Left unset by default: the rings' and the staging area's slots are
    // only read once written, and clearing them costs every new instance.
    struct Event
    {
        juce::int8 target;   // an input stream, or numInputs for the output
        juce::uint8 status;  // 0x90 or 0x80 with the channel
        juce::uint8 note;
        juce::uint8 velocity;
    };

    /** Single producer, single consumer. */
    struct Ring
    {
        bool push (const Event& event) noexcept;
        int pushAll (const Event* first, int count) noexcept; // how many it took
        template <typename Fn>
        void drain (Fn&& fn)
        {
            // Most blocks find nothing: no read scope for them.
            if (fifo.getNumReady() == 0)
                return;

            const auto scope = fifo.read (fifo.getNumReady());
            scope.forEach ([&] (int index) { fn (events[(size_t) index]); });
        }

        juce::AbstractFifo fifo { capacity };
        std::array<Event, capacity> events;
    };

    void clockTicked() override;
    void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void forward (juce::MidiKeyboardState* source, const Event& event);
    void push (Ring& ring, const Event& event) noexcept;
    void pushAll (Ring& ring, const Event* first, int count) noexcept;
    void publishStaged() noexcept;
    void followGenerated (int channel, const juce::MidiBuffer& generated) noexcept;
    void stage (const Event& event) noexcept
    {
        if (numStaged == (int) staged.size())
            publishBlock();
        staged[(size_t) numStaged++] = event;
    }
    bool mirrorOutput (int channel, int note, bool isOn) noexcept;
    static void addEvent (juce::MidiBuffer& midi, const Event& event) noexcept;

    std::array<juce::MidiKeyboardState*, numInputs> inputs;
    juce::MidiKeyboardState& output;
    juce::MidiMessageCollector& collector;
    juce::MidiBuffer collectorScratch;         // message thread

    Ring toStates;                            // audio -> message
    std::array<Event, 512> staged;             // audio thread: the block's events for toStates
    int numStaged = 0;
    std::array<Ring, numInputs> fromStates;   // message -> audio, per stream
    Ring collected;                           // message -> audio, on-screen keys
    std::array<juce::uint16, 128> outputMirror {}; // audio thread: channels on per note
    bool applying = false;                    // message thread: a change of ours, not to forward
    std::atomic<int> dropped { 0 };

    JUCE_DECLARE_NON_COPYABLE (KeyboardStateRelay)
};
