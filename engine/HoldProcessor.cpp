#include "engine/HoldProcessor.h"

#include "engine/MidiRecords.h"
#include "engine/StageBuffer.h"

#include <cmath>

namespace
{
juce::uint16 channelBit (int channel) noexcept
{
    return (juce::uint16) (1u << (juce::jlimit (1, 16, channel) - 1));
}
} // namespace

HoldProcessor::HoldProcessor (KeyMapper* mapperToUse, PlaybackTiming* timingToUse,
                              double barLengthInQuarters)
    : mapper (mapperToUse),
      timing (timingToUse),
      barLength (barLengthInQuarters > 0.0 ? barLengthInQuarters : 4.0)
{
    work.ensureSize (StageBuffer::reservedBytes);
}

void HoldProcessor::updateBarSizes()
{
    const auto bpm = timing->getSafeBpm();
    const auto sampleRate = timing->getSafeSampleRate();

    if (bpm == lastBpm && sampleRate == lastSampleRate)
        return;

    lastBpm = bpm;
    lastSampleRate = sampleRate;
    samplesPerBar = juce::jmax (1, juce::roundToInt (barLength * 60.0 / bpm * sampleRate));
    window = juce::roundToInt (7.5 / bpm * sampleRate);
}

bool HoldProcessor::evaluateReleaseConditions (const juce::AudioPlayHead::CurrentPositionInfo& position,
                                               int numSamples)
{
    if (wasPlaying && ! position.isPlaying)
    {
        releaseSample = 0;
        return true;
    }

    auto expected = true;

    if (releaseRequest.compare_exchange_strong (expected, false))
    {
        releaseSample = 0;
        return true;
    }

    // Bar lines pass only while the transport runs. A bar line exactly on
    // the block start belongs to this block, one just after its end to the
    // next, so the note-off lands on the bar line's own sample.
    if (armed && position.isPlaying && position.ppqPosition >= 0.0)
    {
        const auto distance = (positionInBar == 0 && wasPlaying) ? 0 : samplesPerBar - positionInBar;

        if (distance >= 0 && distance < numSamples)
        {
            releaseSample = distance;
            barEndRelease = true;
            return true;
        }
    }

    return false;
}

inline void HoldProcessor::followOrRun (const juce::AudioPlayHead::CurrentPositionInfo& position, bool holdActive,
                                       juce::MidiBuffer* midi, const juce::uint8* first, const juce::uint8* last,
                                       int numSamples)
{
    if (beginFollowing (position, holdActive, numSamples))
    {
        followRecords (first, last, position.isPlaying);
        endFollowing();
        return;
    }
    run (position, holdActive, midi, first, last, numSamples);
}

void HoldProcessor::process (const juce::AudioPlayHead::CurrentPositionInfo& position, bool holdActive,
                             juce::MidiBuffer& midi, int numSamples)
{
    followOrRun (position, holdActive, &midi, midi.data.begin(), midi.data.end(), numSamples);
}

void HoldProcessor::follow (const juce::AudioPlayHead::CurrentPositionInfo& position, bool holdActive,
                            const juce::uint8* first, const juce::uint8* last, int numSamples)
{
    jassert (followsOnly (holdActive));
    followOrRun (position, holdActive, nullptr, first, last, numSamples);
}

