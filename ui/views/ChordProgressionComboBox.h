#pragma once

#include "core/DataModel.h"
#include "ui/CustomMenus/ComboBox.h"
#include "ui/widgets/ComboBoxAttachment.h"
#include <memory>

class QuorvaneAudioProcessor;

/** The "chordProgression" box of the main view's top row. Its item texts
    are Roman numerals in the base scale, so it rebuilds them whenever
    "scale0" changes; the pop-up is the progression grid. Message thread. */
class ChordProgressionComboBox : public CustomMenus::ComboBox,
                                 private DataModel::Listener
{
public:
    explicit ChordProgressionComboBox (QuorvaneAudioProcessor& processor);
    ~ChordProgressionComboBox() override;

    /** Items for every value with a text, then a fresh attachment. */
    void refresh();

private:
    void parameterValueChanged (DataModel&, const juce::Identifier& id) override;

    QuorvaneAudioProcessor& processor;
    const juce::String parameterId;
    std::unique_ptr<ComboBoxAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChordProgressionComboBox)
};
