#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class DataModel;

namespace CustomMenus
{
/** One cell of a grid menu: a click writes its value to the parameter and
    closes the enclosing call-out box. Used only by the grids in this folder. */
class SelectionComponent : public juce::Component
{
public:
    SelectionComponent (int value, const juce::String& text, DataModel& model, const juce::String& parameterId);
    ~SelectionComponent() override;

    int getValue() const noexcept { return value; }
    const juce::String& getText() const noexcept { return text; }

    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    const int value;
    const juce::String text;
    DataModel& model;
    const juce::String parameterId;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SelectionComponent)
};

/** One visible cell per integer value of the parameter's range, in value
    order, each with the parameter's own text for that value. */
void addSelectionCells (juce::Component& grid, juce::OwnedArray<SelectionComponent>& cells,
                        DataModel& model, const juce::String& parameterId);
} // namespace CustomMenus
