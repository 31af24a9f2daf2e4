#pragma once

#include "ui/widgets/ButtonAttachment.h"
#include "ui/widgets/ComboBoxAttachment.h"
#include "ui/widgets/StyledCustomComboBox.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <algorithm>
#include <array>
#include <vector>
#include <memory>

class QuorvaneAudioProcessor;

/** Edits one chord of the chord generator step by step: for each chord-tone
    slot (degrees 1..7, 9, 11, 13) an on/off button, an accidental and an
    octave box, all bound to the chord-step parameters of the chord bound
    last. It keeps no state of its own. The main view owns it, rebinds it
    when a chord key is triggered or the chord generator changes, and shows
    it from the chord chain's "Editor" toggle. Message thread only. */
class ChordEditorView : public juce::Component,
                        private juce::ComboBox::Listener,
                        private juce::Button::Listener
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void chordEditorVisibilityRequested (ChordEditorView* source, bool visible) = 0;
    };

    explicit ChordEditorView (QuorvaneAudioProcessor& processor);
    ~ChordEditorView() override;

    /** Binds the controls to the chord of a chord key in a generator; the
        pair bound last is left alone. Accidentals are shared by all
        generators and always come from generator 0. While the view is
        hidden the pair is only noted, and bound when the view is shown. */
    void showChord (int generatorIndex, int chordKey);

    void resized() override;
    void visibilityChanged() override;

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    static constexpr int numSteps = 10;
    static constexpr std::array<int, numSteps> stepDegrees { 1, 2, 3, 4, 5, 6, 7, 9, 11, 13 };

    /** The slot of a degree: 1..7 -> 0..6, 9 -> 7, 11 -> 8, 13 -> 9. */
    static constexpr int indexOfDegree (int s) noexcept { return s - 1 - std::max (0, (s - 1) / 2 - 3); }

    juce::TextButton& getStepButton (int index) { return *stepButtons[(size_t) index]; }
    StyledCustomComboBox& getAccidentalBox (int index) { return *accidentalBoxes[(size_t) index]; }
    StyledCustomComboBox& getOctaveBox (int index) { return *octaveBoxes[(size_t) index]; }

private:
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void comboBoxChanged (juce::ComboBox*) override {}
    void buttonClicked (juce::Button* button) override;
    void buttonStateChanged (juce::Button*) override {}

    void bindWantedChord();

    juce::Component* pressedButton = nullptr; // the step button under a press

    int wantedGenerator = -1;
    int wantedChordKey = -1;
    int boundGenerator = -1;
    int boundChordKey = -1;

    QuorvaneAudioProcessor& processor;
    juce::ListenerList<Listener> listeners;

    std::vector<std::unique_ptr<ButtonAttachment>> buttonAttachments;
    std::vector<std::unique_ptr<ComboBoxAttachment>> comboBoxAttachments;

    std::array<juce::TextButton*, numSteps> stepButtons {};
    std::array<StyledCustomComboBox*, numSteps> accidentalBoxes {};
    std::array<StyledCustomComboBox*, numSteps> octaveBoxes {};

    juce::Label stepLabel, accidentalLabel, octaveLabel;
    std::array<std::unique_ptr<StyledCustomComboBox>, numSteps> ownedOctaveBoxes;
    std::array<std::unique_ptr<StyledCustomComboBox>, numSteps> ownedAccidentalBoxes;
    std::array<std::unique_ptr<juce::TextButton>, numSteps> ownedStepButtons;

    JUCE_DECLARE_NON_COPYABLE (ChordEditorView)
};
