#include "core/MidiExportRecorder.h"

#include "engine/MidiRecords.h"
#include "engine/SpinFlagLock.h"
#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr double fallbackTempo = 120.0;
constexpr double wholeBeatTolerance = 0.0001;

void copyOutOfRing (const std::uint8_t* ring, std::int64_t start, int size, std::uint8_t* dest) noexcept
{
    const auto offset = (int) (start % MidiExportRecorder::longMessageBytes);
    const auto first = std::min (size, MidiExportRecorder::longMessageBytes - offset);
    std::memcpy (dest, ring + offset, (size_t) first);
    std::memcpy (dest + first, ring, (size_t) (size - first));
}
} // namespace

MidiExportRecorder::MidiExportRecorder()
    : events (new Event[(size_t) ringCapacity]),
      longMessages (new std::uint8_t[(size_t) longMessageBytes]),
      staged (new StagedEvent[(size_t) stagingCapacity]),
      stagedBytes (new std::uint8_t[(size_t) longMessageBytes])
{
}

void MidiExportRecorder::prepare (double newSampleRate) noexcept
{
    wasPlaying = false;
    if (newSampleRate > 0.0 && std::isfinite (newSampleRate))
        sampleRate = newSampleRate;
    recordingStartBeat = 0.0;
    currentBeat = 0.0;
    lastBpm = 0.0;
}

bool MidiExportRecorder::followTransport (const Transport& transport) noexcept
{
    // Nonsense counts as the fallback too, so no NaN ever reaches a time stamp.
    auto tempo = transport.tempo;
    auto position = transport.beat;
    const auto playing = transport.playing;
    if (! (tempo > 0.0 && std::isfinite (tempo)))
        tempo = fallbackTempo;
    if (! std::isfinite (position))
        position = 0.0;

    bpm = tempo;
    blockSampleRate = sampleRate;

    if ((! wasPlaying && playing) || tempo != lastBpm)
    {
        // What waits in the staging area belongs to the recording that ends.
        numStaged = 0;
        numStagedBytes = 0;
        const SpinFlagLock lock (lockFlag, SpinFlagLock::TryOnly{});
        if (lock.isLocked())
        {
            clearRing();
            clearPending = false;
            completeBeat = position;
        }
        else
        {
            clearPending = true;
        }
        currentBeat = position;
        recordingStartBeat = position;
        takeStartBeat = position;
        takeSamples = 0;
        lastBpm = tempo;
    }

    wasPlaying = playing;
    return playing;
}

// One rounding: a bar that ends on a sample comes out whole.
double MidiExportRecorder::beatsFor (double samples) const noexcept
{
    return beatsAt (samples, bpm, blockSampleRate);
}

// The position after the take's samples, counted whole rather than summed
// block by block, so that a bar ending with this block counts now.
double MidiExportRecorder::advanceTake (int numSamples) noexcept
{
    takeSamples += numSamples;
    const auto beat = takeStartBeat + beatsFor ((double) takeSamples);
    currentBeat = beat;
    return beat;
}

MidiExportRecorder::Capture MidiExportRecorder::beginBlock (const Transport& transport, int numSamples,
                                                             double& blockStart) noexcept
{
    if (! followTransport (transport))
        return Capture::off;

    blockStart = currentBeat.load();
    const auto blockEnd = advanceTake (numSamples);
    if (lockFlag.exchange (1, std::memory_order_acquire) != 0)
        return Capture::staged;

    // Most blocks have nothing staged or asked: no call then. Under the flag
    // the block's end is seen only with its events, once they are stored.
    if (numStaged > 0 || clearPending || discardRequested.load (std::memory_order_relaxed))
        flushStaging();
    completeBeat = blockEnd;
    return Capture::stored;
}

