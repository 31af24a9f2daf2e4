#pragma once

/** A note an engine (or a stage of it) has sent and must end later. Engines
    tag their own notes with their index + 8; stacked copies carry tag 0. */
struct SoundingNote
{
    int note = 0;
    int channel = 1;
    int sourceTag = 0;

    bool operator== (const SoundingNote& other) const noexcept
    {
        return note == other.note && channel == other.channel && sourceTag == other.sourceTag;
    }

    bool operator!= (const SoundingNote& other) const noexcept { return ! operator== (other); }
};
