/*
 * Checks that an attachment keeps a control and one processor parameter in step in both
 * directions, and that the combo box draws its list and its placeholder text as expected. Tests
 * write the parameter through a small processor that listens to itself and counts what a host
 * would hear. A write on the message thread shows in the box at once, while one from another
 * thread shows only after the test pumps the message loop, so the place of each pump matters. The
 * menu tests record the drawn items, and close every menu while the box and its look-and-feel
 * still exist.
 */
#include "tests/core/ModelFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/GuiTestSupport.h"
#include "core/ParameterIds.h"
#include "ui/lookandfeel/LookAndFeelGlobal.h"
#include "ui/widgets/CustomComboBox.h"
#include "ui/widgets/ButtonAttachment.h"
#include "ui/widgets/ComboBoxAttachment.h"
#include "ui/widgets/CustomComboBoxAttachment.h"
#include "ui/widgets/ParameterUpdatePoller.h"
#include "ui/widgets/SliderAttachment.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <memory>
#include <thread>

namespace
{
// One continuous 0..4 parameter, so fractional values reach the attachment,
// and a record of what the host would be told.
struct ParameterHost : juce::AudioProcessor, juce::AudioProcessorListener
{
    ParameterHost()
        : state (*this, nullptr, "state",
                 { std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "choice", 1 }, "Choice",
                                                                juce::NormalisableRange<float> (0.0f, 4.0f), 0.0f) })
    {
        // Registered after `state` has been built with its parameter, so the callbacks below count
        // only what happens once the processor is complete.
        addListener (this);
    }
    ~ParameterHost() override { removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++hostChanges; }
    void audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestureBegins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestureEnds; }

    juce::RangedAudioParameter& parameter() { return *state.getParameter ("choice"); }
    // Takes a value in the parameter's own range and normalises it for the call: 3.0 of 0..4 goes
    // in as 0.75. No gesture is opened here, so a gesture that a test counts came from an
    // attachment.
    void setPlain (float v) { parameter().setValueNotifyingHost (parameter().convertTo0to1 (v)); }
    // The raw value is the one in the 0..4 range, not the normalised one, so it compares directly
    // with what setPlain was given.
    float plain() const { return state.getRawParameterValue ("choice")->load(); }
    void resetCounts() { hostChanges = gestureBegins = gestureEnds = 0; }

    const juce::String getName() const override { return "ParameterHost"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState state;
    // Atomic because the callbacks run on whichever thread changes the parameter, and some tests
    // do that from a thread of their own.
    std::atomic<int> hostChanges { 0 }, gestureBegins { 0 }, gestureEnds { 0 };
};

// The editor's look, recording the pop-up items it is asked to draw.
struct RecordingLookAndFeel : LookAndFeelGlobal
{
    struct Item
    {
        juce::String text;
        bool active, ticked;
        juce::Rectangle<int> area;
    };
    // Grows across menus until a test clears it. An item keeps the state of its first drawing,
    // since later drawings with the same text are skipped.
    std::vector<Item> items;

    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcut, const juce::Drawable* icon,
                            const juce::Colour* textColour) override
    {
        // Each item once, however often it is repainted.
        if (! isSeparator
            && std::none_of (items.begin(), items.end(), [&] (const Item& i) { return i.text == text; }))
            items.push_back ({ text, isActive, isTicked, area });
        // The real drawing still runs, so a saved picture of the menu shows the editor's look.
        LookAndFeelGlobal::drawPopupMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu,
                                              text, shortcut, icon, textColour);
    }
};

// Declared after the box: no menu outlives the box or its look-and-feel.
struct MenusClosedAtEnd
{
    ~MenusClosedAtEnd()
    {
        // Dismissing comes first and pumping second: the menus are deleted only when the posted
        // messages run, and that has to happen while the box and the look-and-feel they use are
        // alive.
        juce::PopupMenu::dismissAllActiveMenus();
        GuiTest::pumpQueuedMessages(); // their deletion is posted
    }
};

