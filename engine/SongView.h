#pragma once

#include <juce_core/juce_core.h>

/** What the engines read of the song: key, scale, white-key offset, the
    count of requests to build the shared chord again and the melody group's
    arpeggio preset. Plain values that core/ copies from the model where an
    engine is entered, one copy per thread, so that no engine reads the
    model, and the audio thread's copy stays fixed for the block. */
struct SongView
{
    int key = 0;
    int scale = 0;
    int whiteKeyOffset = 0;
    juce::uint32 chordRebuildCount = 0;
    int arpPreset = 0;

    /** Major-scale pitch class of a key shifted by the white-key offset. */
    int degreePitchClass (int pitchClass) const noexcept;
};
