#include "engine/lookahead/HostLoopLookAhead.h"

#include "engine/SpinFlagLock.h"
#include "engine/StageBuffer.h"

namespace
{
// Whether position lies in the stretch the cleaner passed from `from` up to
// (not including) `to`, wrapping at the loop end.
bool isInPassedRange (juce::int64 position, juce::int64 from, juce::int64 to) noexcept
{
    if (from <= to)
        return position >= from && position < to;
    return position >= from || position < to;
}
} // namespace

HostLoopLookAhead::HostLoopLookAhead (PrepareChord prepare) : prepareChord (std::move (prepare)) {}
HostLoopLookAhead::~HostLoopLookAhead() = default;

void HostLoopLookAhead::prepare (double newSampleRate, int blockSize)
{
    LoopBasedSSMALookAhead::prepare (newSampleRate, blockSize);
    positionInLoop = 0;
    lastBlockLength = 0;
}

void HostLoopLookAhead::clean (juce::int64 from, juce::int64 to) noexcept
{
    // Only the loop's triggers are cleaned; a pending trigger crosses over
    // once the cleaner has passed it, replacing last pass's one.
    shared->loopTriggers.removeIf ([&] (const RecordedTrigger& entry)
                                   { return isInPassedRange (entry.position, from, to); });

    auto& pending = shared->pendingTriggers;
    for (int i = 0; i < pending.size(); ++i)
        if (isInPassedRange (pending[i].position, from, to))
            shared->loopTriggers.push (pending[i].message, pending[i].position, true);

    pending.removeIf ([&] (const RecordedTrigger& entry)
                      { return isInPassedRange (entry.position, from, to); });
}

void HostLoopLookAhead::process (juce::MidiBuffer& midi, const Position& position, int numSamples)
{
    if (! position.hasValue())
        return;

    if (! position->getIsLooping())
    {
        // The shared flag is taken only to change the state, not every block.
        if (shared->looping.load (std::memory_order_relaxed))
        {
            const SpinFlagLock lock (shared->lock);
            shared->looping.store (false, std::memory_order_relaxed);
        }
        return;
    }

    updateWindow (*position);

    const auto loopPoints = position->getLoopPoints();
    const auto samplesPerBeat = secondsPerBeat * sampleRate;
    juce::int64 newStart = 0, newEnd = loopEnd;
    if (loopPoints.hasValue())
    {
        newStart = juce::roundToInt (loopPoints->ppqStart * samplesPerBeat);
        if (loopPoints->ppqEnd >= 0.0)
            newEnd = juce::roundToInt (loopPoints->ppqEnd * samplesPerBeat);
    }
    newStart = juce::jmin (newStart, newEnd);

    if (newStart != loopStart || newEnd != loopEnd)
    {
        loopStart = newStart;
        loopEnd = newEnd;
        const SpinFlagLock lock (shared->lock);
        shared->loopTriggers.clear();
        shared->cleanedPosition = 0;
    }

    const auto loopLength = loopEnd - loopStart;
    const auto hostPosition = position->getTimeInSamples().orFallback (0);
    if (loopLength <= 0 || hostPosition + numSamples < loopStart || hostPosition > loopEnd)
        return;

    // A stopped transport stands at one place: nothing passes, and preparing
    // the same chord every block would override the chords played meanwhile.
    if (! position->getIsPlaying())
        return;

    positionInLoop = hostPosition - loopStart;
    const auto p = positionInLoop;
    const auto w = (juce::int64) window;
    int noteToPrepare = -1;

    {
        const SpinFlagLock lock (shared->lock);

        if (! shared->looping.load (std::memory_order_relaxed))
        {
            shared->looping.store (true, std::memory_order_relaxed);
            shared->cleanedPosition = p;
        }

        auto c = p - w;
        if (c < 0)
            c += loopLength;
        const auto q = shared->cleanedPosition;
        if (c != q && ((c > q && c - q < 3 * w) || (c < q && q - c >= 3 * w)))
        {
            clean (q, c);
            shared->cleanedPosition = c;
        }

        StageBuffer::forEachShortEvent (midi, [&] (const juce::MidiMessage& message, int t)
        {
            if (! isTrigger (message))
                return;

            auto triggerPosition = p + t;
            triggerPosition = juce::jmax ((juce::int64) 0, triggerPosition % loopLength);

            shared->pendingTriggers.push (message, triggerPosition, false);
        });

        const auto& triggers = shared->loopTriggers;
        for (int i = 0; i < triggers.size(); ++i)
        {
            const auto t = ((triggers[i].position - w) % loopLength + loopLength) % loopLength;

            // A block that runs over the loop end also reaches the loop's start.
            if ((t >= p && t < p + numSamples) || (t + loopLength >= p && t + loopLength < p + numSamples))
            {
                noteToPrepare = triggers[i].message.getNoteNumber();
                break;
            }
        }
    }

    // Outside the shared lock: the chord state takes its own.
    if (noteToPrepare >= 0 && prepareChord != nullptr)
        prepareChord (noteToPrepare);

    lastBlockLength = numSamples;
}
