#include "core/ParameterIds.h"
#include "core/QuorvaneAudioProcessor.h"
#include "ui/lookandfeel/LookAndFeelGlobal.h"
#include "ui/views/HeaderView.h"
#include "ui/widgets/MidiExportButton.h"
#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

struct Header : ::testing::Test
{
    LookAndFeelGlobal lookAndFeel;
    QuorvaneAudioProcessor processor;
    std::unique_ptr<HeaderView> header;

    void SetUp() override
    {
        header = std::make_unique<HeaderView> (processor);
        header->setLookAndFeel (&lookAndFeel);
        header->setBounds (0, 0, 992, 52);
    }

    void TearDown() override { header.reset(); }

    juce::Component* childAt (juce::Rectangle<int> bounds) const
    {
        for (auto* child : header->getChildren())
            if (child->getBounds() == bounds)
                return child;
        return nullptr;
    }
};

TEST_F (Header, LaysOutItsControlsWithTheirTooltips)
{
    struct Case { juce::Rectangle<int> bounds; const char* tooltip; };
    const Case cases[] = {
        { { 17, 11, 303, 30 }, "Open Preferences" },
        { { 335, 10, 36, 34 }, "Turn Off to bypass MIDI effects" },
        { { 379, 10, 96, 34 }, nullptr }, // the export button has its own
        { { 516, 20, 16, 15 }, "Save Preset – Create your own custom presets." },
        { { 543, 21, 16, 14 }, "Browse Presets – Navigate through different presets in your current folder." },
        { { 566, 18, 200, 18 }, "Open Preset – Choose from multiple genre, artist and user presets." },
        { { 775, 19, 8, 15 }, "" },
        { { 796, 19, 8, 15 }, "" },
        { { 845, 10, 56, 34 }, "Select VST – Choose a VST Instrument to be hosted within Quorvane.  Quorvane tracks can also be used to send midi to other instrument tracks within many DAWs." },
        { { 914, 19, 18, 16 }, "View VST – Open the hosted VST Instrument window." },
        { { 952, 19, 18, 16 }, "VST Library Manager – Add, Remove and Manage VST Instruments within your Quorvane VST library." },
    };

    EXPECT_EQ (header->getNumChildComponents(), (int) std::size (cases));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bounds.toString().toStdString());
        auto* child = childAt (c.bounds);
        ASSERT_NE (child, nullptr);
        EXPECT_TRUE (child->isVisible());
        if (c.tooltip == nullptr)
            EXPECT_NE (dynamic_cast<MidiExportButton*> (child), nullptr);
        else if (auto* client = dynamic_cast<juce::TooltipClient*> (child))
            EXPECT_EQ (client->getTooltip(), utf8 (c.tooltip));
        else
            ADD_FAILURE() << "no tooltip client";
    }
    EXPECT_NE (header->getCachedComponentImage(), nullptr); // buffered to an image
}
} // namespace