// Ids start at 1 because a JUCE combo box uses id 0 for "nothing selected". That is also why a
// plain value v belongs to id v + 1.
void addFiveItems (juce::ComboBox& box)
{
    for (int id = 1; id <= 5; ++id)
        box.addItem ("Item " + juce::String (id), id);
}

// The pop-up menu's window: the newest desktop component that is not `except`.
juce::Component* popupWindow (const juce::Component* except)
{
    auto& desktop = juce::Desktop::getInstance();
    // Walks from the end because the newest component is last. The menu's window class is private
    // to JUCE, so it is recognised by its run-time type name, which contains the class name even
    // where the compiler mangles it.
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent (i); c != except && c->isShowing()
                                                && juce::String (typeid (*c).name()).contains ("PopupMenu"))
            return c;
    return nullptr;
}
} // namespace

TEST (CustomComboBoxAttachment, ItemIdIsThePlainValuePlusOneBothWays)
{
    ParameterHost host;
    CustomComboBox box;
    addFiveItems (box);
    // Set before the attachment exists, so the first check shows that construction alone brings
    // the box up to date.
    host.setPlain (2.0f);
    CustomComboBoxAttachment attachment (host.state, "choice", box);
    EXPECT_EQ (box.getSelectedId(), 3) << "shows the current value at once";

    struct Case { float plain; int id; };
    // Fractions round to the nearest item: 2.6 becomes 3 and so id 4, 2.4 becomes 2 and so id 3.
    // The step from 3.0 to 2.6 leaves the same item selected, yet the host still hears one change.
    for (const auto c : { Case { 3.0f, 4 }, Case { 2.6f, 4 }, Case { 2.4f, 3 }, Case { 0.0f, 1 }, Case { 4.0f, 5 } })
    {
        host.resetCounts();
        host.setPlain (c.plain); // on the message thread: at once
        EXPECT_EQ (box.getSelectedId(), c.id) << "value " << c.plain;
        EXPECT_EQ (host.gestureBegins, 0) << "the box's own change is not sent back";
        EXPECT_EQ (host.hostChanges, 1);
    }

    struct Choice { int id; float plain; };
    // The loop above ends at 4.0, which is id 5. Each id here differs from the one before it,
    // which is needed because selecting the current id again notifies nobody.
    for (const auto c : { Choice { 1, 0.0f }, Choice { 4, 3.0f }, Choice { 5, 4.0f } })
    {
        host.resetCounts();
        // The synchronous notification reaches the attachment before this call returns, so the
        // value and the counts can be read without pumping.
        box.setSelectedId (c.id, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (host.plain(), c.plain) << "id " << c.id;
        EXPECT_EQ (host.gestureBegins, 1);
        EXPECT_EQ (host.gestureEnds, 1);
        EXPECT_EQ (host.hostChanges, 1);
    }
}

TEST (CustomComboBoxAttachment, FactoryBindsAModelParameter)
{
    testing_support::ModelHost host;
    host.loadDefaults();
    const auto& id = ParameterIds::scalePreset();
    ASSERT_NE (host.model.state.getParameter (id.toString()), nullptr);
    auto& parameter = host.parameter (id);
    const auto range = parameter.getNormalisableRange();
    CustomComboBox box;
    // One item per whole value of the parameter's range, each with its value as text and value + 1
    // as id. The checks below need 1 and 2 to lie in that range.
    for (int v = (int) range.start; v <= (int) range.end; ++v)
        box.addItem (juce::String (v), v + 1);

    parameter.setValueNotifyingHost (parameter.convertTo0to1 (2.0f));
    auto attachment = host.model.createCustomComboBoxAttachment (id.toString(), box);
    ASSERT_NE (attachment, nullptr);
    EXPECT_EQ (box.getSelectedId(), 3);

    box.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (host.value (id), 1.0f);
}

TEST (CustomComboBoxAttachmentThreads, AutomationFromAnotherThreadMovesTheBoxOnTheMessageThreadOnly)
{
    ParameterHost host;
    CustomComboBox box;
    addFiveItems (box);
    CustomComboBoxAttachment attachment (host.state, "choice", box);
    ASSERT_EQ (box.getSelectedId(), 1);
    host.resetCounts();

    // Joining first means the write is complete before the box is read. The message loop has not
    // run in between, so the box must still show id 1.
    std::thread audio ([&] { host.setPlain (3.0f); });
    audio.join();
    EXPECT_EQ (box.getSelectedId(), 1) << "the box is touched only on the message thread";

    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return box.getSelectedId() == 4; }, 1000));
    // Waits for the box's own announcement as well. Without this pump, a change echoed back to the
    // host could arrive after the counts had been checked.
    ASSERT_TRUE (GuiTest::pumpQueuedMessages()) << "the box's change notification, posted";
    EXPECT_EQ (host.hostChanges, 1) << "only the automation itself";
    EXPECT_EQ (host.gestureBegins, 0);
    EXPECT_FLOAT_EQ (host.plain(), 3.0f);
}

