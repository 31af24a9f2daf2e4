#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** What a test host plays at: rate, block size, tempo, transport and loop. */
struct TransportSettings
{
    double sampleRate = 48000.0;
    int blockSize = 512;
    double bpm = 120.0;
    bool reportTempo = true;
    bool playing = true;
    bool looping = false;
    double loopStartPpq = 0.0, loopEndPpq = 0.0;
};

/** A host transport for tests: tempo, 4/4, playing flag and an optional loop,
    advanced by the test host after every block. */
class ScriptedPlayHead : public juce::AudioPlayHead
{
public:
    explicit ScriptedPlayHead (const TransportSettings& transportSettings) : settings (transportSettings) {}

    juce::Optional<PositionInfo> getPosition() const override;

    /** Moves the transport on by the samples of one block; wraps at the loop end. */
    void advance (int numSamples);

    /** Samples until the loop end, or -1 when not looping or already past it. */
    juce::int64 samplesUntilLoopEnd() const;

    const TransportSettings settings;
    juce::int64 timeInSamples = 0;

private:
    double samplesPerQuarter() const { return settings.sampleRate * 60.0 / settings.bpm; }
};
