/*
 * Supplies, per chord shape, chord group and modal scale, rows with one number per chord tone
 * slot: which tones are on, their octave codes and their accidental codes. The codes are written
 * as short text cells, which parseTable turns into rows on first use; after that the getters only
 * hand out references into static tables. A group has no steps of its own but borrows those of the
 * shape groupShapes names for it. Chord groups, shapes, scales and degrees are all zero-based
 * indices, so the order of rows is part of the data.
 */
#include "engine/theory/ChordGroupTable.h"

#include "engine/theory/ChordTones.h"
#include "engine/theory/ScaleTable.h"

#include <array>

namespace
{
// The getters return references, so the empty row has to outlive the call. Its size of 0 tells a
// caller that the index was invalid, unlike a full row of zeros, which means no codes apply.
const juce::Array<float>& noRow()
{
    static const juce::Array<float> none;
    return none;
}

using DegreeCells = std::array<const char*, numScaleDegrees>;

// A cell lists the nonzero codes of one chord as "degree:code" pairs, e.g.
// "3:2 7:2" raises the third and the seventh by an octave; "" is all zeros.
// Read by hand: some 450 cells are read when the first instance is made.
int readNumber (const char*& c) noexcept
{
    auto n = 0;
    for (; *c >= '0' && *c <= '9'; ++c)
        n = n * 10 + (*c - '0');
    return n;
}

// Reads one cell from left to right into a row of fixed length. "3:2 7:2" sets the slots of the
// third and the seventh to 2 and leaves the others at 0; an empty cell skips the loop and gives
// all zeros.
juce::Array<float> parseCodes (const char* cell)
{
    juce::Array<float> codes;
    // The row is filled first because Array::set appends when the index lies past the end, which
    // would put a code in the wrong slot.
    codes.insertMultiple (0, 0.0f, numChordTones);

    for (auto* c = cell; *c != 0;)
    {
        if (*c == ' ')
        {
            ++c;
            continue;
        }
        // This has to run before the next line, since it moves c from the degree to the colon
        // tested there. A degree without a colon gets code 0.
        const auto slot = getChordToneSlot (readNumber (c));
        const auto code = *c == ':' ? readNumber (++c) : 0;
        jassert (slot >= 0 && (*c == ' ' || *c == 0));
        // Where jassert is compiled out, an entry with an unknown degree is skipped and the rest
        // of the cell is still read.
        if (slot >= 0)
            codes.set (slot, (float) code);
        // Guarantees progress: on an unexpected character readNumber does not move, and without
        // this skip the outer loop would never end.
        while (*c != ' ' && *c != 0)
            ++c;
    }
    return codes;
}

// The row count is deduced from the cells, so the same function serves the chord groups and the
// modal scales. Each cell gets its own row, even where several groups share the same text.
template <size_t numRows>
std::array<std::array<juce::Array<float>, numScaleDegrees>, numRows> parseTable (const std::array<DegreeCells, numRows>& cells)
{
    std::array<std::array<juce::Array<float>, numScaleDegrees>, numRows> table;
    for (size_t row = 0; row < numRows; ++row)
        for (size_t degree = 0; degree < (size_t) numScaleDegrees; ++degree)
            table[row][degree] = parseCodes (cells[row][degree]);
    return table;
}

// The ChordShapeTable row of each chord group (ChordGroupStepTable).
constexpr std::array<int, numChordGroups> groupShapes {
    0,                      // Root
    2, 2, 2, 2, 2,          // Triads
    3, 3, 3, 3, 3, 3, 3,    // 7ths
    1, 1,                   // 5ths
    4, 4,                   // 9ths
    5, 5, 5,                // 9ths rootless
    4, 4, 4, 4, 4,          // 9ths, wider voicings
    6, 6, 6, 6,             // 11ths
    7, 7, 7,                // 13ths
    10, 10, 10              // 6ths
};

// Octave codes per group and chord degree I..VII.
constexpr const char* oneOctaveI   = "9:1 11:1 13:1";
// The cells also carry codes for the 9th, 11th and 13th, which the shapes of the groups using them
// (triads, 5ths, 7ths and 6ths) leave off. That lets one set of cells serve all four.
constexpr const char* oneOctaveII  = "7:1 9:1 11:1 13:1";
constexpr const char* oneOctaveIII = "6:1 7:1 9:1 11:1 13:3";
constexpr const char* oneOctaveIV  = "5:1 6:1 7:1 9:1 11:1 13:3";
constexpr const char* oneOctaveV   = "4:1 5:1 6:1 7:1 9:1 11:3 13:3";
constexpr const char* oneOctaveVI  = "3:1 4:1 5:1 6:1 7:1 9:1 11:3 13:3";
constexpr const char* oneOctaveVII = "2:1 3:1 4:1 5:1 6:1 7:1 9:3 11:3 13:3";
constexpr DegreeCells oneOctave { oneOctaveI, oneOctaveII, oneOctaveIII, oneOctaveIV, oneOctaveV, oneOctaveVI, oneOctaveVII };
// Seven empty cells still parse to full rows of zeros, not to the empty row that marks an invalid
// index.
constexpr DegreeCells closed { "", "", "", "", "", "", "" };
// Shared by the open triads and the open 7ths; the triad shape has no seventh, so that entry
// concerns only the 7ths.
constexpr DegreeCells open37 { "3:2 7:2", "3:2 7:2", "3:2 7:2", "3:2 7:2", "3:2 7:2", "3:2 7:2", "3:2 7:2" };
constexpr DegreeCells open379 { "3:2 7:2 9:2", "3:2 7:2 9:2", "3:2 7:2 9:2", "3:2 7:2 9:2", "3:2 7:2 9:2", "3:2 7:2 9:2", "3:2 7:2 9:2" };

// The row number is the chord group, so this table, groupShapes and getChordGroupNames must keep
// the same order. Row 7, for instance, is "7ths (open voicings)", has shape 3 and uses open37.
// Every row needs all seven cells: one left out would be a null pointer, which parseCodes would
// read through.
constexpr std::array<DegreeCells, numChordGroups> octaveCells {{
    /*  0 */ closed,
    /*  1 */ closed,
    /*  2 */ open37,
    /*  3 */ oneOctave,
    /*  4 */ { "2:2 3:2 4:2", "2:2 3:2 4:2", "2:2 3:2 4:2", "1:2 5:1", "1:2 5:1", "2:1 3:1 4:1", "2:1 3:1 4:1" },
    /*  5 */ { "2:1 3:1 4:1", "2:1 3:1 4:1", "2:1 3:1 4:1", "1:1 5:1", "1:1 5:1", "2:1 3:1 4:1 5:3", "2:1 3:1 4:1 5:3" },
    /*  6 */ closed,
    /*  7 */ open37,
    /*  8 */ oneOctave,
    /*  9 */ { "2:2 3:2 4:2", "1:2 7:1", "", "5:1", "5:1", "2:1 3:1 4:1 7:1", "2:1 3:1 4:1 7:1" },
    /* 10 */ { "5:1", "2:1 3:1 4:1 7:1", "2:1 3:1 4:1 7:1", "1:1 5:1 7:1", "1:1 5:1 7:1", "2:1 3:1 4:1 5:1 7:3", "2:1 3:1 4:1 5:1 7:3" },
    /* 11 */ { "1:1 9:1 11:1 13:1", "1:1 7:1 9:1 11:1 13:1", "1:1 6:1 7:1 9:1 11:1 13:3", "1:1 5:1 6:1 7:1 9:1 11:1 13:3",
               "1:1 4:1 5:1 6:1 7:1 9:1 11:3 13:3", "1:1 3:1 4:1 5:1 6:1 7:1 9:1 11:3 13:3", "1:1 2:1 3:1 4:1 5:1 6:1 7:1 9:3 11:3 13:3" },
    /* 12 */ { "2:2 3:2 4:2 7:2", "1:2 5:2 7:1", "5:2", "2:2 3:2 4:2 5:1", "2:2 3:2 4:2 5:1", "1:2 2:1 3:1 4:1 7:1", "1:2 2:1 3:1 4:1 7:1" },
    /* 13 */ closed,
    /* 14 */ oneOctave,
    /* 15 */ closed,
    /* 16 */ open379,
    /* 17 */ { "9:1", "7:1 9:1", "7:1 9:1", "5:1 7:1 9:1", "5:1 7:1 9:1", "3:1 5:1 7:1 9:1", "3:1 5:1 7:1 9:3" },
    /* 18 */ { "3:2 9:1", "7:1", "7:1", "5:1 9:1", "5:1 9:1", "3:1 7:1 9:1", "5:1 7:1 9:3" },
    /* 19 */ { "5:1 9:1", "3:1 7:1 9:1", "3:1 7:1 9:1", "5:1 7:1 9:3", "5:1 7:1 9:3", "3:1 5:1 7:3 9:1", "3:1 5:3 7:1 9:3" },
    /* 20 */ { "1:1 9:1", "1:1 7:1 9:1", "1:1 7:1 9:1", "1:1 5:1 7:1 9:1", "1:1 5:1 7:1 9:1", "1:1 3:1 5:1 7:1 9:1", "1:1 3:1 5:1 7:1 9:3" },
    /* 21 */ { "5:1", "3:1 5:1", "3:1 5:1", "5:1 9:3", "5:1 9:3", "3:1 7:3 9:1", "3:1 5:1 7:3 9:1" },
    /* 22 */ { "5:2", "5:2", "5:2", "5:1", "5:1", "5:1", "5:1 9:3" },
    /* 23 */ { "1:1 3:2 9:1", "1:1 7:1", "1:1 7:1", "1:1 5:1 9:1", "1:1 5:1 9:1", "1:1 3:1 7:1 9:1", "1:1 5:1 7:1 9:3" },
    /* 24 */ { "3:2 7:2 9:2", "3:2 7:2 9:2", "3:2 9:2", "1:4 5:1", "1:4 5:1", "3:1 7:2", "3:1 5:2 9:1" },
    /* 25 */ closed,
    /* 26 */ open379,
    /* 27 */ { "7:2", "", "", "5:1", "5:1 11:1", "3:1 5:1 11:1", "3:1 5:1 9:1 11:1" },
    /* 28 */ { "3:2 5:2 7:4 9:2 11:1", "1:2 5:4 7:1 9:2", "1:2 5:4 7:1 9:2", "1:4 5:1 11:2", "3:2 7:2 9:2 11:3",
               "1:2 3:1 5:2 7:1 9:2 11:1", "1:4 5:1 9:3" },
    /* 29 */ closed,
    /* 30 */ open379,
    /* 31 */ { "", "7:1", "7:1 13:1", "5:1 7:1 13:1", "5:1 7:1 11:1 13:1", "3:1 5:1 7:1 11:1 13:1", "3:1 5:1 7:1 9:1 11:1 13:1" },
    /* 32 */ closed,
    /* 33 */ { "3:2 6:2", "3:2 6:2", "3:2 6:2", "3:2 6:2", "3:2 6:2", "3:2 6:2", "3:2 6:2" },
    /* 34 */ oneOctave,
}};

// Accidental codes per modal scale and chord degree I..VII. Within each
// parent scale the rows are rotations of one another: a chord keeps its
// alterations in every mode that contains it.
constexpr std::array<DegreeCells, numModalScales> accidentalCells {{
    /*  0 */ { "11:1", "", "2:1 6:1 9:1 13:1", "4:3", "", "6:1 13:1", "" },
    /*  1 */ { "", "2:1 6:1 9:1 13:1", "4:3", "", "6:1 13:1", "", "11:1" },
    /*  2 */ { "2:1 6:1 9:1 13:1", "4:3", "", "13:1", "", "11:1", "" },
    /*  3 */ { "4:3 13:1", "", "13:1", "", "11:1", "", "2:1 6:1 9:1 13:1" },
    /*  4 */ { "", "13:1", "", "11:1", "", "2:1 6:1 9:1 13:1", "4:3" },
    /*  5 */ { "13:1", "", "11:1", "", "2:1 6:1 9:1 13:1", "4:3", "" },
    /*  6 */ { "", "11:1", "", "2:1 6:1 9:1 13:1", "4:3", "", "13:1" },
    /*  7 */ { "6:1 7:3 13:1", "", "", "4:3 11:3", "2:1 6:1 9:1 13:1", "2:3 4:3 9:3", "" },
    /*  8 */ { "", "", "4:3 11:3", "2:1 6:1 9:1 13:1", "2:3 4:3 9:3", "", "6:1 7:3 13:1" },
    /*  9 */ { "", "4:3 11:3", "2:1 6:1 9:1 13:1", "2:3 4:3 9:3", "", "6:1 7:3 13:1", "" },
    /* 10 */ { "4:3 11:3", "2:1 6:1 9:1 13:1", "2:3 4:3 9:3", "", "6:1 7:3 13:1", "", "" },
    /* 11 */ { "2:1 6:1 9:1 13:1", "2:3 4:3 9:3", "", "6:1 7:3 13:1", "", "", "4:3 11:3" },
    /* 12 */ { "2:3 4:3 9:3", "", "6:1 7:3 13:1", "", "", "4:3 11:3", "2:1 6:1 9:1 13:1" },
    /* 13 */ { "", "6:1 7:3 13:1", "", "", "4:3 11:3", "2:1 6:1 9:1 13:1", "2:3 4:3 9:3" },
    /* 14 */ { "7:3", "2:1 9:1", "", "4:3 11:3", "6:1 13:1", "", "" },
    /* 15 */ { "2:1 9:1", "", "4:3 11:3", "6:1 13:1", "", "", "7:3" },
    /* 16 */ { "", "4:3 11:3", "6:1 13:1", "", "", "7:3", "2:1 9:1" },
    /* 17 */ { "4:3 11:3", "6:1 13:1", "", "", "7:3", "2:1 9:1", "" },
    /* 18 */ { "6:1 13:1", "", "", "7:3", "2:1 9:1", "", "4:3 11:3" },
    /* 19 */ { "", "", "7:3", "2:1 9:1", "", "4:3 11:3", "6:1 13:1" },
    /* 20 */ { "", "7:3", "2:1 9:1", "", "4:3 11:3", "6:1 13:1", "" },
    /* 21 */ { "6:1 11:1 13:1", "", "2:1 4:1 6:1 9:1 11:1 13:1", "4:3 7:3 11:3", "2:1 9:1", "", "" },
    /* 22 */ { "", "2:1 4:1 6:1 9:1 11:1 13:1", "4:3 7:3 11:3", "2:1 9:1", "", "", "6:1 11:1 13:1" },
    /* 23 */ { "2:1 4:1 6:1 9:1 11:1 13:1", "4:3 7:3 11:3", "2:1 9:1", "", "", "6:1 11:1 13:1", "" },
    /* 24 */ { "4:3 7:3 11:3", "2:1 9:1", "", "", "6:1 11:1 13:1", "", "2:1 4:1 6:1 9:1 11:1 13:1" },
    // VI raises the 6th as in the six other rows with this chord; raising
    // the 7th would turn its min7 into a m/maj7.
    /* 25 */ { "2:1 9:1", "", "", "6:1 11:1 13:1", "", "2:1 4:1 6:1 9:1 11:1 13:1", "4:3 7:3 11:3" },
    /* 26 */ { "", "", "6:1 11:1 13:1", "", "2:1 4:1 6:1 9:1 11:1 13:1", "4:3 7:3 11:3", "2:1 9:1" },
    /* 27 */ { "", "6:1 11:1 13:1", "", "2:1 4:1 6:1 9:1 11:1 13:1", "4:3 7:3 11:3", "2:1 9:1", "" },
}};

// The static is initialised once, even when several threads make the first call together. That
// first call parses 35 rows of seven cells and allocates an array for each; later calls just
// return the table.
const auto& getOctaveTable()
{
    static const auto table = parseTable (octaveCells);
    return table;
}

// Kept apart from the octave table, so looking up accidentals does not parse the octave cells. The
// first call parses 28 rows of seven cells.
const auto& getAccidentalTable()
{
    static const auto table = parseTable (accidentalCells);
    return table;
}
} // namespace

