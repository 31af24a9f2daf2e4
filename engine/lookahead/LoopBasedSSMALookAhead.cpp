/*
 * Turns the host's tempo into the look-ahead window, in samples, and recomputes it only when the
 * tempo differs from the last one.
 */
#include "engine/lookahead/LoopBasedSSMALookAhead.h"

LoopBasedSSMALookAhead::LoopBasedSSMALookAhead() = default;
LoopBasedSSMALookAhead::~LoopBasedSSMALookAhead() = default;

void LoopBasedSSMALookAhead::prepare (double newSampleRate, int)
{
    if (newSampleRate > 0.0)
        sampleRate = newSampleRate;
    // No real tempo equals -1, so the next updateWindow cannot return early.
    lastTempo = -1.0; // the window follows the new rate
}

void LoopBasedSSMALookAhead::updateWindow (const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    auto tempo = lastTempo > 0.0 ? lastTempo : 120.0;
    if (const auto bpm = position.getBpm(); bpm.hasValue() && *bpm > 0.0)
        tempo = juce::jlimit (1.0, 999.0, *bpm);

    if (tempo == lastTempo)
        return;

    lastTempo = tempo;
    secondsPerBeat = 60.0 / tempo;
    // At 120 BPM and 44100 Hz this is 44100 * 0.5 * 0.125 = 2756.25, rounded to 2756.
    window = juce::roundToInt (sampleRate * secondsPerBeat * 0.125);
}

LoopBasedSSMALookAhead::Position LoopBasedSSMALookAhead::readPosition (juce::AudioPlayHead* playHead)
{
    if (playHead == nullptr)
        return {};
    return playHead->getPosition();
}
