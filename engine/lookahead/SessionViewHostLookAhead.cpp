#include "engine/lookahead/SessionViewHostLookAhead.h"

SessionViewHostLookAhead::SessionViewHostLookAhead (PrepareChord prepareChord)
    : autoDetect (prepareChord), hostLoop (prepareChord)
{
}

SessionViewHostLookAhead::~SessionViewHostLookAhead() = default;

void SessionViewHostLookAhead::prepare (double newSampleRate, int blockSize)
{
    LoopBasedSSMALookAhead::prepare (newSampleRate, blockSize);
    autoDetect.prepare (newSampleRate, blockSize);
    hostLoop.prepare (newSampleRate, blockSize);
}

void SessionViewHostLookAhead::process (juce::MidiBuffer& midi, juce::AudioPlayHead* playHead, int numSamples)
{
    const auto position = readPosition (playHead);
    if (! position.hasValue())
        return;

    if (position->getIsLooping())
        hostLoop.process (midi, playHead, numSamples);
    else
        autoDetect.process (midi, playHead, numSamples);
}