TEST (CustomComboBoxAttachmentThreads, DeletedBeforeTheBoxLeavesNothingBehind)
{
    ParameterHost host;
    CustomComboBox box;
    addFiveItems (box);
    // Held by pointer so that it can be destroyed while the box and the parameter live on.
    auto attachment = std::make_unique<CustomComboBoxAttachment> (host.state, "choice", box);

    std::thread audio ([&] { host.setPlain (3.0f); }); // an update pending when it goes
    audio.join();
    attachment.reset();
    // A pass of the poller, which would have set the box, then what it posts.
    ASSERT_TRUE (GuiTest::pumpClockPasses (ParameterUpdatePoller::intervalMilliseconds / MessageThreadClock::tickMilliseconds + 1));
    ASSERT_TRUE (GuiTest::pumpQueuedMessages());
    // The parameter is at 3.0, so an update that outlived the attachment would have moved the box
    // to id 4.
    EXPECT_EQ (box.getSelectedId(), 1);

    host.setPlain (2.0f);
    EXPECT_EQ (box.getSelectedId(), 1) << "no parameter listener left";
    host.resetCounts();
    // Id 5 differs from the current id 1, so the box does announce this change. The parameter
    // staying at 2.0 shows that nobody passed it on.
    box.setSelectedId (5, juce::sendNotificationSync);
    EXPECT_EQ (host.hostChanges, 0) << "no box listener left";
    EXPECT_FLOAT_EQ (host.plain(), 2.0f);
}