const juce::StringArray& getChordGroupNames()
{
    // A name's position is its chord group index; inserting one in the middle would shift every
    // later group against its octave codes and its shape.
    static const juce::StringArray names {
        "Root",
        "Triads",
        "Triads (open voicings)",
        "Triads (1 oct voicings)",
        "Triads (1.5 oct voicings - raised)",
        "Triads (1.5 oct voicings - dropped)",
        "7ths",
        "7ths (open voicings)",
        "7ths (1 oct voicings)",
        "7ths (1.5 oct voicings - raised)",
        "7ths (1.5 oct voicings - dropped)",
        "7ths (2 oct voicings - drop root)",
        "7ths (2 oct voicings)",
        "5ths",
        "5ths (1 oct voicings)",
        "9ths",
        "9ths (open voicings)",
        "9ths (1 oct voicings - rootless)",
        "9ths (1.5 oct voicings - rootless/raised)",
        "9ths (1.5 oct voicings - rootless/dropped)",
        "9ths (2 oct voicings - drop root)",
        "9ths (2 oct voicings - dropped)",
        "9ths (2 oct voicings - raised)",
        "9ths (2.5 oct voicings - drop root)",
        "9ths (2.5 oct voicings)",
        "11ths",
        "11ths (open voicings)",
        "11ths (2 oct voicings)",
        "11ths (3 oct voicings)",
        "13ths",
        "13ths (open voicings)",
        "13ths (2 oct voicings)",
        "6ths",
        "6ths (open voicings)",
        "6ths (1 oct voicings)"
    };
    return names;
}

