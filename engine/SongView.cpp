/*
 * Wraps white-key index plus offset round the seven major-scale steps: a sum of 9 reads entry 2,
 * semitone 4.
 */
#include "engine/SongView.h"

#include "engine/theory/ScaleTable.h"

#include <array>

int SongView::degreePitchClass (int pitchClass) const noexcept
{
    static constexpr std::array<int, 7> majorScale { 0, 2, 4, 5, 7, 9, 11 };
    return majorScale[(size_t) ((whiteKeyOffset + getWhiteKeyIndex (pitchClass)) % 7)];
}