// The list: the selected item is ticked, the menu keeps the fixed options,
// and choosing the selected item with the mouse sends nothing.
TEST (CustomComboBox, PopupTicksTheSelectionAndChoosingItAgainSendsNothing)
{
    ParameterHost host;
    // Declared before the box and so destroyed after it, because the box only refers to it.
    RecordingLookAndFeel lookAndFeel;
    CustomComboBox box;
    box.setLookAndFeel (&lookAndFeel);
    box.setSize (140, 30);
    addFiveItems (box);
    box.addSeparator();
    CustomComboBoxAttachment attachment (host.state, "choice", box);
    MenusClosedAtEnd closeMenus;
    host.setPlain (2.0f);
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return box.getSelectedId() == 3; }, 5000)) << "the box follows its parameter";
    // Clears the count left by the setup above, so the zeros at the end speak only of the mouse
    // choice.
    host.resetCounts();

    GuiTest::OnDesktop window (box);
    ASSERT_TRUE (window.isShowing());
    juce::Component* menu = nullptr;
    // Also stores the window it finds in `menu`, which the code below relies on. It waits for a
    // drawn item too, since the window can be showing before its first paint.
    const auto menuShown = [&] { return (menu = popupWindow (&box)) != nullptr && ! lookAndFeel.items.empty(); };
    GuiTest::Mouse (box).click ({ 70, 15 });
    if (! GuiTest::pumpUntil (menuShown, 1500)) // a click while the window manager still maps the window is lost
        GuiTest::Mouse (box).click ({ 70, 15 });
    ASSERT_TRUE (GuiTest::pumpUntil (menuShown, 3000));
    GuiTest::savePng (GuiTest::render (*menu), "menu");

    // The separator is not among the five, because the recorder leaves separators out.
    ASSERT_EQ (lookAndFeel.items.size(), 5u);
    for (const auto& item : lookAndFeel.items)
    {
        EXPECT_EQ (item.ticked, item.text == "Item 3") << item.text;
        EXPECT_TRUE (item.active);
        EXPECT_EQ (item.area.getHeight(), 20) << "standard item height";
        EXPECT_GE (item.area.getWidth(), 140 - 4) << "at least the box's width, within the menu's border";
    }
    EXPECT_GE (menu->getWidth(), 140);

    // The ticked item's row, found by its text in the window's children.
    juce::Component* third = nullptr;
    int index = 0;
    // The index advances only for children 20 pixels high, since && stops at any other height. The
    // third such row has index 2 and is Item 3.
    for (auto* child : menu->getChildren())
        if (child->getHeight() == 20 && index++ == 2)
            third = child;
    ASSERT_NE (third, nullptr) << GuiTest::dumpTree (*menu);
    // The menu ignores a button let go within 250 ms of opening, by its clock:
    // the loop runs until then, as it would while a user's hand moves.
    GuiTest::pumpFor (300);
    // The pointer is moved onto the row before the click, with the row's point (20, 10) converted
    // to the menu's coordinates. The 10 is the middle of a 20 pixel row.
    GuiTest::Mouse (*menu).move (menu->getLocalPoint (third, juce::Point<int> (20, 10))).click (*third);
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return popupWindow (&box) == nullptr; }, 3000));
    // The menu's answer is posted, and a change the box would announce is posted after it.
    ASSERT_TRUE (GuiTest::pumpQueuedMessages() && GuiTest::pumpQueuedMessages());
    EXPECT_EQ (box.getSelectedId(), 3);
    EXPECT_EQ (host.hostChanges, 0);
    EXPECT_EQ (host.gestureBegins, 0);
}

TEST (CustomComboBox, EmptyBoxOffersOnlyTheDisabledNoChoicesItem)
{
    RecordingLookAndFeel lookAndFeel;
    // The second pass shows that a separator does not count as a choice: the box must offer the
    // same single disabled item as a completely empty one.
    for (const bool withSeparatorOnly : { false, true })
    {
        // The look-and-feel is shared by both passes, and a leftover item with the same text would
        // hide whether the second menu drew anything.
        lookAndFeel.items.clear();
        CustomComboBox box;
        box.setLookAndFeel (&lookAndFeel);
        box.setSize (120, 24);
        box.setTextWhenNoChoicesAvailable ("Nothing to choose");
        if (withSeparatorOnly)
            box.addSeparator();
        MenusClosedAtEnd closeMenus;

        GuiTest::OnDesktop window (box);
        ASSERT_TRUE (window.isShowing());
        box.showPopup();
        ASSERT_TRUE (GuiTest::pumpUntil ([&] { return ! lookAndFeel.items.empty(); }, 3000));
        ASSERT_EQ (lookAndFeel.items.size(), 1u);
        EXPECT_EQ (lookAndFeel.items[0].text, "Nothing to choose");
        EXPECT_FALSE (lookAndFeel.items[0].active);
        // Closed within the pass, and waited for, to check that the menu really goes away. The
        // guard above still covers a pass that an ASSERT ends early.
        juce::PopupMenu::dismissAllActiveMenus();
        EXPECT_TRUE (GuiTest::pumpUntil ([&] { return popupWindow (&box) == nullptr; }, 3000));
    }
}

