/*
 * Checks how MIDI events travel from input buffers through registered route functions to output
 * buffers. A route is bound to one input and returns the index of the output that gets the
 * message. The first test sends one message at a time through a fresh router and compares the
 * positions at which it comes out; the second fills several buffers and records which routes ran.
 */
#include "core/MidiRouter.h"

#include <gtest/gtest.h>

namespace
{
struct Routed
{
    std::vector<int> chordPositions, melodyPositions;
};

// Both routes listen on input 0, so each message is offered to both and may land in either output,
// in both or in neither. The two outputs have to exist beforehand, because the router drops a
// message whose output index is out of range.
Routed routeOne (const juce::MidiMessage& message, int position)
{
    MidiRouter router;
    router.addRoute (0, &MidiRouter::chordRoute);
    router.addRoute (0, &MidiRouter::melodyRoute);

    juce::Array<juce::MidiBuffer> inputs, outputs;
    inputs.resize (1);
    outputs.resize (2);
    inputs.getReference (0).addEvent (message, position);
    router.route (inputs, outputs);

    Routed routed;
    for (const auto metadata : outputs.getReference (0))
        routed.chordPositions.push_back (metadata.samplePosition);
    for (const auto metadata : outputs.getReference (1))
        routed.melodyPositions.push_back (metadata.samplePosition);
    return routed;
}
} // namespace

TEST (MidiRouting, SplitsInputAtMiddleC)
{
    struct Case
    {
        juce::MidiMessage in;
        bool toChords, toMelody;
    };
    // Notes and polyphonic aftertouch carry a note number and split at 60: 59 goes to chords, 60
    // to melody, on whatever channel. Channel-wide messages, song position and start reach both
    // sides, while clock and 0xfe reach neither.
    const Case cases[] = {
        { juce::MidiMessage::noteOn (1, 59, 0.5f), true, false },
        { juce::MidiMessage::noteOn (16, 59, 0.5f), true, false },
        { juce::MidiMessage::noteOff (3, 59), true, false },
        { juce::MidiMessage::noteOn (1, 60, 0.5f), false, true },
        { juce::MidiMessage::aftertouchChange (1, 72, 40), false, true },
        { juce::MidiMessage::aftertouchChange (1, 40, 40), true, false },
        { juce::MidiMessage::controllerEvent (5, 7, 64), true, true },
        { juce::MidiMessage::pitchWheel (2, 9000), true, true },
        { juce::MidiMessage::programChange (1, 3), true, true },
        { juce::MidiMessage::channelPressureChange (1, 3), true, true },
        { juce::MidiMessage::songPositionPointer (4), true, true },
        { juce::MidiMessage::midiStart(), true, true },
        { juce::MidiMessage::midiClock(), false, false },
        { juce::MidiMessage (0xfe), false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.in.getDescription().toStdString());
        // A position other than zero shows that routing keeps the event's sample offset.
        const auto routed = routeOne (c.in, 77);
        EXPECT_EQ (routed.chordPositions, c.toChords ? std::vector<int> { 77 } : std::vector<int> {});
        EXPECT_EQ (routed.melodyPositions, c.toMelody ? std::vector<int> { 77 } : std::vector<int> {});
    }
}

TEST (MidiRouting, CallsRoutesInRegistrationOrderAndIgnoresMissingOutputs)
{
    MidiRouter router;
    std::vector<int> calls;
    router.addRoute (0, [&] (const juce::MidiMessage&) { calls.push_back (1); return 5; });   // no such output
    router.addRoute (0, [&] (const juce::MidiMessage&) { calls.push_back (2); return 0; });
    // A negative result drops the message, though the route has still been called.
    router.addRoute (1, [&] (const juce::MidiMessage&) { calls.push_back (3); return -1; });
    router.addRoute (7, [&] (const juce::MidiMessage&) { calls.push_back (4); return 0; });  // no such input

    juce::Array<juce::MidiBuffer> inputs, outputs;
    inputs.resize (2);
    outputs.resize (1);
    inputs.getReference (0).addEvent (juce::MidiMessage::noteOn (1, 50, 0.5f), 3);
    inputs.getReference (1).addEvent (juce::MidiMessage::noteOn (1, 51, 0.5f), 4);
    outputs.getReference (0).addEvent (juce::MidiMessage::noteOn (1, 1, 0.5f), 0); // route appends

    router.route (inputs, outputs);

    EXPECT_EQ (calls, (std::vector<int> { 1, 2, 3 }));
    // The two events are the one already there at 0 and note 50, added at 3 by the second route.
    // Note 51 at 4 was dropped, so the last time stays 3.
    EXPECT_EQ (outputs.getReference (0).getNumEvents(), 2);
    EXPECT_EQ (outputs.getReference (0).getLastEventTime(), 3);
}
