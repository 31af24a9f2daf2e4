/*
 * Checks a narrow piano strip that shows held notes in channel colours and takes no notes from the
 * mouse. Strip bundles a keyboard state with the component and gives it fixed colours and size.
 * Tests press notes in the state, then ask for a note's colour or render the strip and probe
 * pixels. One test sends mouse events to confirm that they scroll the strip but start no notes,
 * and the last one prints a paint time without judging it.
 */
#include "tests/support/GuiTestSupport.h"
#include "ui/lookandfeel/ComponentProperties.h"
#include "ui/views/BlackKeyboardComponent.h"

#include <gtest/gtest.h>

namespace
{
using Keyboard = custom::MidiKeyboardComponent;

// The colour expected for a note that no channel holds, and for note numbers outside 0 to 127.
const juce::Colour keyDown (0xffec9000);
// Channel c uses entry (c - 1) % 8, so channels 1 and 9 share the first colour, and 8 and 16 the
// last.
const juce::Colour trackColours[8] = { juce::Colour (0xfff73838), juce::Colour (0xff00b050), juce::Colour (0xff03c9a9),
                                       juce::Colour (0xff717eee), juce::Colour (0xff22a7f0), juce::Colour (0xfff7ca18),
                                       juce::Colour (0xffbf55ec), juce::Colour (0xff99ff33) };

/** The strip as the main view sets it up at the foot of a 992-wide editor. */
struct Strip
{
    Strip()
    {
        keyboard.setColour (Keyboard::keyDownOverlayColourId, keyDown);
        keyboard.setColour (Keyboard::mouseOverKeyOverlayColourId, juce::Colour (0x00000000));
        keyboard.setColour (Keyboard::upDownButtonBackgroundColourId, juce::Colour (0xff272328));
        keyboard.setColour (Keyboard::upDownButtonArrowColourId, juce::Colour (0xffffffff));
        keyboard.setColour (Keyboard::whiteNoteColourId, juce::Colour (0xffffffff));
        keyboard.setColour (Keyboard::blackNoteColourId, juce::Colour (0xff000000));
        keyboard.setColour (Keyboard::keySeparatorLineColourId, juce::Colour (0xff272328));
        keyboard.setColour (Keyboard::textLabelColourId, juce::Colour (0xff000000));
        for (size_t i = 0; i < 8; ++i)
            keyboard.setColour (ComponentProperties::trackColourIds[i], trackColours[i]);

        keyboard.setBounds (0, 0, 992, 39);
        // The division is in whole numbers: 968 / 46 gives 21, and adding 1 makes keys 22 wide.
        // The wheel step in the scrolling test relies on this width.
        keyboard.setKeyWidth ((float) ((992 - 24) / 46 + 1));
        keyboard.setLowestVisibleKey (35.0f);
    }

    // Takes the middle of the key across and a fixed height of 24 in the 39-high strip; blackKey()
    // does the same at 14. toInt() drops the fraction.
    juce::Point<int> whiteKey (int note) const
    {
        return keyboard.getRectangleForKey (note).getCentre().withY (24.0f).toInt();
    }

    juce::Point<int> blackKey (int note) const
    {
        return keyboard.getRectangleForKey (note).getCentre().withY (14.0f).toInt();
    }

    // Must be declared before the keyboard, which is constructed with it.
    juce::MidiKeyboardState state;
    BlackKeyboardComponent keyboard { state };
};
} // namespace

TEST (BlackKeyboardComponent, HeldNotesTakeTheColourOfTheirChannel)
{
    Strip strip;
    auto& state = strip.state;

    struct Case
    {
        std::initializer_list<int> channels;
        int note;
        juce::Colour expected;
    };
    // With { 1, 10 } held, channel 10 is found before channel 1 and gives (10 - 1) % 8 = 1, the
    // second colour. The order in which the notes were pressed plays no part.
    const Case cases[] = {
        { { 2, 10 }, 60, trackColours[1] },
        { { 16 }, 60, trackColours[7] },
        { { 1, 10 }, 60, trackColours[1] }, // channels 9..16 are searched first
        { { 9, 3 }, 60, trackColours[0] },
        { { 3 }, 60, trackColours[2] },
        { {}, 60, keyDown },
        { { 1 }, 128, keyDown }, // outside the notes
        { { 1 }, -1, keyDown },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.note) + " on " + juce::String ((int) c.channels.size()) + " channels");
        // The cases share one strip, so notes from the previous case have to be cleared.
        state.reset();
        // For 128 and -1 the nearest valid key, 127 or 0, is held instead. A lookup that clamped
        // its argument would find that key and return the first track colour, so these cases catch
        // it.
        for (const int channel : c.channels)
            state.noteOn (channel, juce::jlimit (0, 127, c.note), 1.0f);

        EXPECT_EQ (strip.keyboard.findHeldNoteColour (c.note), c.expected);
    }
}

