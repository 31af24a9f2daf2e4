/*
 * Builds the box's items by asking the parameter for the text of each value in its range, then
 * attaches the box to the parameter. The same refresh runs at construction and on a change of the
 * base scale.
 */
#include "ui/views/ChordProgressionComboBox.h"

#include "core/ParameterIds.h"
#include "core/QuorvaneAudioProcessor.h"
#include "ui/CustomMenus/ChordProgressionSelectionMenu.h"

ChordProgressionComboBox::ChordProgressionComboBox (QuorvaneAudioProcessor& owner)
    : CustomMenus::ComboBox ([&owner] { return std::make_unique<CustomMenus::ChordProgressionSelectionMenu> (owner); }),
      processor (owner),
      parameterId (ParameterIds::chordProgression().toString())
{
    setTooltip ("Chord Progression - Aligns the Chord Generator keys in the order of selected chord progression.  "
                "Selecting \"All Chords\" will order chords in their normal positions relative to the selected "
                "Key, Scale and Mapping.");
    refresh();
    processor.getModel().addListener (this);
}

ChordProgressionComboBox::~ChordProgressionComboBox()
{
    attachment.reset();
    processor.getModel().removeListener (this);
}

void ChordProgressionComboBox::refresh()
{
    // Silent, because the previous attachment is still in place and must not take the emptied box
    // for a choice.
    clear (juce::dontSendNotification);
    if (auto* parameter = processor.getModel().state.getParameter (parameterId))
    {
        const auto& range = parameter->getNormalisableRange();
        for (int v = juce::roundToInt (range.start); v <= juce::roundToInt (range.end); ++v)
        {
            // getText() expects the normalised value, hence the conversion.
            const auto text = parameter->getText (parameter->convertTo0to1 ((float) v), 1024);
            // The id follows the value, not the position: if value 2 has no text, value 3 still
            // gets id 4.
            if (text.isNotEmpty())
                addItem (text, v + 1);
        }
    }

    // The new attachment first: the box never shows nothing in between.
    auto replacement = processor.getModel().createComboBoxAttachment (parameterId, *this);
    attachment = std::move (replacement);
}

void ChordProgressionComboBox::parameterValueChanged (DataModel&, const juce::Identifier& id)
{
    if (id == ParameterIds::scale (0))
        refresh();
}
