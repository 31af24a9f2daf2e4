#pragma once

#include "ui/custom/MidiKeyboardComponent.h"
#include <array>

/** The one-octave piano (notes 36..47) of the CHORD and MELODY LOCK panels.

    Keys are addressed by pitch class: the owner writes the labels and the
    two rows of marks, and hears left presses, releases and right clicks
    through `Listener`. The view never changes its keyboard state; the owner
    lights keys by writing to it. Black-key labels that name an arpeggio
    pattern are drawn as that pattern's icon.

    Owned by `KeyboardMappingView`; message thread only. */
class KeyboardView : public custom::MidiKeyboardComponent
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void pianoKeyPressed (KeyboardView* source, int pitchClass) = 0;
        virtual void pianoKeyReleased (KeyboardView* source, int pitchClass) = 0;
        virtual void pianoKeyRightClicked (KeyboardView* source, int pitchClass, bool inUpperArea);
    };

    /** Right clicks above this y are on the upper (Roman numeral) line. */
    static constexpr float upperAreaHeight = 92.0f;

    explicit KeyboardView (juce::MidiKeyboardState& state);
    ~KeyboardView() override;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    void drawWhiteNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area,
                        bool isDown, bool isOver, juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area,
                        bool isDown, bool isOver, juce::Colour noteFillColour) override;
    juce::String getWhiteNoteText (int midiNoteNumber) override;
    juce::Rectangle<int> getCoveredArea (int midiNoteNumber, juce::Rectangle<float> area, bool isDown, bool isOver) override;
    bool mouseDownOnKey (int midiNoteNumber, const juce::MouseEvent& e) override;
    void mouseDraggedToKey (int midiNoteNumber, const juce::MouseEvent& e) override;
    void mouseExitedKeyboard (const juce::MouseEvent& e) override;
    void mouseUpOnKey (int midiNoteNumber, const juce::MouseEvent& e) override;

    /** By pitch class; a tab splits a label into the main line (before it)
        and the small upper line (after it). Written by the owner, which
        then repaints. */
    juce::StringArray keyLabels;
    std::array<bool, 12> chordToneKeys {}; // bottom-edge marks
    std::array<bool, 12> selectedKeys {};  // top-edge marks

    int getHeldKey() const noexcept { return heldKey; }

private:
    template <typename Call>
    void callListeners (Call&& call);
    juce::Colour whiteBodyColour (bool isDown, bool isOver) const;

    struct TextLine
    {
        juce::String text;
        juce::Rectangle<float> area;
        juce::Font font;
        juce::GlyphArrangement glyphs;
    };
    static void drawTextLine (juce::Graphics& g, TextLine& line, const juce::String& text, juce::Rectangle<float> area);
    void drawLabelLines (juce::Graphics& g, int pitchClass, const juce::String& label,
                         float upperScale, juce::Rectangle<float> upperArea,
                         float mainScale, juce::Rectangle<float> mainArea);

    juce::Array<Listener*> listeners;
    int heldKey = -1;
    juce::HashMap<juce::String, juce::Image> keyDownIcons { 12 };
    juce::HashMap<juce::String, juce::Image> keyUpIcons { 12 };
    std::array<std::array<TextLine, 2>, 12> textLines; // per pitch class: upper and main line of its label

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyboardView)
};
