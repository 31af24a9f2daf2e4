/*
 * Carries note events between the audio thread and the keyboard states through rings that each run
 * one way. Events staged on the audio side reach applyPending only after publishBlock, while
 * changes made to an input state come back through handleNoteOn, handleNoteOff and forward, and
 * wait for the next followInput. The applying flag keeps the two paths apart: without it, an
 * applied event would return as a new key press.
 */
#include "core/KeyboardStateRelay.h"

#include "engine/MidiRecords.h"

namespace
{
bool isAnyNoteOn (const juce::MidiKeyboardState& state) noexcept
{
    for (int n = 0; n < 128; ++n)
        if (state.isNoteOnForChannels (0xffff, n))
            return true;
    return false;
}
} // namespace

KeyboardStateRelay::KeyboardStateRelay (std::array<juce::MidiKeyboardState*, numInputs> inputStates,
                                        juce::MidiKeyboardState& outputState,
                                        juce::MidiMessageCollector& messageCollector)
    : MessageThreadClock::Client (10),
      inputs (inputStates), output (outputState), collector (messageCollector)
{
    // The pointers are used unchecked here and again in the destructor, so the states must be real
    // and outlive the relay.
    for (auto* state : inputs)
        state->addListener (this);
    startTicking();
}

KeyboardStateRelay::~KeyboardStateRelay()
{
    stopTicking();
    for (auto* state : inputs)
        state->removeListener (this);
}

void KeyboardStateRelay::push (Ring& ring, const Event& event) noexcept
{
    if (! ring.push (event))
        dropped.fetch_add (1, std::memory_order_relaxed);
}

void KeyboardStateRelay::addEvent (juce::MidiBuffer& midi, const Event& event) noexcept
{
    const juce::uint8 bytes[] = { event.status, event.note, event.velocity };
    midi.addEvent (bytes, 3, 0);
}

void KeyboardStateRelay::followInput (int stream, juce::MidiBuffer& midi) noexcept
{
    if (! juce::isPositiveAndBelow (stream, numInputs))
        return;

    // The mask 0xe0 lets through 0x80 to 0x9f, the note-offs and note-ons of all channels: 0x93
    // becomes 0x80, while 0xa0 stays 0xa0 and is skipped. The walk must come before the drain
    // below, or notes that came from the state would be sent back to it.
    for (const auto metadata : midi)
        if (metadata.numBytes == 3 && (metadata.data[0] & 0xe0) == 0x80 && metadata.data[1] < 128)
            stage ({ (juce::int8) stream, metadata.data[0], metadata.data[1], metadata.data[2] });

    fromStates[(size_t) stream].drain ([&midi] (const Event& event) { addEvent (midi, event); });
}

// True when the output state is to follow: a note that changes.
bool KeyboardStateRelay::mirrorOutput (int channel, int note, bool isOn) noexcept
{
    if (! juce::isPositiveAndBelow (note, 128) || channel < 1 || channel > 16)
        return false;

    // One bit per channel: channel 3 has the bit 1 << 2 = 4, so a mask of 5 means the note is on
    // for channels 1 and 3.
    auto& mask = outputMirror[(size_t) note];
    const auto bit = (juce::uint16) (1u << (channel - 1));
    if (((mask & bit) != 0) == isOn)
        return false;

    mask = (juce::uint16) (isOn ? (mask | bit) : (mask & ~bit));
    return true;
}

void KeyboardStateRelay::followOutput (int channel, int note, bool isOn) noexcept
{
    // mirrorOutput has checked the ranges, so channel - 1 fits the low four bits: an on for
    // channel 3 becomes 0x92.
    if (mirrorOutput (channel, note, isOn))
        stage ({ (juce::int8) numInputs, (juce::uint8) ((isOn ? 0x90 : 0x80) | (channel - 1)),
                 (juce::uint8) note, (juce::uint8) (isOn ? 127 : 0) });
}

void KeyboardStateRelay::followGenerated (int channel, const juce::MidiBuffer& generated) noexcept
{
    for (const auto metadata : MidiRecords (generated))
        followGeneratedEvent (channel, metadata.data, metadata.numBytes);
}

void KeyboardStateRelay::takeCollectedNotes (juce::MidiBuffer& midi) noexcept
{
    collected.drain ([&midi] (const Event& event) { addEvent (midi, event); });
}

void KeyboardStateRelay::collectNote (const juce::MidiMessage& message)
{
    if (! message.isNoteOnOrOff())
        return;
    const auto* data = message.getRawData();
    push (collected, { 0, data[0], data[1], data[2] });
}

void KeyboardStateRelay::allInputNotesOff()
{
    // What the audio thread queued first, so the states know every key held.
    applyPending();
    // applying is false again by now, so the note-offs raised by allNotesOff, where 0 means all
    // channels, pass through forward to the audio thread.
    for (auto* state : inputs)
        if (isAnyNoteOn (*state)) // most loads find no key held; releasing walks 16 x 128 keys
            state->allNotesOff (0);
}

void KeyboardStateRelay::applyPending()
{
    const juce::ScopedValueSetter<bool> ours (applying, true);
    toStates.drain ([this] (const Event& event)
                    {
                        auto* state = event.target < numInputs ? inputs[(size_t) event.target] : &output;
                        const auto bytes = juce::MidiMessage (event.status, event.note, event.velocity);
                        state->processNextMidiEvent (bytes);
                    });
}

void KeyboardStateRelay::clockTicked()
{
    applyPending();

    // The buffer is reused and the collector adds to it, so without the clear the last tick's
    // notes would be collected again.
    collectorScratch.clear();
    collector.removeNextBlockOfMessages (collectorScratch, 4096);
    for (const auto metadata : collectorScratch)
        collectNote (metadata.getMessage());
}

void KeyboardStateRelay::forward (juce::MidiKeyboardState* source, const Event& event)
{
    if (applying)
        return;
    for (int s = 0; s < numInputs; ++s)
        if (inputs[(size_t) s] == source)
            push (fromStates[(size_t) s], event);
}

void KeyboardStateRelay::handleNoteOn (juce::MidiKeyboardState* source, int channel, int note, float velocity)
{
    // MIDI reads a note-on with velocity 0 as a note-off, hence the lower limit of 1: a velocity
    // of 0.001 rounds to 0 and is sent as 1, and 0.5 is sent as 64.
    forward (source, { 0, (juce::uint8) (0x90 | (channel - 1)), (juce::uint8) note,
                       (juce::uint8) juce::jlimit (1, 127, juce::roundToInt (velocity * 127.0f)) });
}

void KeyboardStateRelay::handleNoteOff (juce::MidiKeyboardState* source, int channel, int note, float)
{
    forward (source, { 0, (juce::uint8) (0x80 | (channel - 1)), (juce::uint8) note, 0 });
}
