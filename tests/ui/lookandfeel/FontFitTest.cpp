// The fixed texts of the editor measured in the embedded font, drawn as their
// routines draw them: at their font heights, on the lines the drawing allows,
// squeezed no further than the routine permits. The font differs from the
// one the boxes were sized for, so a text that no longer fits shows here.

#include "core/ParameterIds.h"
#include "core/QuorvaneAudioProcessor.h"
#include "engine/theory/ChordGroupTable.h"
#include "engine/theory/ChordProgressionTable.h"
#include "engine/theory/NameLists.h"
#include "engine/theory/ScaleTable.h"
#include "tests/support/ScopedDefaultLook.h"
#include "ui/lookandfeel/DefaultLookAndFeel.h"
#include "ui/lookandfeel/LookAndFeelGlobal.h"
#include "tests/ui/EditorFixture.h"
#include "ui/views/ChordEditorView.h"
#include "ui/views/CustomPluginListComponent.h"
#include "ui/views/FxChainComponent.h"
#include "ui/views/KeyboardView.h"
#include "ui/views/PresetSelectionButton.h"
#include "ui/widgets/PathAboveTextButton.h"
#include "ui/widgets/StepButton.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <memory>
#include <set>
#include <typeinfo>
#include <vector>

namespace
{
struct Box
{
    const char* where;
    float fontHeight;
    int style;
    juce::Rectangle<int> textArea; // after the routine's own borders and indents
    int maxLines;
    float minHorizontalScale; // 1: never squeezed
};

// A combo box's label: the box minus the label's 5 + 5 and 1 + 1 pixel
// border, as many lines as the label rule allows.
Box comboBox (const char* where, int w, int h, float fontHeight)
{
    const juce::Rectangle<int> area (5, 1, w - 10, h - 2);
    return { where, fontHeight, juce::Font::plain, area, juce::jmax (1, (int) ((float) area.getHeight() / fontHeight)), 1.0f };
}

// Grid cells: fitted into the whole cell on one line, at the framework's
// default least squeeze.
Box gridCell (const char* where, int w, int h)
{
    return { where, 14.0f, juce::Font::plain, { 0, 0, w, h }, 1, juce::Font::getDefaultMinimumHorizontalScaleFactor() };
}

bool fits (const juce::String& text, const Box& box)
{
    juce::GlyphArrangement glyphs;
    const juce::Font font (box.fontHeight, box.style);
    glyphs.addFittedText (font, text, (float) box.textArea.getX(), (float) box.textArea.getY(),
                          (float) box.textArea.getWidth(), (float) box.textArea.getHeight(),
                          juce::Justification::centred, box.maxLines, box.minHorizontalScale);

    // Shortened text ends in an ellipsis and loses characters.
    juce::String shown;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        shown << juce::String::charToString (glyphs.getGlyph (i).getCharacter());

    return shown.removeCharacters (" \t\n") == text.removeCharacters (" \t\n")
           && glyphs.getBoundingBox (0, -1, true).getRight() <= (float) box.textArea.getRight() + 0.5f;
}

juce::StringArray parameterTexts (QuorvaneAudioProcessor& processor, const juce::Identifier& id)
{
    juce::StringArray texts;
    auto* p = processor.getModel().state.getParameter (id.toString());
    if (p == nullptr)
        return texts;

    const auto range = p->getNormalisableRange();
    for (int v = juce::roundToInt (range.start); v <= juce::roundToInt (range.end); ++v)
        texts.addIfNotAlreadyThere (p->getText (p->convertTo0to1 ((float) v), 1024));
    texts.removeEmptyStrings();
    return texts;
}
} // namespace