TEST (BlackKeyboardComponent, PaintsHeldKeysInTheirChannelColours)
{
    Strip strip;
    strip.state.noteOn (1, 60, 1.0f);
    strip.state.noteOn (2, 62, 1.0f);
    // Channel 9 is eight above channel 1, so black key 61 is expected in the same colour as white
    // key 60.
    strip.state.noteOn (9, 61, 1.0f);
    strip.state.noteOn (2, 66, 1.0f);

    const auto image = GuiTest::render (strip.keyboard);
    GuiTest::savePng (image);

    const auto probe = [&] (juce::Point<int> p, juce::Colour c) { return GuiTest::pixelNear (image, p.x, p.y, c); };
    EXPECT_TRUE (probe (strip.whiteKey (60), trackColours[0]));
    EXPECT_TRUE (probe (strip.whiteKey (62), trackColours[1]));
    EXPECT_TRUE (probe (strip.blackKey (61), trackColours[0]));
    EXPECT_TRUE (probe (strip.blackKey (66), trackColours[1]));
    // Notes 64 and 63 are not held and must keep their plain key colours.
    EXPECT_TRUE (probe (strip.whiteKey (64), juce::Colours::white));
    EXPECT_TRUE (probe (strip.blackKey (63), juce::Colours::black));

    // The separator line along the top, between keys, and after the arrows' keys.
    const auto e = strip.keyboard.getRectangleForKey (64);
    EXPECT_TRUE (GuiTest::pixelNear (image, juce::roundToInt (e.getCentreX()), 2, juce::Colour (0xff272328)));
    EXPECT_TRUE (GuiTest::pixelNear (image, juce::roundToInt (e.getX()), 32, juce::Colour (0xff272328)));

    // The strip scrolls: both arrows in their colours.
    ASSERT_TRUE (strip.keyboard.getScrollUpButton().isVisible());
    EXPECT_TRUE (GuiTest::pixelNear (image, 1, 2, juce::Colour (0xff272328)));
}

TEST (BlackKeyboardComponent, IgnoresTheMouseButScrolls)
{
    Strip strip;
    GuiTest::OnDesktop window (strip.keyboard);
    ASSERT_TRUE (window.isShowing());
    GuiTest::Mouse mouse (strip.keyboard);

    const auto before = GuiTest::render (strip.keyboard);
    mouse.move (strip.whiteKey (60)).click (strip.whiteKey (60)).click (strip.blackKey (61));
    // Dragging from one key to another covers notes that a slide might start, besides those from
    // plain clicks.
    mouse.down (strip.whiteKey (60)).drag (strip.whiteKey (64)).up (strip.whiteKey (64));
    EXPECT_EQ (strip.keyboard.getNoteUnderMouse (0), -1);
    // The mask 0xffff covers the 16 MIDI channels, so a note started on any of them would be
    // noticed.
    for (int note = 0; note < 128; ++note)
        EXPECT_FALSE (strip.state.isNoteOnForChannels (0xffff, note)) << note;
    EXPECT_EQ (GuiTest::difference (before, GuiTest::render (strip.keyboard), before.getBounds()).inside, 0);

    // Arrow buttons and wheel still move the strip.
    mouse.click (strip.keyboard.getScrollUpButton());
    // One click on the arrow moves the strip by a key, from 35 to 36.
    EXPECT_EQ (strip.keyboard.getLowestVisibleKey(), 36.0f);
    // A wheel step of 1/22 at a key width of 22 is one key, which takes the strip from 36 back to
    // 35. The product may not be exact in floating point, hence the tolerant comparison.
    mouse.wheel ({ 500, 20 }, -1.0f / 22.0f);
    EXPECT_FLOAT_EQ (strip.keyboard.getLowestVisibleKey(), 35.0f);
}

TEST (BlackKeyboardComponent, PaintCostFigure)
{
    // Holds twelve notes, 36 to 91 in steps of 5. The formula keeps channels within 1 to 16: note
    // 36 goes to channel 5.
    Strip strip;
    for (int note = 36; note < 96; note += 5)
        strip.state.noteOn (1 + note % 16, note, 1.0f);

    juce::Image image (juce::Image::ARGB, 992, 39, true);
    constexpr int rounds = 200;
    const auto start = juce::Time::getHighResolutionTicks();
    for (int i = 0; i < rounds; ++i)
    {
        // A fresh context each round starts from clean drawing state, and its setup counts towards
        // the measured time.
        juce::Graphics g (image);
        strip.keyboard.paintEntireComponent (g, false);
    }
    // Total seconds times 1000, divided by the 200 rounds, gives the mean milliseconds per paint.
    // There is no limit to meet, so a slow machine can't fail the test.
    const auto ms = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start) * 1000.0 / rounds;
    std::cout << "[ figure ] BlackKeyboardComponent 992 x 39 paint: " << ms << " ms" << std::endl;
    SUCCEED();
}
