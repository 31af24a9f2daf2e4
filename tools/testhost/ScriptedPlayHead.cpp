#include "tools/testhost/ScriptedPlayHead.h"

juce::Optional<juce::AudioPlayHead::PositionInfo> ScriptedPlayHead::getPosition() const
{
    PositionInfo info;
    const auto ppq = (double) timeInSamples / samplesPerQuarter();
    if (reportTempo)
        info.setBpm (bpm);
    info.setTimeSignature (TimeSignature { 4, 4 });
    info.setTimeInSamples (timeInSamples);
    info.setTimeInSeconds ((double) timeInSamples / sampleRate);
    info.setPpqPosition (ppq);
    info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
    info.setIsPlaying (playing);
    info.setIsLooping (looping);
    if (looping)
        info.setLoopPoints (LoopPoints { loopStartPpq, loopEndPpq });
    return info;
}

juce::int64 ScriptedPlayHead::samplesUntilLoopEnd() const
{
    if (! looping || loopEndPpq <= loopStartPpq)
        return -1;
    const auto end = (juce::int64) std::llround (loopEndPpq * samplesPerQuarter());
    return end > timeInSamples ? end - timeInSamples : -1;
}

void ScriptedPlayHead::advance (int numSamples)
{
    if (! playing)
        return;

    const auto untilEnd = samplesUntilLoopEnd();
    timeInSamples += numSamples;
    if (untilEnd >= 0 && numSamples >= untilEnd)
        timeInSamples = (juce::int64) std::llround (loopStartPpq * samplesPerQuarter()) + (numSamples - untilEnd);
}