TEST (FontFit, FixedTextsFitTheirBoxes)
{
    DefaultLookAndFeel desktopLook; // text is resolved through the desktop's look
    const GuiTest::ScopedDefaultLook installed (&desktopLook);
    QuorvaneAudioProcessor processor;

    struct Case
    {
        Box box;
        juce::StringArray texts;
    };

    juce::StringArray progressions;
    for (int scale = 0; scale < getScaleNames().size(); ++scale)
        for (int p = 0; p < numChordProgressions; ++p)
            progressions.addIfNotAlreadyThere (getChordProgressionName (p, 0, scale));

    const juce::StringArray velocityPatterns { "Off", "Afrobeat", "Breakbeat (hip hop / trap)", "Dancehall", "House (EDM)",
                                               "Reggaeton (Moombahton)", "Up", "Up 1/2", "Up 1/4", "Up/Down", "Down",
                                               "Down 1/2", "Down 1/4", "Down/Up" };
    const juce::StringArray rates { "1/2", "1/4D", "1/4", "1/8D", "1/8", "1/8T", "1/16", "1/16T", "1/32", "1/32T",
                                    "1/64", "1/64T", "1/128", "1/128T", "1/256" };

    namespace ids = ParameterIds;
    auto texts = [&] (const juce::Identifier& id) { return parameterTexts (processor, id); };

    const std::vector<Case> cases {
        // Effect chains: every box has "fontSize" 13; their own item lists.
        { comboBox ("chord group box", 125, 31, 13), getChordGroupNames() },
        { comboBox ("strum direction box", 58, 31, 13), { "Off", "Up", "Down", "Alternate", "Random" } },
        { comboBox ("strum rate box", 58, 31, 13), rates },
        { comboBox ("repeat rate box", 58, 31, 13), { "Off", "1/2", "1/4D", "1/4", "1/8D", "1/8", "1/8T", "1/16", "1/16T", "1/32", "1/32T", "1/64" } },
        { comboBox ("octave box", 59, 31, 13), { "-2", "-1", "0", "1", "2", "3", "4", "5", "6", "7", "8" } },
        { comboBox ("stack box", 59, 31, 13), { "Off", "1", "2", "1&2" } },
        { comboBox ("chord velocity pattern box", 127, 31, 13), velocityPatterns },
        { comboBox ("melody velocity pattern box", 125, 31, 13), velocityPatterns },
        { comboBox ("arp algorithm box", 130, 31, 13), getArpPatternNames() },
        { comboBox ("arp chord box", 59, 31, 13), getChordSizeNames() },
        { comboBox ("arp rate box", 59, 31, 13), rates },
        { comboBox ("arp range box", 59, 31, 13), { "1 Oct", "2 Oct", "3 Oct" } },
        // Top row ("fontSize" 14) and the step sequencer's pattern chooser.
        { comboBox ("key box", 36, 24, 14), texts (ids::key (0)) },
        { comboBox ("scale box", 142, 24, 14), getScaleNames() },
        { comboBox ("chord progression box", 94, 24, 14), progressions },
        { comboBox ("mapping box", 160, 24, 14), texts (ids::mapping()) },
        { comboBox ("pattern chooser", 84, 24, 14), { "Pattern A", "Pattern B", "Pattern C", "Pattern D" } },
        // Grid menus.
        { gridCell ("scale grid cell", 178, 20), getScaleNames() },
        { gridCell ("chord progression grid cell", 90, 20), progressions },
        // Buttons: text drawn on one line without ellipsis in the routine's rectangle.
        { { "export button", 16.0f, juce::Font::plain, { 14, 8, 48, 18 }, 1, 1.0f }, { "Export" } },
        { { "Sustain button (55 x 24, fontSize 14)", 14.0f, juce::Font::italic, { 6, 3, 43, 16 }, 1, 1.0f }, { "Sustain" } },
        { { "Editor button, lower half", 13.0f, juce::Font::italic, { 2, 27, 57, 25 }, 1, 1.0f }, { "Editor", "Hold" } },
        { { "Inversions button, lower half", 12.0f, juce::Font::italic, { 2, 27, 57, 25 }, 1, 1.0f }, { "Inversions" } },
        // Texts widgets paint themselves outside the editor's walk.
        { { "scale grid column header", 18.0f, juce::Font::plain, { 0, 0, 145, 20 }, 1, juce::Font::getDefaultMinimumHorizontalScaleFactor() },
          { "Common", "Harmonic Minor", "Melodic Minor", "Harmonic Major", "Misc" } },
        { { "plug-in list's credit line (the editor's 992 less 100 wide)", 12.0f, juce::Font::plain,
            { 0, 0, 892 - 8, CustomPluginListComponent::stripHeight - 8 }, 1, 1.0f },
          { "VST Plug-In Technology by Steinberg" } },
    };

    // What does not fit with this font, reported rather than hidden by a
    // smaller box; a new entry here is a regression, a vanished one a fix.
    const std::set<std::pair<std::string, std::string>> knownMisfits {
        { "strum direction box", "Alternate" }, // 50 pixels at 13 in the box's 48
    };

    std::set<std::pair<std::string, std::string>> misfits;
    std::cout << "text | font height | box (text area) | lines | least squeeze | width | fits\n";

    for (const auto& c : cases)
    {
        EXPECT_FALSE (c.texts.isEmpty()) << c.box.where;
        for (const auto& text : c.texts)
        {
            const auto ok = fits (text, c.box);
            const auto width = juce::Font (c.box.fontHeight, c.box.style).getStringWidthFloat (text);
            std::cout << '"' << text << "\" | " << c.box.fontHeight << " | " << c.box.where << " "
                      << c.box.textArea.getWidth() << " x " << c.box.textArea.getHeight() << " | " << c.box.maxLines
                      << " | " << c.box.minHorizontalScale << " | " << juce::String (width, 1) << " | "
                      << (ok ? "yes" : "NO") << "\n";
            if (! ok)
                misfits.insert ({ c.box.where, text.toStdString() });
        }
    }

    for (const auto& m : misfits)
        if (knownMisfits.count (m) == 0)
            ADD_FAILURE() << "\"" << m.second << "\" does not fit the " << m.first;
    for (const auto& m : knownMisfits)
        EXPECT_EQ (misfits.count (m), 1u) << "\"" << m.second << "\" fits the " << m.first << " now";
}