const juce::StringArray& getChordShapeNames()
{
    // In the order of the degree lists in getChordShapeSteps: index 5, "9th rootless", belongs to
    // { 3, 5, 7, 9 }.
    static const juce::StringArray names { "Root", "5th", "Triad", "7th", "9th", "9th rootless", "11th",
                                           "13th", "Sus2", "Sus4", "6th", "7Sus2", "7Sus4" };
    return names;
}

// Expands a list of degrees into a row of ones and zeros, once for all shapes. The sus shapes (8,
// 9, 11 and 12) are reached only by their shape index, since no chord group maps to them.
const juce::Array<float>& getChordShapeSteps (int shape)
{
    // Degrees switched on per shape.
    static const auto table = []
    {
        const std::array<juce::Array<int>, numChordShapes> degreesOn { {
            { 1 }, { 1, 5 }, { 1, 3, 5 }, { 1, 3, 5, 7 }, { 1, 3, 5, 7, 9 }, { 3, 5, 7, 9 },
            { 1, 3, 5, 7, 9, 11 }, { 1, 3, 5, 7, 9, 11, 13 }, { 1, 2, 5 }, { 1, 4, 5 },
            { 1, 3, 5, 6 }, { 1, 2, 5, 7 }, { 1, 4, 5, 7 } } };

        std::array<juce::Array<float>, numChordShapes> rows;
        for (size_t row = 0; row < rows.size(); ++row)
        {
            // All slots must exist before set is called, for the same reason as in parseCodes;
            // what is not switched on stays 0.
            rows[row].insertMultiple (0, 0.0f, numChordTones);
            for (const auto degree : degreesOn[row])
                rows[row].set (getChordToneSlot (degree), 1.0f);
        }
        return rows;
    }();

    // Tested before the cast to size_t, which would turn a negative index into a huge one.
    if (shape < 0 || shape >= numChordShapes)
        return noRow();
    return table[(size_t) shape];
}

