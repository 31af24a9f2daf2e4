/*
 * Turns an integer parameter range into clickable cells and carries a click back to the model.
 * addSelectionCells asks the parameter for its texts once, when the cells are made, so a grid must
 * be rebuilt to show new ones. A release over a cell writes the value first and then dismisses the
 * call-out that encloses it.
 */
#include "ui/CustomMenus/SelectionComponent.h"

#include "core/DataModel.h"

namespace CustomMenus
{
SelectionComponent::SelectionComponent (int v, const juce::String& t, DataModel& m, const juce::String& id)
    : value (v), text (t), model (m), parameterId (id)
{
    // paint() picks its colours from the hover state, so the cell has to repaint when the pointer
    // enters or leaves.
    setRepaintsOnMouseActivity (true);
}

SelectionComponent::~SelectionComponent() = default;

void SelectionComponent::mouseUp (const juce::MouseEvent&)
{
    model.setParameterValue ((float) value, juce::Identifier (parameterId));

    // dismiss() posts its command, so the call-out closes after this click.
    if (auto* callOut = findParentComponentOfClass<juce::CallOutBox>())
        callOut->dismiss();
}

void SelectionComponent::paint (juce::Graphics& g)
{
    auto& lf = getLookAndFeel();
    const bool over = isMouseOver (true);

    g.fillAll (lf.findColour (over ? juce::PopupMenu::highlightedBackgroundColourId
                                   : juce::PopupMenu::backgroundColourId));
    g.setColour (lf.findColour (over ? juce::PopupMenu::highlightedTextColourId
                                     : juce::PopupMenu::textColourId));
    g.setFont (14.0f);
    g.drawFittedText (text, getLocalBounds(), juce::Justification::centred, 1);
}

void addSelectionCells (juce::Component& grid, juce::OwnedArray<SelectionComponent>& cells,
                        DataModel& model, const juce::String& parameterId)
{
    auto* parameter = model.state.getParameter (parameterId);
    const auto range = model.state.getParameterRange (parameterId);

    // Both ends are included: a range of 0 to 11 gives twelve cells.
    for (int v = juce::roundToInt (range.start); v <= juce::roundToInt (range.end); ++v)
    {
        // getText expects a normalised value, hence the conversion of v to 0..1 first.
        const auto text = parameter != nullptr ? parameter->getText (parameter->convertTo0to1 ((float) v), 1024)
                                               : juce::String();
        // The array owns the cell; the grid only holds it as a child.
        grid.addAndMakeVisible (cells.add (new SelectionComponent (v, text, model, parameterId)));
    }
}
} // namespace CustomMenus
