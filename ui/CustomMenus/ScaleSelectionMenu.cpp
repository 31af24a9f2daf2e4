/*
 * Splits the cells of one parameter into columns of seven by their value and draws a title over
 * each column. The constructor makes the cells first, since setSize triggers resized(), which lays
 * them out.
 */
#include "ui/CustomMenus/ScaleSelectionMenu.h"

#include "core/QuorvaneAudioProcessor.h"
#include "ui/CustomMenus/SelectionComponent.h"

namespace CustomMenus
{
namespace
{
constexpr int columnCentres[] = { 108, 295, 482, 669, 856 };
constexpr int separatorXs[] = { 201, 388, 575, 762 };
constexpr int cellsPerColumn = 7;
const char* const headers[] = { "Common", "Harmonic Minor", "Melodic Minor", "Harmonic Major", "Misc" };
} // namespace

ScaleSelectionMenu::ScaleSelectionMenu (QuorvaneAudioProcessor& p)
    : parameterId ("scale0"), processor (&p)
{
    addSelectionCells (*this, cells, processor->getModel(), parameterId);
    setSize (964, 258);
}

ScaleSelectionMenu::~ScaleSelectionMenu() = default;

void ScaleSelectionMenu::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xffe1e1e1));
    g.setFont (18.0f);
    // Titles and centres are paired by index, so headers needs an entry for each column centre.
    for (size_t k = 0; k < std::size (columnCentres); ++k)
        g.drawFittedText (headers[k], columnCentres[k] - 72, 21, 145, 20, juce::Justification::centred, 1);

    g.setColour (juce::Colour (0xff707070));
    for (const int x : separatorXs)
        g.fillRect (x, 68, 1, 178);
}

void ScaleSelectionMenu::resized()
{
    for (auto* cell : cells)
    {
        const int column = cell->getValue() / cellsPerColumn;
        const int row = cell->getValue() % cellsPerColumn;
        // The sign needs its own test: -3 / 7 is 0, a valid column. Value 9 passes as column 1,
        // row 2, at x = 206, y = 106.
        if (cell->getValue() < 0 || column >= (int) std::size (columnCentres))
            continue;

        cell->setBounds (columnCentres[column] - 89, 50 + 28 * row, 178, 20);
    }
}
} // namespace CustomMenus