// Goes through the shape, so groups that differ only in voicing return the same row. Groups 17, 18
// and 19 all map to shape 5: third, fifth, seventh and ninth, no root.
const juce::Array<float>& getChordGroupSteps (int chordGroup)
{
    if (chordGroup < 0 || chordGroup >= numChordGroups)
        return noRow();
    return getChordShapeSteps (groupShapes[(size_t) chordGroup]);
}

// The degree counts from 0, so group 3 with degree 0 reads oneOctaveI and with degree 6
// oneOctaveVII. If either index is out of range the row is empty, and a caller must check its size
// before reading a slot.
const juce::Array<float>& getChordGroupOctaves (int chordGroup, int degree)
{
    if (chordGroup < 0 || chordGroup >= numChordGroups || degree < 0 || degree >= numScaleDegrees)
        return noRow();
    return getOctaveTable()[(size_t) chordGroup][(size_t) degree];
}

// Three outcomes: a negative scale or a bad degree gives the empty row, a scale past the modal
// ones gives a full row of zeros, and a modal scale gives its parsed cell.
const juce::Array<float>& getStepAccidentals (int scale, int degree)
{
    // Static, since a reference to it is returned.
    static const auto none = parseCodes ("");

    if (scale < 0 || degree < 0 || degree >= numScaleDegrees)
        return noRow();
    // Comes after the degree test, so a bad degree gives the empty row for these scales as well.
    if (scale >= numModalScales)
        return none;
    // Scale 0 at degree 2 and scale 1 at degree 1 hold the same codes, "2:1 6:1 9:1 13:1", as the
    // rows are rotations of each other.
    return getAccidentalTable()[(size_t) scale][(size_t) degree];
}

