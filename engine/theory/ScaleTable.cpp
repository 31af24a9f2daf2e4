/*
 * Stores the scales as semitone rows and answers questions about them: intervals, notes, the
 * degree under a pitch class, and how a key is named. The scale number is the common index of the
 * rows, the names and the flat-name choices, so their orders must agree. Key naming goes through a
 * set of black keys that take flats, picked per scale and then tested against the pitch class.
 * Tables are function-local statics built on first use, and the getters that return text or rows
 * give references to them.
 */
#include "engine/theory/ScaleTable.h"

namespace
{
const juce::Array<int>& noRow()
{
    static const juce::Array<int> none;
    return none;
}
const juce::String& noName()
{
    static const juce::String none;
    return none;
}

// How a scale spells its key: which black keys take a flat name.
enum class FlatSet
{
    none,
    all,          // Db Eb Gb Ab Bb
    ebBb,         // Eb Bb
    dbEbAbBb,     // Db Eb Ab Bb
    ebAbBb        // Eb Ab Bb
};

bool setHolds (FlatSet set, int pitchClass)
{
    switch (set)
    {
        case FlatSet::all:      return isBlackPitchClass (pitchClass);
        case FlatSet::ebBb:     return pitchClass == 3 || pitchClass == 10;
        case FlatSet::dbEbAbBb: return pitchClass == 1 || pitchClass == 3 || pitchClass == 8 || pitchClass == 10;
        case FlatSet::ebAbBb:   return pitchClass == 3 || pitchClass == 8 || pitchClass == 10;
        case FlatSet::none:     break;
    }
    // Reached for the empty set, so such scales use sharp names throughout.
    return false;
}

// The key parameter's name and the key's letter are spelled alike except in
// "Major b6" (21), whose C#/Db key shows "C#" but counts its letter from D.
FlatSet keyNameFlats (int scale)
{
    switch (scale)
    {
        case 0: case 3: case 17:  return FlatSet::all;
        case 1: case 5:           return FlatSet::ebBb;
        case 4: case 10: case 24: return FlatSet::dbEbAbBb;
        case 7: case 14: case 18: case 21: return FlatSet::ebAbBb;
        // Scale numbers outside the table also land here and get sharp names.
        default:                  return FlatSet::none;
    }
}

FlatSet keyLetterFlats (int scale)
{
    return scale == 21 ? FlatSet::dbEbAbBb : keyNameFlats (scale);
}

int pitchClassOf (int note)
{
    // The remainder of a negative number is negative in C++, so 12 is added before the second one:
    // -1 becomes 11, while 12 becomes 0.
    return ((note % 12) + 12) % 12;
}
} // namespace

const std::array<juce::Array<int>, numScales>& getScaleTable()
{
    // Each row holds seven rising semitone offsets starting at 0. The degree search below relies
    // on that leading 0, and buildDiatonicChord takes its short route only for full rows. Modes
    // are rotations of the group's first row: Major from its second note, 2 4 5 7 9 11 12, less 2
    // gives Dorian, 0 2 3 5 7 9 10. Inserting or moving a row renumbers scales and would also need
    // the same change in the names, keyNameFlats, keyLetterFlats and the cells in
    // NoteSpelling.cpp.
    static const std::array<juce::Array<int>, numScales> table {{
        // major modes
        { 0, 2, 4, 5, 7, 9, 11 },
        { 0, 2, 3, 5, 7, 9, 10 },
        { 0, 1, 3, 5, 7, 8, 10 },
        { 0, 2, 4, 6, 7, 9, 11 },
        { 0, 2, 4, 5, 7, 9, 10 },
        { 0, 2, 3, 5, 7, 8, 10 },
        { 0, 1, 3, 5, 6, 8, 10 },
        // harmonic minor modes
        { 0, 2, 3, 5, 7, 8, 11 },
        { 0, 1, 3, 5, 6, 9, 10 },
        { 0, 2, 4, 5, 8, 9, 11 },
        { 0, 2, 3, 6, 7, 9, 10 },
        { 0, 1, 4, 5, 7, 8, 10 },
        { 0, 3, 4, 6, 7, 9, 11 },
        { 0, 1, 3, 4, 6, 8, 9 },
        // melodic minor modes
        { 0, 2, 3, 5, 7, 9, 11 },
        { 0, 1, 3, 5, 7, 9, 10 },
        { 0, 2, 4, 6, 8, 9, 11 },
        { 0, 2, 4, 6, 7, 9, 10 },
        { 0, 2, 4, 5, 7, 8, 10 },
        { 0, 2, 3, 5, 6, 8, 10 },
        { 0, 1, 3, 4, 6, 8, 10 },
        // harmonic major modes
        { 0, 2, 4, 5, 7, 8, 11 },
        { 0, 2, 3, 5, 6, 9, 10 },
        { 0, 1, 3, 4, 7, 8, 10 },
        { 0, 2, 3, 6, 7, 9, 11 },
        { 0, 1, 4, 5, 7, 9, 10 },
        { 0, 3, 4, 6, 8, 9, 11 },
        { 0, 1, 3, 5, 6, 8, 9 },
        // single patterns
        { 0, 1, 4, 5, 7, 8, 11 },
        { 0, 1, 4, 6, 8, 10, 11 },
        { 0, 3, 4, 6, 7, 9, 10 },
        { 0, 2, 3, 6, 7, 8, 11 },
        { 0, 1, 3, 5, 7, 9, 11 },
        { 0, 1, 3, 5, 7, 8, 11 },
        { 0, 1, 4, 5, 6, 8, 11 },
    }};
    return table;
}

