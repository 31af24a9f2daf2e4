/*
 * Hands each block to one of two look-aheads, chosen anew per block by whether the host reports a
 * loop.
 */
#include "engine/lookahead/SessionViewHostLookAhead.h"

SessionViewHostLookAhead::SessionViewHostLookAhead (PrepareChord prepareChord)
    : autoDetect (prepareChord), hostLoop (prepareChord)
{
}

SessionViewHostLookAhead::~SessionViewHostLookAhead() = default;

void SessionViewHostLookAhead::prepare (double newSampleRate, int blockSize)
{
    // All three keep their own sample rate, and both members must be ready because the choice can
    // change from one block to the next.
    LoopBasedSSMALookAhead::prepare (newSampleRate, blockSize);
    autoDetect.prepare (newSampleRate, blockSize);
    hostLoop.prepare (newSampleRate, blockSize);
}

void SessionViewHostLookAhead::process (juce::MidiBuffer& midi, const Position& position, int numSamples)
{
    if (! position.hasValue())
        return;

    if (position->getIsLooping())
        hostLoop.process (midi, position, numSamples);
    else
        autoDetect.process (midi, position, numSamples);
}
