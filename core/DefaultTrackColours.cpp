#include "core/DefaultTrackColours.h"

const juce::StringArray& getDefaultTrackColours()
{
    // Entries 2 and 7, 3 and 8, 9 and 13 are equal: the palette has always been so.
    static const juce::StringArray colours { "fff73838", "ff00b050", "ff03c9a9", "ff717eee", "ff22a7f0",
                                             "fff7ca18", "ffbf55ec", "ff03c9a9", "ff717eee", "ff99ff33",
                                             "fff9690e", "ffd91e18", "ffff3399", "ff99ff33" };
    return colours;
}