const juce::StringArray& getScaleNames()
{
    // Names are not unique: "Minor" stands at 5, 7 and 14. A scale has to be identified by its
    // index, not by its text.
    static const juce::StringArray names {
        "Major", "Dorian", "Phrygian", "Lydian", "Mixolydian", "Minor", "Locrian",
        "Minor", "Locrian #6", "Major #5", "Dorian #4", "Phrygian Dominant", "Lydian #2", "Super Locrian bb7",
        "Minor", "Dorian b2", "Lydian Augmented", "Lydian b7", "Mixolydian b6", "Locrian #2", "Super Locrian",
        "Major b6", "Dorian b5", "Phrygian b4", "Lydian b3", "Mixolydian b2", "Super Lydian", "Locrian Diminished",
        "Arabic", "Enigmatic", "Hungarian Major", "Hungarian Minor", "Neapolitan Major", "Neapolitan Minor", "Persian"
    };
    return names;
}

const juce::StringArray& getKeyNames()
{
    // Each pitch class has the same index here as in the flat list, so getKeyName can switch lists
    // without converting the index.
    static const juce::StringArray names { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return names;
}

const juce::StringArray& getFlatKeyNames()
{
    static const juce::StringArray names { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };
    return names;
}

const juce::Array<int>& getScaleIntervals (int scale)
{
    // The empty row lets callers detect an unknown scale by its size.
    if (scale < 0 || scale >= numScales)
        return noRow();
    return getScaleTable()[(size_t) scale];
}

int getScaleNote (int key, int scale, int degree, int octave)
{
    return getScaleNote (key, getScaleIntervals (scale), degree, octave);
}

int getScaleDegreeAtOrBelow (int pitchClass, int scale)
{
    // Per scale and pitch class, searched once: a melody key asks at every
    // chord change.
    static const auto degrees = []
    {
        std::array<std::array<juce::int8, 12>, numScales> table {};
        for (size_t s = 0; s < table.size(); ++s)
            for (int c = 0; c < 12; ++c)
                for (auto p = c; p >= 0; --p)
                    if (const auto index = getScaleTable()[s].indexOf (p); index >= 0)
                    {
                        // The search walks down from c to the nearest scale note. In Major, pitch
                        // class 6 is absent and 5 is found at index 3, so the degree is 3. It ends
                        // at 0 at the latest, which every row contains.
                        table[s][(size_t) c] = (juce::int8) index;
                        break;
                    }
        return table;
    }();

    if (pitchClass < 0 || scale < 0 || scale >= numScales)
        return 0;
    // Values above 11 are held at 11 and not wrapped, so 12 in Major gives degree 6.
    return degrees[(size_t) scale][(size_t) juce::jmin (pitchClass, 11)];
}

int getMajorScaleSemitone (int degree)
{
    // The range test must come first because getUnchecked does not check bounds. Degree 5 gives 9;
    // degree 0 and anything outside the row give 0.
    return degree >= 1 && degree <= 6 ? getScaleTable()[0].getUnchecked (degree) : 0;
}

const juce::String& getKeyName (int pitchClass, int scale)
{
    if (pitchClass < 0 || pitchClass > 11)
        return noName();
    // In Dorian only Eb and Bb are flat, so pitch class 3 reads "Eb" but 8 reads "G#".
    const auto& names = setHolds (keyNameFlats (scale), pitchClass) ? getFlatKeyNames() : getKeyNames();
    return names.getReference (pitchClass);
}

int getKeyLetterOffset (int keyPitchClass, int scale)
{
    const auto white = getWhiteKeyIndex (keyPitchClass);
    // A black key written as a flat belongs to the next letter up, hence the + 1.
    const auto letter = setHolds (keyLetterFlats (scale), pitchClassOf (keyPitchClass)) ? white + 1 : white;
    // The outer remainder turns 7 into 0 for letter 0; letter 1 gives 6.
    return (7 - letter) % 7;
}