TEST (CustomComboBox, TextWhenNothingSelectedIsDrawnAtFullOpacityInsideTheLabel)
{
    LookAndFeelGlobal lookAndFeel;
    CustomComboBox box;
    box.setLookAndFeel (&lookAndFeel);
    box.setSize (160, 24);
    addFiveItems (box);
    box.setTextWhenNothingSelected ("Choose");
    // The look-and-feel gives the box its accent colour as text colour.
    box.setColour (juce::TextButton::textColourOnId, juce::Colour (0x40ff0000));

    const auto image = GuiTest::render (box);
    GuiTest::savePng (image);
    // The colour set above is red at alpha 0x40, about a quarter. Pixels close to opaque red can
    // therefore appear only if the text is drawn without that alpha.
    EXPECT_GT (GuiTest::shareNear (image, image.getBounds(), juce::Colour (0xffff0000), 40), 0.0f)
        << "glyph cores at full opacity, not the colour's own 0x40";

    // No listener is involved here, so the changed selection alone has to make the text disappear
    // from the next rendering.
    box.setSelectedId (2, juce::dontSendNotification);
    EXPECT_EQ (GuiTest::shareNear (GuiTest::render (box), image.getBounds(), juce::Colour (0xffff0000), 40), 0.0f)
        << "a selection hides it";
    box.setLookAndFeel (nullptr);
}

// Host automation of a bound parameter on the audio thread, with each kind of
// attachment the editor uses alive: nothing allocated on that thread (the
// framework's posted update allocates once per burst), and the control still
// follows the last value once the message thread runs.
TEST (CustomComboBoxAttachmentThreads, AutomationOnTheAudioThreadDoesNotAllocate)
{
    ParameterHost host;
    CustomComboBox customBox;
    addFiveItems (customBox);
    juce::ComboBox box;
    addFiveItems (box);
    juce::Slider slider;
    juce::ToggleButton button;

    struct Case
    {
        const char* name;
        // A shared_ptr<void> lets one table hold unrelated attachment types. It remembers how to
        // delete the real type, so each attachment is still destroyed properly.
        std::function<std::shared_ptr<void>()> attach;
        std::function<bool (float plain)> follows;
    };
    // All four follow the same 0..4 parameter but show it differently. At 3.0 the custom box has
    // id 4, the plain box index 3, the slider 3.0, and the button is on.
    const Case cases[] = {
        { "CustomComboBoxAttachment",
          [&] { return std::make_shared<CustomComboBoxAttachment> (host.state, "choice", customBox); },
          [&] (float plain) { return customBox.getSelectedId() == juce::roundToInt (plain) + 1; } },
        { "ComboBoxAttachment", [&] { return std::make_shared<ComboBoxAttachment> (host.state, "choice", box); },
          [&] (float plain) { return box.getSelectedItemIndex() == juce::roundToInt (plain); } },
        { "SliderAttachment", [&] { return std::make_shared<SliderAttachment> (host.parameter(), slider); },
          [&] (float plain) { return juce::approximatelyEqual (slider.getValue(), (double) plain); } },
        { "ButtonAttachment", [&] { return std::make_shared<ButtonAttachment> (host.parameter(), button); },
          [&] (float plain) { return button.getToggleState() == (plain >= 0.5f); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Lives for one pass only, so each kind of attachment is measured without the others
        // listening to the parameter.
        const auto attachment = c.attach();
        std::size_t worst = 0;
        float last = 0.0f;
        for (int round = 0; round < 20; ++round)
        {
            std::size_t count = 0;
            // Rounds alternate between 0 and a non-zero end value, so even the
            // button's on/off view changes every round.
            last = round % 2 == 0 ? (float) (1 + round % 4) : 0.0f;
            std::thread audio ([&] {
                // Created inside the thread, so the cost of starting the thread is left out of the
                // count.
                const testing_support::ScopedAllocationCounter counter;
                // Seven changing values are followed by `last`. In round 2 that is 2, 3, 4, 0, 1,
                // 2, 3 and then 3, and the control is checked against the final one only.
                for (int block = 0; block < 8; ++block)
                    host.setPlain (block == 7 ? last : (float) ((round + block) % 5));
                count = counter.getCount();
            });
            audio.join();
            // Read only after the join, when the thread has finished writing `count`. Keeping the
            // maximum means one allocating round out of 20 is enough to fail the check below.
            worst = std::max (worst, count);
            ASSERT_TRUE (GuiTest::pumpUntil ([&] { return c.follows (last); }, 1000)) << "round " << round;
        }
        EXPECT_EQ (worst, 0u) << "allocations per 8 automated blocks on the audio thread";
    }
}