//==============================================================================
namespace
{
// A label's text as drawLabel lays it out: in the label font, inside the
// label's border, on as many lines as fit, squeezed as far as the look allows.
Box labelBox (juce::Label& label)
{
    auto& lf = label.getLookAndFeel();
    const auto font = lf.getLabelFont (label);
    const auto area = lf.getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
    const auto squeeze = dynamic_cast<LookAndFeelGlobal*> (&lf) != nullptr ? 1.0f : label.getMinimumHorizontalScale();
    return { "", font.getHeight(), font.getStyleFlags(), area,
             juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight())), squeeze };
}

// One line, never squeezed: drawText's rule.
Box lineBox (float fontHeight, int style, juce::Rectangle<int> area)
{
    return { "", fontHeight, style, area, 1, 1.0f };
}

juce::String pathOf (const juce::Component& c)
{
    juce::String path;
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
    {
        auto name = p->getComponentID().isNotEmpty() ? p->getComponentID() : p->getName();
        if (name.isEmpty())
            name = typeid (*p).name();
        if (p->getParentComponent() == nullptr)
            break; // the editor
        path = name + (path.isEmpty() ? "" : "/") + path;
    }
    return path;
}

struct Measured
{
    juce::String where;
    Box box;
    juce::StringArray texts;
};