void MidiExportRecorder::stageBuffer (const juce::MidiBuffer& buffer, int shiftSamples, double blockStart) noexcept
{
    const auto shiftBeats = shiftSamples > 0 ? beatsFor (shiftSamples) : 0.0;

    for (const auto metadata : buffer)
    {
        if (metadata.numBytes <= 0)
            continue;

        // A staging area full of events the ring could not take yet drops
        // the newest; the ring itself drops its oldest.
        if (numStaged == stagingCapacity)
            return;
        if (metadata.numBytes > longMessageBytes - numStagedBytes)
            continue;

        auto beat = beatsFor (metadata.samplePosition) + blockStart;
        if (isNoteOrPolyPressure (metadata.data[0]))
            beat -= shiftBeats;

        std::memcpy (stagedBytes.get() + numStagedBytes, metadata.data, (size_t) metadata.numBytes);
        staged[(size_t) numStaged++] = { beat, metadata.numBytes, numStagedBytes };
        numStagedBytes += metadata.numBytes;
    }
}

// Under the flag. The staging area belongs to the audio thread, so only the
// audio side can empty it: a reset asks, and is honoured here, under the flag,
// so that no block that began before the request flushes older events into
// the ring the reset emptied.
void MidiExportRecorder::flushStaging() noexcept
{
    if (discardRequested.exchange (false, std::memory_order_acquire))
    {
        numStaged = 0;
        numStagedBytes = 0;
    }

    if (clearPending)
    {
        clearRing();
        clearPending = false;
    }

    for (int i = 0; i < numStaged; ++i)
    {
        const auto& event = staged[(size_t) i];
        storeEvent (stagedBytes.get() + event.offset, event.size, event.beat);
    }
    numStaged = 0;
    numStagedBytes = 0;
}

void MidiExportRecorder::skipBlock (const juce::AudioPlayHead::CurrentPositionInfo& info, int numSamples) noexcept
{
    skipTransport (transportOf (info), numSamples);
}

void MidiExportRecorder::skipTransport (const Transport& transport, int numSamples) noexcept
{
    if (! followTransport (transport))
        return;

    const auto blockEnd = advanceTake (numSamples);
    const SpinFlagLock lock (lockFlag, SpinFlagLock::TryOnly{});
    if (lock.isLocked())
    {
        flushStaging();
        completeBeat = blockEnd;
    }
}

void MidiExportRecorder::storeEvent (const std::uint8_t* bytes, int size, double beat) noexcept
{
    Event event;
    event.beat = beat;
    event.size = size;

    if (size <= inlineBytes)
    {
        std::memcpy (event.data.bytes, bytes, (size_t) size);
    }
    else
    {
        if (size > longMessageBytes)
            return; // longer than everything the byte ring can hold

        event.data.longStart = longWrite;
        const auto offset = (int) (longWrite % longMessageBytes);
        const auto first = std::min (size, longMessageBytes - offset);
        std::memcpy (longMessages.get() + offset, bytes, (size_t) first);
        std::memcpy (longMessages.get(), bytes + first, (size_t) (size - first));
        longWrite += size;
        longRead = std::max (longRead, longWrite - longMessageBytes);
    }

    if (numStored() == ringCapacity)
        readPosition = wrapped (readPosition + 1, positionModulo);

    events[(size_t) wrapped (writePosition, ringCapacity)] = event;
    writePosition = wrapped (writePosition + 1, positionModulo);
}

int MidiExportRecorder::numStored() const noexcept
{
    return wrapped (writePosition - readPosition + positionModulo, positionModulo);
}

void MidiExportRecorder::clearRing() noexcept
{
    readPosition = 0;
    writePosition = 0;
    longRead = longWrite;
}

void MidiExportRecorder::reset() noexcept
{
    // Asked before the flag is taken, so the next block to get the flag sees
    // it (a block staged while the reset holds the flag goes too).
    discardRequested.store (true, std::memory_order_release);
    const SpinFlagLock lock (lockFlag);
    clearRing();
}

MidiExportRecorder::ExportWindow MidiExportRecorder::windowFor (double beat) noexcept
{
    const auto end = beat - std::fmod (beat, (double) beatsPerBar);
    const auto s = std::max (end - beatsPerBar * maxExportBars, 0.0);
    const auto start = s - std::fmod (s, (double) beatsPerBar);
    return { start, std::max (end, start) };
}