// Copies the accidental rows of all scales into one table on the first call, so a caller gets all
// seven degrees of a scale with one lookup. An index outside the scales is accepted here and leads
// to the extra last entry, where getStepAccidentals would return an empty row for a negative one.
const StepAccidentalRows& getStepAccidentalRows (int scale)
{
    static const auto table = []
    {
        // One more for every scale outside the table.
        std::array<StepAccidentalRows, numScales + 1> rows {};
        // Stops before the extra entry, which keeps the initial values given by the braces above.
        // Scales past the modal ones are copied too, as zeros.
        for (int sc = 0; sc < numScales; ++sc)
            for (int degree = 0; degree < numScaleDegrees; ++degree)
            {
                const auto& codes = getStepAccidentals (sc, degree);
                auto& row = rows[(size_t) sc][(size_t) degree];
                // The smaller of the two lengths bounds the copy, so neither the parsed row nor
                // the fixed one is overrun; slots not reached keep their initial value.
                for (int t = 0; t < juce::jmin (codes.size(), (int) row.size()); ++t)
                    row[(size_t) t] = codes[t];
            }
        return rows;
    }();

    // isPositiveAndBelow accepts 0 up to numScales - 1; anything else, negative values included,
    // selects index numScales, which exists because the table has one entry more than there are
    // scales.
    return table[(size_t) (juce::isPositiveAndBelow (scale, numScales) ? scale : numScales)];
}
