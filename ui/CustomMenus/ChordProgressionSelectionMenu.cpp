/*
 * Builds a grid of cells from one parameter's values and sets them in six uneven columns with thin
 * lines between. The constructor must make the cells before it calls setSize, because that
 * triggers resized(), which places the cells that exist by then.
 */
#include "ui/CustomMenus/ChordProgressionSelectionMenu.h"

#include "core/QuorvaneAudioProcessor.h"
#include "ui/CustomMenus/SelectionComponent.h"

namespace CustomMenus
{
namespace
{
constexpr int columnXs[] = { 28, 128, 228, 328, 428, 528 };
constexpr int separatorXs[] = { 122, 222, 322, 422, 522 };
} // namespace

ChordProgressionSelectionMenu::ChordProgressionSelectionMenu (QuorvaneAudioProcessor& p)
    : parameterId ("chordProgression"), processor (&p)
{
    addSelectionCells (*this, cells, processor->getModel(), parameterId);
    setSize (643, 256);
}

ChordProgressionSelectionMenu::~ChordProgressionSelectionMenu() = default;

void ChordProgressionSelectionMenu::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff707070));
    for (const int x : separatorXs)
        g.fillRect (x, 30, 1, 198);
}

void ChordProgressionSelectionMenu::resized()
{
    // Columns of 8 while they start below index 15, then of 7: 8, 8, 7, 7, 7, 7.
    int column = 0, row = 0, firstOfColumn = 0;

    for (int i = 0; i < cells.size(); ++i)
    {
        if (row == (firstOfColumn < 15 ? 8 : 7))
        {
            ++column;
            row = 0;
            firstOfColumn = i;
        }

        // Six columns hold 8 + 8 + 4 * 7 = 44 cells; from index 44 on a cell keeps its empty
        // bounds and does not show.
        if (column >= (int) std::size (columnXs))
            break;

        cells.getUnchecked (i)->setBounds (columnXs[column], 19 + 28 * row, 90, 20);
        ++row;
    }
}
} // namespace CustomMenus