MidiExportRecorder::ExportWindow MidiExportRecorder::getExportWindow() const noexcept
{
    return windowFor (currentBeat.load());
}

int MidiExportRecorder::getNumCompleteBars() const noexcept
{
    const auto bars = juce::roundToInt ((getExportWindow().end - recordingStartBeat.load()) * 0.25);
    return juce::jlimit (0, maxExportBars, bars);
}

juce::MidiFile MidiExportRecorder::createMidiFile()
{
    if (snapshotEvents.empty())
    {
        snapshotEvents.resize ((size_t) ringCapacity);
        snapshotLongMessages.resize ((size_t) longMessageBytes);
    }

    // Under the flag only a plain copy: the audio thread may be spinning on it.
    int count = 0;
    std::int64_t heldLongFrom = 0;
    ExportWindow window;
    {
        const SpinFlagLock lock (lockFlag);
        count = numStored();
        const auto first = readPosition % ringCapacity;
        const auto firstPart = std::min (count, ringCapacity - first);
        std::memcpy (snapshotEvents.data(), events.get() + first, sizeof (Event) * (size_t) firstPart);
        std::memcpy (snapshotEvents.data() + firstPart, events.get(), sizeof (Event) * (size_t) (count - firstPart));
        if (longWrite != longRead)
            std::memcpy (snapshotLongMessages.data(), longMessages.get(), (size_t) longMessageBytes);
        heldLongFrom = longRead;
        window = windowFor (completeBeat); // what is still staged lies after it
    }

    if (count == 0)
        return {};

    juce::MidiMessageSequence recorded;
    juce::HeapBlock<std::uint8_t> longBytes ((size_t) longMessageBytes);
    for (int i = 0; i < count; ++i)
    {
        const auto& event = snapshotEvents[(size_t) i];
        auto beat = event.beat;
        if (const auto whole = std::round (beat); std::abs (beat - whole) < wholeBeatTolerance)
            beat = whole;

        if (event.size <= inlineBytes)
        {
            recorded.addEvent (juce::MidiMessage (event.data.bytes, event.size, beat));
        }
        else if (event.data.longStart >= heldLongFrom)
        {
            copyOutOfRing (snapshotLongMessages.data(), event.data.longStart, event.size, longBytes.get());
            recorded.addEvent (juce::MidiMessage (longBytes.get(), event.size, beat));
        }
    }

    recorded.sort();
    recorded.updateMatchedPairs();

    const auto [start, end] = window;
    juce::MidiMessageSequence exported;
    for (const auto* holder : recorded)
    {
        const auto& message = holder->message;
        const auto beat = message.getTimeStamp();
        if (beat < start || beat > end)
            continue;

        if (message.isNoteOn())
        {
            if (beat >= end)
                continue;

            // A note still sounding at the end of the window ends there.
            const auto* noteOff = holder->noteOffObject;
            if (noteOff == nullptr || noteOff->message.getTimeStamp() > end)
                exported.addEvent (juce::MidiMessage::noteOff (message.getChannel(), message.getNoteNumber(), (std::uint8_t) 0)
                                       .withTimeStamp (end));
        }
        exported.addEvent (message);
    }

    exported.sort();
    exported.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (end));

    // Move the bar holding the first event to the start of the file.
    const auto firstBeat = exported.getStartTime();
    exported.addTimeToMessages (std::fmod (firstBeat, (double) beatsPerBar) - firstBeat);

    for (auto* holder : exported)
        holder->message.setTimeStamp (std::max (0.0, holder->message.getTimeStamp() * ticksPerQuarterNote));

    const std::uint8_t channelPrefix[] = { 0xff, 0x20, 0x01, 0x00 };
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage (channelPrefix, (int) sizeof (channelPrefix), 0.0));
    track.addSequence (exported, 0.0);

    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarterNote);
    file.addTrack (track);
    return file;
}