// What the editor's own look draws of a component's texts, by the rules of
// its routines: labels, the items of a box, a box's caption and its text
// when nothing is selected, the text of a plain text button, a knob's values.
void collect (juce::Component& c, std::vector<Measured>& out)
{
    if (! c.isVisible())
        return; // the other mode's controls, laid out nowhere

    const auto where = pathOf (c);
    const auto global = dynamic_cast<LookAndFeelGlobal*> (&c.getLookAndFeel()) != nullptr;

    if (auto* box = dynamic_cast<juce::ComboBox*> (&c); box != nullptr && global)
    {
        juce::Label* label = nullptr;
        for (auto* child : box->getChildren())
            if ((label = dynamic_cast<juce::Label*> (child)) != nullptr)
                break;
        if (label != nullptr)
        {
            juce::StringArray items;
            for (int i = 0; i < box->getNumItems(); ++i)
                items.add (box->getItemText (i));
            items.removeEmptyStrings();
            if (! items.isEmpty())
                out.push_back ({ where + " items", labelBox (*label), items });

            if (box->getTextWhenNothingSelected().isNotEmpty())
            {
                const auto b = label->getBounds();
                const auto font = label->getLookAndFeel().getLabelFont (*label);
                out.push_back ({ where + " nothing selected",
                                 lineBox (font.getHeight(), font.getStyleFlags(),
                                          { b.getX() + 2, b.getY() + 1, juce::jmax (0, b.getWidth() - 4), juce::jmax (0, b.getHeight() - 2) }),
                                 { box->getTextWhenNothingSelected() } });
            }
        }
        if (box->getName().isNotEmpty())
        {
            out.push_back ({ where + " caption",
                             lineBox (11.5f, juce::Font::plain,
                                      { 4, 4, juce::jmax (0, box->getWidth() - 8), juce::jmax (0, juce::jmin (box->getHeight(), 24) - 8) }),
                             { box->getName() } });
        }
        return; // its label is measured above, with every item
    }

    if (auto* slider = dynamic_cast<juce::Slider*> (&c); slider != nullptr && global)
    {
        for (auto* child : slider->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                out.push_back ({ where + " value", labelBox (*label),
                                 { slider->getTextFromValue (slider->getMinimum()), slider->getTextFromValue (slider->getMaximum()) } });
        return;
    }

    if (auto* label = dynamic_cast<juce::Label*> (&c); label != nullptr && label->getText().isNotEmpty())
        out.push_back ({ where, labelBox (*label), { label->getText() } });

    // Only the plain class: the editor's own buttons paint their texts themselves.
    if (auto* button = dynamic_cast<juce::TextButton*> (&c);
        button != nullptr && global && typeid (*button) == typeid (juce::TextButton) && button->getButtonText().isNotEmpty())
    {
        auto& lf = button->getLookAndFeel();
        const auto w = button->getWidth();
        const auto h = button->getHeight();
        const auto font = lf.getTextButtonFont (*button, h);
        const auto yIndent = juce::jmin (4, juce::roundToInt ((float) h * 0.3f));
        const auto cornerSize = juce::jmin (w, h) / 2;
        const auto fontHeight = juce::roundToInt (font.getHeight() * 0.4f);
        const auto leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button->isConnectedOnLeft() ? 4 : 2));
        const auto rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button->isConnectedOnRight() ? 4 : 2));
        out.push_back ({ where,
                         lineBox (font.getHeight(), font.getStyleFlags(),
                                  { leftIndent, yIndent - 1, w - leftIndent - rightIndent, h - 2 * yIndent }),
                         { button->getButtonText() } });
    }

    // The widgets that paint their texts themselves, by their own routines.
    if (auto* step = dynamic_cast<StepButton*> (&c); step != nullptr && step->getButtonText().isNotEmpty())
        out.push_back ({ where, lineBox (12.0f, juce::Font::plain, { 0, 0, step->getWidth(), juce::jmin (step->getHeight(), StepButton::boxHeight) }),
                         { step->getButtonText() } });

    if (auto* button = dynamic_cast<PathAboveTextButton*> (&c); button != nullptr && button->getButtonText().isNotEmpty())
    {
        const auto font = button->getLookAndFeel().getTextButtonFont (*button, button->getHeight());
        const auto w = button->getWidth(), h = button->getHeight();
        const auto inset = juce::jmin (2, (int) font.getHeight());
        out.push_back ({ where, lineBox (font.getHeight(), font.getStyleFlags(), { inset, h / 2 + 1, w - 2 * inset, h - (h / 2 + 1) }),
                         { button->getButtonText() } });
    }

    if (auto* preset = dynamic_cast<PresetSelectionButton*> (&c); preset != nullptr && preset->getButtonText().isNotEmpty())
        out.push_back ({ where, lineBox (16.0f, juce::Font::plain, preset->getLocalBounds()), { preset->getButtonText() } });

    // A key's chord name on its lowest line, at the key's own font size.
    if (auto* keys = dynamic_cast<KeyboardView*> (&c))
        for (int note = keys->getRangeStart(); note <= keys->getRangeEnd(); ++note)
            if (const auto label = keys->keyLabels[note % 12].upToFirstOccurrenceOf ("\t", false, false);
                label.isNotEmpty()
                && ! (juce::MidiMessage::isMidiNoteBlack (note) && getArpPatternNames().contains (label))) // an icon shows
            {
                const auto key = keys->getRectangleForKey (note).getSmallestIntegerContainer();
                const auto black = juce::MidiMessage::isMidiNoteBlack (note);
                const auto height = keys->getKeyWidth() * (black ? 0.22f : 0.24f);
                out.push_back ({ where + " key " + juce::String (note),
                                 lineBox (height, juce::Font::bold | juce::Font::italic,
                                          black ? key.withTrimmedLeft (2).withTrimmedRight (2) : key.withTrimmedRight (3)),
                                 { label } });
            }

    for (auto* child : c.getChildren())
        collect (*child, out);
}
} // namespace

TEST (FontFit, EveryTextOfTheEditorFitsWhereItsLookDrawsIt)
{
    DefaultLookAndFeel desktopLook;
    juce::LookAndFeel::setDefaultLookAndFeel (&desktopLook);
    {
        editor_test::EditorFixture fixture; // an editor as a host's wrapper makes it
        ASSERT_NE (fixture.editor, nullptr);

        std::vector<Measured> measured;
        fixture.editor->setVisible (true); // as the host shows it; the walk skips what is hidden
        collect (*fixture.editor, measured);
        fixture.view().getChordChain().setChordEditorShown (true);
        collect (fixture.view().getChordEditor(), measured);
        EXPECT_GT (measured.size(), 60u); // the walk reached every view

        // As above: reported, a new entry a regression, a vanished one a fix.
        const std::set<std::pair<juce::String, juce::String>> knownMisfits {
            { "main/CG/strumT items", "Alternate" },
        };
        std::set<std::pair<juce::String, juce::String>> misfits;
        for (const auto& m : measured)
            for (const auto& text : m.texts)
                if (! fits (text, m.box))
                {
                    misfits.insert ({ m.where, text });
                    if (knownMisfits.count ({ m.where, text }) == 0)
                        ADD_FAILURE() << '"' << text << "\" does not fit " << m.where << ": "
                                      << juce::String (juce::Font (m.box.fontHeight, m.box.style).getStringWidthFloat (text), 1)
                                      << " wide at " << m.box.fontHeight << ", area " << m.box.textArea.toString();
                }
        for (const auto& m : knownMisfits)
            EXPECT_EQ (misfits.count (m), 1u) << '"' << m.second << "\" fits " << m.first << " now";
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
