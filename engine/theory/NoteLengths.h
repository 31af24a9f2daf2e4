#pragma once

#include <array>
#include <cstddef>

/** Note lengths in quarter notes, indexed by the rounded value of the rate
    parameters; constant data that any thread reads directly. The parameter
    ranges keep the indices inside the tables. */

/** StrumDurations: half note down to the 256th, with dotted and triplet
    values between ("cg0StrumDuration" and its siblings). */
inline constexpr std::array<double, 15> StrumDurations {
    2.0, 1.5, 1.0, 0.75, 0.5, 1.0 / 3.0, 0.25, 1.0 / 6.0, 0.125,
    1.0 / 12.0, 1.0 / 16.0, 1.0 / 24.0, 1.0 / 32.0, 1.0 / 48.0, 1.0 / 64.0
};

/** ArpRates: the first eleven strum durations, 2 down to 1/16 quarter (the
    melody lock's arpeggio rates). */
inline constexpr std::array<double, 11> ArpRates = []
{
    std::array<double, 11> rates {};
    for (std::size_t i = 0; i < rates.size(); ++i)
        rates[i] = StrumDurations[i];
    return rates;
}();

/** RepeatRates: 0 (no repeat), then the eleven arpeggio rates (the chord
    generator's repeat rates). */
inline constexpr std::array<double, 12> RepeatRates = []
{
    std::array<double, 12> rates {};
    for (std::size_t i = 0; i < ArpRates.size(); ++i)
        rates[i + 1] = ArpRates[i];
    return rates;
}();