// For a block that beginFollowing did not take.
void HoldProcessor::run (const juce::AudioPlayHead::CurrentPositionInfo& position, bool holdActive, juce::MidiBuffer* midi,
                         const juce::uint8* first, const juce::uint8* last, int numSamples)
{
    if (numSamples <= 0)
        return;

    updateBarSizes();

    // While hold is off and stays off, the bar position only re-arms the
    // bar-end release, and an armed one needs nothing.
    if (holdActive || active || ! armed)
    {
        auto r = std::fmod (position.ppqPosition, barLength);
        if (r < 0.0)
            r += barLength;
        r = juce::jlimit (0.0, barLength, r);
        positionInBar = juce::roundToInt (r * 60.0 / timing->getSafeBpm() * timing->getSafeSampleRate());
    }

    barEndRelease = false;
    releasePending = evaluateReleaseConditions (position, numSamples);
    const auto barLineAtStart = positionInBar == 0 && wasPlaying;

    wasPlaying = position.isPlaying;
    const auto switchedOff = active && ! holdActive;
    active = holdActive;

    // The note kept until now still needs its note-off when hold goes off.
    auto keptNote = switchedOff ? heldNote : none;
    const auto keptChannel = heldChannel;

    const auto handle = [&] (const juce::MidiMessage& message, int t)
    {
        const auto isNoteOn = message.isNoteOn();
        const auto isNoteOff = message.isNoteOff();

        if (active)
        {
            const auto barPosition = positionInBar + t;

            if (armed && isNoteOn && barPosition >= samplesPerBar - window && barPosition < samplesPerBar)
            {
                armed = false;

                if (barEndRelease)
                    releasePending = false;
            }

            if (releasePending && t >= releaseSample)
            {
                release (releaseSample);
                releasePending = false;
            }
        }
        else if (switchedOff)
        {
            if (keptNote != none && isNoteOn && message.getNoteNumber() == keptNote
                && message.getChannel() == keptChannel)
            {
                out->add (juce::MidiMessage::noteOff (keptChannel, keptNote, (juce::uint8) 0), t);
                keptNote = none;
            }

            out->add (message, t);
        }

        if (isNoteOn)
        {
            const auto note = message.getNoteNumber();
            const auto isNew = ! (note == heldNote && ! position.isPlaying && mapsAsHeld (note));

            if (active && heldNote != none)
                endHeldNote (t);

            if (! isNew)
                forget();
            else
                keep (note, message.getChannel());

            if (active && isNew)
            {
                out->add (message, t);
                sounding[(size_t) note] |= channelBit (message.getChannel());
            }
            else if (! active)
            {
                follow (message);
            }
        }
        else if (isNoteOff)
        {
            const auto note = message.getNoteNumber();
            const auto bit = channelBit (message.getChannel());
            const auto isHeldKey = note == heldNote && message.getChannel() == heldChannel;

            if (! active)
            {
                // Only the remembered key's release forgets it; another key
                // going up must not leave it unended once hold comes on.
                if (isHeldKey)
                    forget();

                follow (message);
            }
            else if (! isHeldKey && (sounding[(size_t) note] & bit) != 0)
            {
                // A note that was sounding before hold came on, and is not
                // the one kept, ends with its key.
                out->add (message, t);
                sounding[(size_t) note] &= (juce::uint16) ~bit;
            }
        }
        else if (active)
        {
            out->add (message, t);
        }
    };

    const auto finish = [&]
    {
        if (switchedOff && keptNote != none)
        {
            out->add (juce::MidiMessage::noteOff (keptChannel, keptNote, (juce::uint8) 0), numSamples - 1);
            sounding[(size_t) keptNote] &= (juce::uint16) ~channelBit (keptChannel);
        }

        if (releasePending)
        {
            if (active)
                release (releaseSample);

            releasePending = false;
        }
    };

    // While hold is off the block passes unchanged and is only followed.
    work.clear();
    if (active || switchedOff)
    {
        StageBuffer::rewrite (*midi, work, StageBuffer::LongEvents::pass,
                              [&] (const juce::MidiMessage& message, int t, MidiAppender& appender)
                              {
                                  out = &appender;
                                  handle (message, t);
                              },
                              [&] (MidiAppender& appender)
                              {
                                  out = &appender;
                                  finish();
                                  out = nullptr;
                              });
    }
    else
    {
        followRecords (first, last, position.isPlaying);
        finish();
    }

    if (numSamples + positionInBar > samplesPerBar || barLineAtStart)
        armed = true;
    mapKeptKey();
}

void HoldProcessor::release (int samplePosition)
{
    if (heldNote != none)
        endHeldNote (samplePosition);

    forget();
}

void HoldProcessor::endHeldNote (int samplePosition)
{
    out->add (juce::MidiMessage::noteOff (juce::jlimit (1, 16, heldChannel), heldNote, (juce::uint8) 0),
                   samplePosition);
    sounding[(size_t) heldNote] &= (juce::uint16) ~channelBit (heldChannel);
}

