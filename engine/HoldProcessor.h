#pragma once

#include "engine/MidiAppender.h"
#include "engine/PlaybackTiming.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

/** Keeps the last played key sounding after it is released, until another
    key, the next bar line, a transport stop or a program load ends it. Only
    one note is held at a time; a key played again while the transport stops
    ends the hold instead of retriggering. While hold is off the buffer passes
    untouched and only the last key that went down is remembered.

    One per engine, run on its audio thread; requestRelease may be called
    from any thread (the processor calls it when a program loads). Works in
    place through its own work buffer. */
class HoldProcessor
{
public:
    /** What a key plays, so that a repeated key counts as the same note
        when it plays the same note. Asked on the audio thread at most once a
        block: within a block a key maps the same, so only the key kept at
        the block's end is mapped, for a later block to compare with. Without
        one a key plays itself. */
    class KeyMapper
    {
    public:
        virtual ~KeyMapper() = default;
        virtual int mapHeldKey (int note) noexcept = 0;
    };

    HoldProcessor (KeyMapper* mapper, PlaybackTiming* timing, double barLengthInQuarters);

    /** The held note ends at the first sample of the next block. */
    void requestRelease() noexcept { releaseRequest.store (true); }

    void process (const juce::AudioPlayHead::CurrentPositionInfo& position, bool holdActive,
                  juce::MidiBuffer& midi, int numSamples);

    /** Hold off and staying off: a block is only followed, and writes nothing. */
    bool followsOnly (bool holdActive) const noexcept { return ! holdActive && ! active; }

    /** process for a block that followsOnly, read from MidiBuffer records
        (from first up to last, in time order) that need not form a buffer. */
    void follow (const juce::AudioPlayHead::CurrentPositionInfo& position, bool holdActive,
                 const juce::uint8* first, const juce::uint8* last, int numSamples);

    /** follow split for a caller that walks the block itself: true when this
        block is only followed (hold off, staying off, armed), and then each
        short event goes to followEvent in time order and endFollowing closes
        the block. False: nothing was done, and the block goes to process. */
    bool beginFollowing (const juce::AudioPlayHead::CurrentPositionInfo& position, bool holdActive,
                         int numSamples) noexcept
    {
        // Off, staying off and armed, a block only follows its notes: the
        // bar, the release conditions and the work buffer matter once hold
        // is on. A release request is still used up as the block would use it.
        if (numSamples <= 0 || holdActive || active || ! armed)
            return false;
        if (! (wasPlaying && ! position.isPlaying) && releaseRequest.load (std::memory_order_relaxed))
            releaseRequest.exchange (false);
        wasPlaying = position.isPlaying;
        followedPlaying = position.isPlaying;
        return true;
    }
    void followEvent (const juce::uint8* data, int numBytes) noexcept
    {
        const auto type = data[0] & 0xf0;
        if (type == 0x80 || type == 0x90)
            followNoteBytes (data, numBytes, followedPlaying);
    }
    void endFollowing() noexcept { mapKeptKey(); }

private:
    static constexpr int none = 255;

    void updateBarSizes();
    bool evaluateReleaseConditions (const juce::AudioPlayHead::CurrentPositionInfo& position, int numSamples);
    void release (int samplePosition);
    void endHeldNote (int samplePosition);
    void forget() noexcept;
    // Whether a key pressed again plays what the held key played.
    bool mapsAsHeld (int note) noexcept;
    void keep (int note, int channel) noexcept;
    void mapKeptKey() noexcept;
    void follow (const juce::MidiMessage& message) noexcept;
    void followRecords (const juce::uint8* first, const juce::uint8* last, bool isPlaying) noexcept;
    void followNoteBytes (const juce::uint8* data, int numBytes, bool isPlaying) noexcept;
    void followNoteInline (const juce::uint8* data, int numBytes, bool isPlaying) noexcept;
    void followOddNote (const juce::uint8* data, int numBytes, bool isPlaying) noexcept;
    // A block that is only followed (nearly every one while hold is off)
    // skips run, whose set-up is for hold on.
    void followOrRun (const juce::AudioPlayHead::CurrentPositionInfo& position, bool holdActive, juce::MidiBuffer* midi,
                      const juce::uint8* first, const juce::uint8* last, int numSamples);
    // midi is written only when the block is not just followed.
    void run (const juce::AudioPlayHead::CurrentPositionInfo& position, bool holdActive, juce::MidiBuffer* midi,
              const juce::uint8* first, const juce::uint8* last, int numSamples);
    // What follow does while hold is off, for a well-formed note message
    // (bit: the channel's bit in sounding).
    void followNote (bool isNoteOn, int note, int channel, juce::uint16 bit, bool isPlaying) noexcept;

    bool active = false;
    int heldNote = none;
    int heldMappedNote = none;
    bool mappingDue = false; // the held key came in this block: mapped as the block ends
    int comparedNote = none; // mapped for a comparison just now, as comparedMapping
    int comparedMapping = none;
    int heldChannel = 0;
    KeyMapper* mapper;
    juce::MidiBuffer work;
    MidiAppender* out = nullptr; // into work, while a block is rewritten
    PlaybackTiming* timing;
    double barLength;

    double lastBpm = -1.0;
    double lastSampleRate = -1.0;
    std::atomic<bool> releaseRequest { false };
    int samplesPerBar = -1;
    int window = 0;
    int positionInBar = 0;
    int releaseSample = -1;
    bool wasPlaying = false;
    bool followedPlaying = false; // the transport of the block followed event by event
    bool armed = true;
    bool releasePending = false;
    bool barEndRelease = false;

    // Which notes this stage has let out and not ended yet, per note a mask
    // of channels (bit c - 1 for channel c).
    std::array<juce::uint16, 128> sounding {};

    JUCE_DECLARE_NON_COPYABLE (HoldProcessor)
};
