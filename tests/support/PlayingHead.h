#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>

namespace testing_support
{
/** A transport that plays at 120 bpm from sample 0 at 48 kHz; the thread
    that runs the blocks advances it, any thread may read it. */
struct PlayingHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setIsPlaying (true);
        const auto now = samples.load();
        info.setTimeInSamples (now);
        info.setPpqPosition ((double) now / 24000.0);
        return info;
    }

    std::atomic<juce::int64> samples { 0 };
};
} // namespace testing_support
