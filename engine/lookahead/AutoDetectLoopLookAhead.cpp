#include "engine/lookahead/AutoDetectLoopLookAhead.h"

#include "engine/SpinFlagLock.h"
#include "engine/StageBuffer.h"

AutoDetectLoopLookAhead::AutoDetectLoopLookAhead (PrepareChord prepare) : prepareChord (std::move (prepare)) {}
AutoDetectLoopLookAhead::~AutoDetectLoopLookAhead() = default;

void AutoDetectLoopLookAhead::prepare (double newSampleRate, int blockSize)
{
    LoopBasedSSMALookAhead::prepare (newSampleRate, blockSize);
    runningCount = 0;
    positionInLoop = 0;
    markerTakenOver = -1;
    loopDetected = false;
}

bool AutoDetectLoopLookAhead::detectLoop (juce::int64 hostPosition, int sampleOffset) noexcept
{
    const auto& triggers = shared->loopTriggers;
    const auto size = triggers.size();
    if (size <= runLength + 1)
        return false;

    const auto newest = size - runLength;
    const auto matches = [&] (int earlier)
    {
        for (int i = 0; i < runLength; ++i)
        {
            const auto& a = triggers[earlier + i].message;
            const auto& b = triggers[newest + i].message;
            if (a.getNoteNumber() != b.getNoteNumber() || a.getVelocity() != b.getVelocity())
                return false;

            if (i > 0)
            {
                const auto gapA = triggers[earlier + i].position - triggers[earlier + i - 1].position;
                const auto gapB = triggers[newest + i].position - triggers[newest + i - 1].position;
                if (std::abs (gapA - gapB) > gapTolerance)
                    return false;
            }
        }
        return true;
    };

    for (int earlier = newest - 1; earlier >= 0; --earlier)
    {
        if (! matches (earlier))
            continue;

        const SpinFlagLock lock (shared->markerLock);
        shared->loopMarker = hostPosition;
        shared->loopOffset = triggers[earlier + runLength - 1].position - sampleOffset;
        return true;
    }
    return false;
}

void AutoDetectLoopLookAhead::process (juce::MidiBuffer& midi, const Position& position, int numSamples)
{
    if (! position.hasValue() || position->getIsLooping())
        return;

    // The shared flag is taken only to change the state, not every block.
    if (! position->getIsPlaying())
    {
        if (shared->looping.load (std::memory_order_relaxed))
        {
            const SpinFlagLock lock (shared->lock);
            shared->looping.store (false, std::memory_order_relaxed);
        }
        return;
    }

    if (! shared->looping.load (std::memory_order_relaxed))
    {
        const SpinFlagLock lock (shared->lock);
        if (! shared->looping.load (std::memory_order_relaxed))
        {
            shared->looping.store (true, std::memory_order_relaxed);
            shared->loopTriggers.clear();
            loopDetected = false;
        }
    }

    updateWindow (*position);

    const auto hostPosition = position->getTimeInSamples().orFallback (0);
    {
        // Every instance counts the host's block once.
        const SpinFlagLock lock (shared->counterLock);
        if (hostPosition != shared->lastCountedPosition)
        {
            shared->lastCountedPosition = hostPosition;
            shared->sampleCounter += numSamples;
        }
        runningCount = shared->sampleCounter;
    }

    {
        const SpinFlagLock lock (shared->markerLock);
        if (shared->loopMarker != markerTakenOver)
        {
            markerTakenOver = shared->loopMarker;
            positionInLoop = shared->loopOffset + hostPosition - shared->loopMarker;
        }
    }

    const auto w = (juce::int64) window;
    int noteToPrepare = -1;
    {
        const SpinFlagLock lock (shared->lock);

        StageBuffer::forEachShortEvent (midi, [&] (const juce::MidiMessage& message, int t)
        {
            if (! isTrigger (message))
                return;

            shared->loopTriggers.push (message, runningCount + t, true);
            loopDetected = detectLoop (hostPosition, t);
        });

        if (loopDetected)
        {
            const auto& triggers = shared->loopTriggers;
            for (int i = 0; i < triggers.size(); ++i)
            {
                const auto t = triggers[i].position - w;
                if (t >= positionInLoop && t < positionInLoop + numSamples)
                {
                    noteToPrepare = triggers[i].message.getNoteNumber();
                    break;
                }
            }
        }
    }

    // Outside the shared lock: the chord state takes its own.
    if (noteToPrepare >= 0 && prepareChord != nullptr)
        prepareChord (noteToPrepare);

    positionInLoop += numSamples;
}
