/*
 * Places cells at fixed points by their value, not their index, once setSize in the constructor
 * triggers resized(); the cells must therefore exist before it.
 */
#include "ui/CustomMenus/KeySelectionMenu.h"

#include "core/QuorvaneAudioProcessor.h"
#include "ui/CustomMenus/SelectionComponent.h"

namespace CustomMenus
{
namespace
{
// One piano octave: white keys below, black keys raised between them.
constexpr juce::Point<int> cellPositions[12] = {
    { 7, 31 }, { 26, 7 }, { 45, 31 }, { 64, 7 }, { 83, 31 }, { 121, 31 },
    { 139, 7 }, { 159, 31 }, { 177, 7 }, { 197, 31 }, { 215, 7 }, { 235, 31 }
};
} // namespace

KeySelectionMenu::KeySelectionMenu (QuorvaneAudioProcessor& p)
    : parameterId ("key0"), processor (&p)
{
    addSelectionCells (*this, cells, processor->getModel(), parameterId);
    setSize (277, 66);
}

KeySelectionMenu::~KeySelectionMenu() = default;

void KeySelectionMenu::resized()
{
    // A value outside 0 to 11 has no entry in cellPositions, so that cell keeps its empty bounds
    // and does not show.
    for (auto* cell : cells)
        if (juce::isPositiveAndBelow (cell->getValue(), 12))
            cell->setBounds (juce::Rectangle<int> (36, 24).withPosition (cellPositions[cell->getValue()]));
}
} // namespace CustomMenus
