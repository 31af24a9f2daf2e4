/*
 * Derives a whole transport position from one sample counter, which advance moves between blocks
 * and getPosition turns into seconds, quarter notes and bars. The loop is given in quarter notes
 * and converted to samples when needed.
 */
#include "tools/testhost/ScriptedPlayHead.h"

juce::Optional<juce::AudioPlayHead::PositionInfo> ScriptedPlayHead::getPosition() const
{
    PositionInfo info;
    const auto ppq = (double) timeInSamples / samplesPerQuarter();
    if (settings.reportTempo)
        info.setBpm (settings.bpm);
    info.setTimeSignature (TimeSignature { 4, 4 });
    info.setTimeInSamples (timeInSamples);
    info.setTimeInSeconds ((double) timeInSamples / settings.sampleRate);
    info.setPpqPosition (ppq);
    // A 4/4 bar is four quarter notes long, so position 9.5 gives a last bar start of 8.
    info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
    info.setIsPlaying (settings.playing);
    info.setIsLooping (settings.looping);
    if (settings.looping)
        info.setLoopPoints (LoopPoints { settings.loopStartPpq, settings.loopEndPpq });
    return info;
}

juce::int64 ScriptedPlayHead::samplesUntilLoopEnd() const
{
    if (! settings.looping || settings.loopEndPpq <= settings.loopStartPpq)
        return -1;
    // At 48000 Hz and 120 bpm a quarter note is 24000 samples, so a loop end of 4 lies at 96000.
    // Standing exactly on the end gives -1, not 0.
    const auto end = (juce::int64) std::llround (settings.loopEndPpq * samplesPerQuarter());
    return end > timeInSamples ? end - timeInSamples : -1;
}

void ScriptedPlayHead::advance (int numSamples)
{
    if (! settings.playing)
        return;

    // Must be read before the counter moves. With 200 samples left, a block of 512 lands 312
    // samples after the loop start.
    const auto untilEnd = samplesUntilLoopEnd();
    timeInSamples += numSamples;
    if (untilEnd >= 0 && numSamples >= untilEnd)
        timeInSamples = (juce::int64) std::llround (settings.loopStartPpq * samplesPerQuarter()) + (numSamples - untilEnd);
}
