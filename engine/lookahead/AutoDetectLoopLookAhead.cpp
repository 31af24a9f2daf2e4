/*
 * Recognises when the player repeats an earlier run of triggers and has the chord for the next
 * expected one prepared ahead of time. While the host plays without looping, process records the
 * block's triggers in a ring shared by the instances, and detectLoop compares the newest run with
 * earlier ones. A match publishes a shared offset and marker, from which each instance derives its
 * own position in the loop. The note due one window after that position then goes to prepareChord.
 */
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
    // A value no normal host position equals, so the next playing block takes over the shared
    // marker again.
    markerTakenOver = -1;
    loopDetected = false;
}

// size ends the search at one trigger: with 10 entries copied and 3 of them new, process passes 8,
// 9 and 10 in turn. The last result stands, so a final trigger that completes no repeat switches
// detection off.
bool AutoDetectLoopLookAhead::detectLoop (int size, juce::int64 hostPosition, int sampleOffset) noexcept
{
    if (size <= runLength + 1)
        return false;

    const auto newest = size - runLength;
    const auto matches = [&] (int earlier)
    {
        for (int i = 0; i < runLength; ++i)
        {
            const auto& a = copied[(size_t) (earlier + i)];
            const auto& b = copied[(size_t) (newest + i)];
            if (a.note != b.note || a.velocity != b.velocity)
                return false;

            // Gaps are compared rather than positions, since the repeat lies later in time; the
            // first entry has no gap inside the run.
            if (i > 0)
            {
                const auto gapA = a.position - copied[(size_t) (earlier + i - 1)].position;
                const auto gapB = b.position - copied[(size_t) (newest + i - 1)].position;
                if (std::abs (gapA - gapB) > gapTolerance)
                    return false;
            }
        }
        return true;
    };

    // Going backwards finds the most recent repeat first. The two runs may overlap, as the search
    // starts one entry before the newest run.
    for (int earlier = newest - 1; earlier >= 0; --earlier)
    {
        if (! matches (earlier))
            continue;

        const SpinFlagLock lock (shared->markerLock);
        // The recorded position that this block's start corresponds to: an earlier trigger at
        // 48000 matched by one at offset 100 gives 47900.
        shared->loopOffset = copied[(size_t) (earlier + runLength - 1)].position - sampleOffset;
        shared->loopMarker.store (hostPosition, std::memory_order_relaxed);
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
        // Tested again under the lock, so that only the first instance to see playback start
        // empties the ring; a second clear would wipe triggers already recorded.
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
        // Instances given the same host position share one count. From 0, a block of 512 makes
        // them all read 512, and a trigger at offset 100 is recorded at 612.
        if (hostPosition != shared->lastCountedPosition)
        {
            shared->lastCountedPosition = hostPosition;
            shared->sampleCounter += numSamples;
        }
        runningCount = shared->sampleCounter;
    }

    if (shared->loopMarker.load (std::memory_order_relaxed) != markerTakenOver)
    {
        // Marker and offset are read as the pair detectLoop wrote. With offset 47900, a block 512
        // samples after the marker starts at 48412.
        const SpinFlagLock lock (shared->markerLock);
        markerTakenOver = shared->loopMarker.load (std::memory_order_relaxed);
        positionInLoop = shared->loopOffset + hostPosition - markerTakenOver;
    }

    // Under the flag that every instance's audio thread takes, the block's
    // triggers are recorded and the ring copied; the search runs on the copy.
    {
        const SpinFlagLock lock (shared->lock);

        numRecorded = 0;
        StageBuffer::forEachShortEvent (midi, [&] (const juce::MidiMessage& message, int t)
        {
            if (! isTrigger (message))
                return;

            shared->loopTriggers.push (message, runningCount + t, true);
            // Dropping the oldest offset keeps the rest lined up with the newest entries of the
            // copy.
            if (numRecorded == (int) recordedOffsets.size())
            {
                std::move (recordedOffsets.begin() + 1, recordedOffsets.end(), recordedOffsets.begin());
                --numRecorded;
            }
            recordedOffsets[(size_t) numRecorded++] = t;
        });

        const auto& triggers = shared->loopTriggers;
        numCopied = numRecorded > 0 || loopDetected ? triggers.size() : 0;
        for (int i = 0; i < numCopied; ++i)
        {
            const auto& message = triggers[i].message;
            copied[(size_t) i] = { message.getNoteNumber(), message.getVelocity(), triggers[i].position };
        }
    }

    // Each recorded trigger is looked for as it arrived: the copy up to it.
    for (int r = 0; r < numRecorded; ++r)
        loopDetected = detectLoop (numCopied - (numRecorded - 1 - r), hostPosition, recordedOffsets[(size_t) r]);

    const auto w = (juce::int64) window;
    int noteToPrepare = -1;
    if (loopDetected)
    {
        for (int i = 0; i < numCopied; ++i)
        {
            // With a window of 2048, loop position 47900 and 512 samples, triggers recorded from
            // 49948 to 50459 qualify; the first one found is taken.
            const auto t = copied[(size_t) i].position - w;
            if (t >= positionInLoop && t < positionInLoop + numSamples)
            {
                noteToPrepare = copied[(size_t) i].note;
                break;
            }
        }
    }

    // Outside the shared lock: the chord state takes its own.
    if (noteToPrepare >= 0 && prepareChord != nullptr)
        prepareChord (noteToPrepare);

    positionInLoop += numSamples;
}