void HoldProcessor::forget() noexcept
{
    heldNote = none;
    heldMappedNote = none;
    heldChannel = 0;
    mappingDue = false;
    comparedNote = none;
}

bool HoldProcessor::mapsAsHeld (int note) noexcept
{
    // Kept in this block, the key maps as it does now.
    if (mappingDue)
        return true;
    comparedNote = note;
    comparedMapping = mapper != nullptr ? mapper->mapHeldKey (note) : note;
    return comparedMapping == heldMappedNote;
}

// Every comparison is followed by keep or forget, which use it up.
void HoldProcessor::keep (int note, int channel) noexcept
{
    heldNote = note;
    heldChannel = channel;
    mappingDue = comparedNote != note;
    heldMappedNote = mappingDue ? none : comparedMapping;
    comparedNote = none;
}

void HoldProcessor::mapKeptKey() noexcept
{
    if (! mappingDue)
        return;
    heldMappedNote = mapper != nullptr ? mapper->mapHeldKey (heldNote) : heldNote;
    mappingDue = false;
}

// Inlined into the record walk, the one place that calls it per note; a
// plain record's channel is 1..16 and gives its bit without clamping.
inline void HoldProcessor::followNote (bool isNoteOn, int note, int channel, juce::uint16 bit, bool isPlaying) noexcept
{
    if (isNoteOn)
    {
        if (note == heldNote && ! isPlaying && mapsAsHeld (note))
            forget();
        else
            keep (note, channel);
        sounding[(size_t) note] |= bit;
    }
    else
    {
        if (note == heldNote && channel == heldChannel)
            forget();
        sounding[(size_t) note] &= (juce::uint16) ~bit;
    }
}

// One note event of a block's walk (followRecords, followEvent). Inline in
// the record walk, which pays it per note; a cut or odd message is rare and
// kept out of line, so the common path needs no frame of its own.
[[gnu::always_inline]] inline void HoldProcessor::followNoteInline (const juce::uint8* d, int numBytes,
                                                                    bool isPlaying) noexcept
{
    if (numBytes == 3 && d[1] < 0x80)
        followNote ((d[0] & 0xf0) == 0x90 && d[2] != 0, d[1], (d[0] & 0x0f) + 1, (juce::uint16) (1u << (d[0] & 0x0f)),
                    isPlaying);
    else
        followOddNote (d, numBytes, isPlaying);
}

[[gnu::noinline]] void HoldProcessor::followOddNote (const juce::uint8* d, int numBytes, bool isPlaying) noexcept
{
    const juce::MidiMessage message (d, numBytes, 0.0);
    followNote (message.isNoteOn(), message.getNoteNumber(), message.getChannel(), channelBit (message.getChannel()),
                isPlaying);
}

void HoldProcessor::followNoteBytes (const juce::uint8* d, int numBytes, bool isPlaying) noexcept
{
    followNoteInline (d, numBytes, isPlaying);
}

// What the block does while hold is off and was off: its notes are only
// followed.
void HoldProcessor::followRecords (const juce::uint8* first, const juce::uint8* last, bool isPlaying) noexcept
{
    for (auto* record = first; record < last; record = MidiRecords::next (record))
    {
        const auto numBytes = MidiRecords::sizeOf (record);
        if (numBytes > StageBuffer::inlineBytes)
            continue;

        const auto* d = record + MidiRecords::headerBytes;
        const auto type = d[0] & 0xf0;
        if (type != 0x80 && type != 0x90)
            continue; // nothing but notes is followed
        followNoteInline (d, numBytes, isPlaying);
    }
}

void HoldProcessor::follow (const juce::MidiMessage& message) noexcept
{
    const auto note = message.getNoteNumber();
    const auto bit = channelBit (message.getChannel());

    if (message.isNoteOn())
        sounding[(size_t) note] |= bit;
    else if (message.isNoteOff())
        sounding[(size_t) note] &= (juce::uint16) ~bit;
}
