#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <functional>
#include <map>

/** Spreads the events of input buffers over output buffers by routing
    functions. A function gets one message (time stamp = sample position in the
    block) and returns the output index, or a negative number for none.

    Routes are added while the owner is constructed (message thread); `route`
    runs on the audio thread, takes no lock and only appends to the outputs. */
class MidiRouter
{
public:
    using RoutingFunction = std::function<int (const juce::MidiMessage&)>;

    void addRoute (int inputIndex, RoutingFunction function);

    /** Appends to the outputs; the caller clears them first. */
    void route (const juce::Array<juce::MidiBuffer>& inputs, juce::Array<juce::MidiBuffer>& outputs) const;

    /** The processor's two routes: below note 60 to stream 0, from 60 up to
        stream 1; MIDI clock and active sensing to neither; all else to both. */
    static int chordRoute (const juce::MidiMessage& message);
    static int melodyRoute (const juce::MidiMessage& message);

private:
    std::multimap<int, RoutingFunction> routes;
};
