/*
 * Drives the step sequencer view against a real processor and checks that buttons, model tree and
 * drawn pixels agree. The fixture puts the view on the desktop, switches the sequencer on and
 * clears pattern 0, so a test starts from sixteen dark steps. Tests change state through tree
 * nodes, parameters, mouse strokes or processed audio blocks, then compare strings of "x" and "."
 * read from the buttons and from the tree. Tree writes show at once, whereas parameter changes,
 * clicks and timer ticks arrive through the message loop, so those are pumped before checking.
 */
#include "core/ParameterIds.h"
#include "core/QuorvaneAudioProcessor.h"
#include "ui/lookandfeel/ComponentProperties.h"
#include "ui/lookandfeel/LookAndFeelGlobal.h"
#include "ui/views/StepSequencerView.h"
#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Stands still at the beat a test writes into it while reporting a playing transport, so the step
// under the marker does not depend on elapsed time.
struct BeatPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setIsPlaying (true);
        info.setPpqPosition (beat);
        // At 120 bpm there are two beats a second, so at the 48000 Hz passed to prepareToPlay a
        // beat is 24000 samples: beat 1.1 gives sample 26400.
        info.setTimeInSamples ((juce::int64) (beat * 24000.0));
        return info;
    }

    double beat = 0.0;
};

struct StepView : ::testing::Test
{
    // Declared before the view because members are destroyed in reverse order: the view refers to
    // both the look and the processor and has to go first.
    LookAndFeelGlobal lookAndFeel;
    QuorvaneAudioProcessor processor;
    StepSequencerView view { processor, 0 };

    std::unique_ptr<GuiTest::OnDesktop> window; // mouse through a real window

    // Runs before the fixture's members are destroyed, so the window lets go of the view while the
    // view still exists.
    void TearDown() override { window.reset(); }

    void SetUp() override
    {
        view.setLookAndFeel (&lookAndFeel);
        view.setBounds (12, 356, 473, 85);
        // The look and the bounds are set first, so the window takes on a view that is already
        // styled and sized.
        window = std::make_unique<GuiTest::OnDesktop> (view);
        switchSequencer (true);
        for (int i = 0; i < StepSequencerView::numSteps; ++i)
            stepNode (0, i).setProperty (StateIds::isOn(), false, nullptr);
    }

    // The model announces the change from its tree, later on a loaded
    // machine: the view shows it once it has arrived.
    void switchSequencer (bool on)
    {
        processor.getModel().setParameterValue (on ? 1.0f : 0.0f, ParameterIds::sequencerOn (0));
        ASSERT_TRUE (GuiTest::pumpUntil ([&] { return view.isSequencerEnabled() == on; }, 5000)) << "sequencer on " << on;
    }

    // Looks the node up anew at each call, by "num" rather than by child position. A ValueTree is
    // a handle to shared data, so setting a property on the returned temporary changes the model
    // itself. After a program load a fresh call finds the new node, while a handle kept from
    // before still points to the old one.
    juce::ValueTree stepNode (int pattern, int step)
    {
        return processor.getModel().getCgPatterns()
            .getChildWithProperty (StateIds::num(), pattern)
            .getChildWithProperty (StateIds::num(), step);
    }

    // What the buttons show, one character per step: steps 2 and 3 on gives "..xx............"
    // counting from 0.
    juce::String stepStates()
    {
        juce::String s;
        for (int i = 0; i < StepSequencerView::numSteps; ++i)
            s << (view.getStepButton (i).getToggleState() ? "x" : ".");
        return s;
    }

    // The same notation read from the model, so a button that toggles without writing its node, or
    // the reverse, shows up as a difference between the two strings.
    juce::String treeStates (int pattern = 0)
    {
        juce::String s;
        for (int i = 0; i < StepSequencerView::numSteps; ++i)
            s << ((bool) stepNode (pattern, i)[StateIds::isOn()] ? "x" : ".");
        return s;
    }

    // In the view's coordinates, as the buttons are its direct children.
    juce::Point<int> centreOf (int step) { return view.getStepButton (step).getBounds().getCentre(); }

    // A step's click is a posted message.
    void pumpClicks() { ASSERT_TRUE (GuiTest::pumpQueuedMessages()); }
};
} // namespace

TEST_F (StepView, Structure)
{
    for (int i = 0; i < StepSequencerView::numSteps; ++i)
    {
        auto& step = view.getStepButton (i);
        // Buttons are 26 wide with a gap of 3. The last one starts at 6 + 29 * 15 = 441 and ends
        // at 467, which leaves the same margin of 6 in the 473 wide view as on the left.
        EXPECT_EQ (step.getBounds(), juce::Rectangle<int> (6 + 29 * i, 43, 26, 36));
        EXPECT_EQ (step.getButtonText(), juce::String (i + 1));
        bool self = true, children = true;
        // The buttons let the mouse through, so the view receives the whole stroke and one drag
        // can run across several steps.
        step.getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self || children);
    }

    // Collected in child order, which the tests below rely on when they fetch the pattern box as
    // child 17 and the knobs as children 19 and 20.
    juce::StringArray rest;
    for (auto* child : view.getChildren())
        if (dynamic_cast<StepButton*> (child) == nullptr)
            rest.add (child->getBounds().toString() + " " + dynamic_cast<juce::SettableTooltipClient*> (child)->getTooltip());
    // The dashes in the tooltips are not ASCII, so the literal has to be decoded as UTF-8
    // explicitly.
    EXPECT_EQ (rest.joinIntoString ("\n"), juce::String::fromUTF8 (
        "151 6 26 24 Step Sequencer On/Off Button\n"
        "180 6 84 24 Pattern Select – Provides four different memory slots for creating unique Step Sequencer patterns.\n"
        "412 6 55 24 Sustain – Holds playback of each activated step until the next activated step.\n"
        "378 11 32 13 Gate – Determines playback length of each step.\n"
        "306 11 32 13 Swing – Applies swing to even steps."));

    // Track colour 0 everywhere.
    for (auto* child : view.getChildren())
        EXPECT_EQ ((int) child->getProperties()["colour"], 0x2000100);
}

TEST_F (StepView, DragsSetEveryCrossedStepLikeTheFirst)
{
    // One mouse stroke over steps from..to, both included and counted from 0, with the step states
    // before and after it.
    struct Stroke { const char* start; int from, to; bool fromOutside; const char* end; };
    const Stroke strokes[] = {
        { "................", 2, 6, false, "..xxxxx........." }, // off at the start: every crossed step goes on
        { "..x.x.xx........", 3, 7, false, "..xxxxxx........" }, // off start: those already on stay on
        { "xxxx.xxx........", 0, 7, false, "................" }, // on start: on steps go off, the off one stays off
        { ".....x..........", 4, 9, true, "....xxxxxx......" },  // from outside: the first step entered decides
        { "....xx..........", 4, 6, true, "................" },
    };

    for (const auto& s : strokes)
    {
        const juce::String end (s.end);
        SCOPED_TRACE (juce::String (s.start) + " " + juce::String (s.from) + ".." + juce::String (s.to));
        for (int i = 0; i < 16; ++i)
            stepNode (0, i).setProperty (StateIds::isOn(), s.start[i] == 'x', nullptr);
        // No pumping is needed here: tree listeners are called synchronously, so the buttons
        // already show the new start states.
        ASSERT_EQ (stepStates(), s.start);

        GuiTest::Mouse mouse (view);
        const auto y = centreOf (0).y;
        // Both outside strokes begin over step 4, at x = 122 + 13 = 135. At y = 20 that is above
        // the steps, which start at 43, and left of the on/off button, which starts at 151, so the
        // press hits no control.
        const auto start = s.fromOutside ? juce::Point<int> (centreOf (s.from).x, 20) // above the steps
                                         : centreOf (s.from);
        mouse.move (start);
        // Not the pointer's own events (the helper's round trip handled those):
        // without this pause a first stroke now and then misses its first
        // step under load, the window just placed by the window manager.
        GuiTest::pumpFor (150);
        mouse.down (start);
        pumpClicks();
        const auto step = s.from <= s.to ? 1 : -1;
        // Running to s.to + step makes the last step part of the stroke.
        for (int i = s.from; i != s.to + step; i += step)
        {
            // Both points lie within the 26 wide button, 8 either side of its centre. The second
            // event therefore moves inside a step already crossed, and a view that toggled on each
            // event would put the step back.
            mouse.drag ({ centreOf (i).x - 8, y });
            mouse.drag ({ centreOf (i).x + 8, y });
            pumpClicks();
        }
        mouse.up ({ centreOf (s.to).x, y });
        // The result is not checked here, since the two comparisons below print the actual strings
        // if the wait runs out.
        GuiTest::pumpUntil ([&] { return stepStates() == end && treeStates() == end; }, 2000);

        EXPECT_EQ (stepStates(), end);
        EXPECT_EQ (treeStates(), end); // every toggle writes "isOn"
    }
}

TEST_F (StepView, TreeChangesShowAndTheViewFollowsTheTreeOfALoadedProgram)
{
    stepNode (0, 3).setProperty (StateIds::isOn(), true, nullptr);
    EXPECT_TRUE (view.getStepButton (3).getToggleState());

    auto program = processor.getModel().createProgramXml (true);
    ASSERT_NE (program, nullptr);
    // Keeps the node of the current tree alive across the load, to show below that the view has
    // stopped listening to it.
    auto oldStep = stepNode (0, 3);
    for (auto* patterns : program->getChildByName ("stepsequencer")->getChildIterator())
        for (auto* pattern : patterns->getChildIterator())
            for (auto* step : pattern->getChildIterator())
                step->setAttribute ("isOn", step->getIntAttribute ("num") == 9 ? 1 : 0);
    ASSERT_TRUE (processor.getModel().loadProgramXml (*program, false).wasOk());
    view.setPattern (0);

    EXPECT_EQ (stepStates(), ".........x......");
    oldStep.setProperty (StateIds::isOn(), true, nullptr); // the replaced node no longer counts
    EXPECT_EQ (stepStates(), ".........x......");
    stepNode (0, 12).setProperty (StateIds::isOn(), true, nullptr);
    EXPECT_EQ (stepStates(), ".........x..x...");

    // A click after the load has to write into the new tree, and leave steps 9 and 12 as they are.
    GuiTest::Mouse (view).click (centreOf (0));
    pumpClicks();
    EXPECT_EQ (treeStates(), "x........x..x...");
}

TEST_F (StepView, PatternParameterIsRoundedAndRebindsTheSteps)
{
    stepNode (3, 1).setProperty (StateIds::isOn(), true, nullptr);
    // SetUp clears pattern 0 only, so the other steps of this pattern are put into a known state
    // here.
    for (int i = 0; i < 16; ++i)
        if (i != 1)
            stepNode (3, i).setProperty (StateIds::isOn(), false, nullptr);

    // The parameter's interval already snaps 2.6 to 3; the view rounds as well.
    auto* pattern = processor.getModel().state.getParameter (ParameterIds::pattern (0).toString());
    // The host-facing setter takes a normalised value, hence the conversion from 2.6. Pattern 3
    // counted from 0 is the fourth, "Pattern D".
    pattern->setValueNotifyingHost (pattern->convertTo0to1 (2.6f));
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return stepStates() == ".x.............."; }, 2000)) << stepStates();
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return dynamic_cast<juce::ComboBox*> (view.getChildren()[17])->getText() == "Pattern D"; }, 2000));
}

TEST_F (StepView, SequencerOffDisablesAllButOnOffAndHidesTheMarker)
{
    BeatPlayHead playHead;
    // A step is a quarter of a beat: 1.1 / 0.25 = 4.4, so index 4, the fifth step. Likewise 3.3
    // further down gives 13.2, index 13.
    playHead.beat = 1.1; // step 5
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    // The marker takes its position from processed blocks, so one block has to run after the play
    // head is set.
    processor.processBlock (audio, midi);

    // Index 4, where the marker stands, stays off, so its bar can be told apart from the colour of
    // a step that is on.
    for (int i : { 0, 2, 5, 9, 10 })
        stepNode (0, i).setProperty (StateIds::isOn(), true, nullptr);

    // Gives the index of the marked step, -1 if there is none and -2 if there are several, so a
    // marker left behind on an old step fails the comparison too.
    auto markerAt = [this]
    {
        int at = -1;
        for (int i = 0; i < 16; ++i)
            if ((bool) view.getStepButton (i).getProperties()["btnUpLineOn"])
                at = at == -1 ? i : -2;
        return at;
    };
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return markerAt() == 4; }, 1000)) << markerAt();

    const auto accent = view.getStepButton (0).findColour (0x2000100);
    auto image = GuiTest::render (view);
    GuiTest::savePng (image, "on");
    const auto step = [&] (int i) { return view.getStepButton (i).getBounds(); };
    EXPECT_TRUE (GuiTest::pixelNear (image, step (4).getX() + 10, step (4).getBottom() - 2, accent));                       // marker bar
    EXPECT_TRUE (GuiTest::pixelNear (image, step (3).getX() + 10, step (3).getBottom() - 2, juce::Colour (StepButton::idleMarkerColour)));
    EXPECT_TRUE (GuiTest::pixelNear (image, step (2).getX() + 13, step (2).getY(), accent));                               // frame, on
    EXPECT_TRUE (GuiTest::pixelNear (image, step (3).getX() + 13, step (3).getY(), juce::Colour (StepButton::offFrameColour)));
    EXPECT_TRUE (GuiTest::pixelNear (image, step (3).getX() + 3, step (3).getY() + 20, juce::Colour (StepButton::fillColour)));
    // The same corner pixel on two neighbours: index 4 shows the frame colour there, index 5 the
    // plain fill.
    EXPECT_TRUE (GuiTest::pixelNear (image, step (4).getX() + 1, step (4).getY() + 1, juce::Colour (StepButton::offFrameColour))); // corner of step 5
    EXPECT_TRUE (GuiTest::pixelNear (image, step (5).getX() + 1, step (5).getY() + 1, juce::Colour (StepButton::fillColour)));

    switchSequencer (false);
    // Checks both directions: the on/off button must stay usable to switch the sequencer back on,
    // and the other children must be disabled.
    for (auto* child : view.getChildren())
        EXPECT_EQ (child->isEnabled(), dynamic_cast<EnabledButton*> (child) != nullptr);
    EXPECT_EQ (markerAt(), -1) << "hidden as the sequencer goes off";
    // The division gives the clock passes in one view tick. The extra pass makes sure a tick falls
    // within the wait, since a tick that set the marker again would go unnoticed otherwise.
    ASSERT_TRUE (GuiTest::pumpClockPasses (StepSequencerView::timerIntervalMs / MessageThreadClock::tickMilliseconds + 1));
    EXPECT_EQ (markerAt(), -1) << "and stays hidden at the view's next tick";

    image = GuiTest::render (view);
    GuiTest::savePng (image, "off");
    // Step index 2 is still on in the tree, but its frame now has the inactive colour instead of
    // the accent.
    EXPECT_TRUE (GuiTest::pixelNear (image, step (2).getX() + 13, step (2).getY(), juce::Colour (StepButton::inactiveFrameColour)));
    EXPECT_TRUE (GuiTest::pixelNear (image, step (4).getX() + 10, step (4).getBottom() - 2, juce::Colour (StepButton::idleMarkerColour)));

    // The marker follows the position of later blocks, and comes back with the sequencer.
    switchSequencer (true);
    playHead.beat = 3.3; // step 14
    processor.processBlock (audio, midi);
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return markerAt() == 13; }, 1000)) << markerAt();
    // The processor holds only a pointer, and this local play head is destroyed before the
    // fixture's processor.
    processor.setPlayHead (nullptr);
}

// The look draws no knob: the gate and swing values must be readable.
TEST_F (StepView, KnobValuesShowInARender)
{
    auto* gate = view.getChildren()[19];
    auto* swing = view.getChildren()[20];
    for (auto* knob : { gate, swing })
    {
        auto* slider = dynamic_cast<juce::Slider*> (knob);
        ASSERT_NE (slider, nullptr);
        slider->setValue (100.0);
        juce::Component* textBox = nullptr;
        // The slider's text box is a Label among its children, with no accessor used here to reach
        // it directly.
        for (auto* child : slider->getChildren())
            if (dynamic_cast<juce::Label*> (child) != nullptr)
                textBox = child;
        ASSERT_NE (textBox, nullptr);
        // With no knob drawn, the text box takes up the whole slider.
        EXPECT_EQ (textBox->getBounds(), slider->getLocalBounds());
        EXPECT_EQ (dynamic_cast<juce::Label*> (textBox)->getText(), "100");
    }
    // The look gives a knob's text box its accent colour as it draws the
    // knob, and a text box made anew then: probed as a user sees it, once
    // the window has drawn the knobs (later on a loaded machine).
    const auto textColour = ComponentProperties::getAccentColour (*gate);
    EXPECT_TRUE (GuiTest::pumpUntil ([&] {
        return gate->findColour (juce::Slider::textBoxTextColourId) == textColour
               && swing->findColour (juce::Slider::textBoxTextColourId) == textColour;
    }, 5000));
    const auto image = GuiTest::render (view);
    GuiTest::savePng (image);
    // More than 3% of the knob's area has to be close to the text colour, which a blank or wrongly
    // coloured value would not reach.
    EXPECT_GT (GuiTest::shareNear (image, gate->getBounds(), textColour, 60), 0.03f);
    EXPECT_GT (GuiTest::shareNear (image, swing->getBounds(), textColour, 60), 0.03f);
}

TEST_F (StepView, IdleViewDoesNotRepaint)
{
    // Counted in the view's own ticks: a loaded machine makes fewer in a second.
    constexpr int tickPasses = StepSequencerView::timerIntervalMs / MessageThreadClock::tickMilliseconds;
    ASSERT_TRUE (GuiTest::pumpClockPasses (tickPasses + 1)) << "the first marker shown";
    // Read only after the first marker has been shown, so the repaints of starting up are not
    // counted.
    const auto before = view.getRepaintCount();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (GuiTest::pumpClockPasses (20 * tickPasses, 20000)) << "twenty ticks of the view";
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    const auto perSecond = (view.getRepaintCount() - before) / seconds;
    std::cout << "[ figure ] idle step view repaints per second: " << perSecond << std::endl;
    // An exact comparison works because zero repaints divided by any elapsed time is exactly 0.0,
    // and a single repaint already fails.
    EXPECT_EQ (perSecond, 0.0);

    // Paint time of each panel, for the report.
    const auto timeRender = [] (juce::Component& c)
    {
        // One render before the clock starts keeps first-time work out of the average.
        GuiTest::render (c);
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        constexpr int n = 50;
        for (int i = 0; i < n; ++i)
        {
            c.repaint();
            GuiTest::render (c);
        }
        // Mean milliseconds per render over the 50 rounds. The figure is only printed and no limit
        // is tested, as it depends on the machine.
        return (juce::Time::getMillisecondCounterHiRes() - t0) / n;
    };
    std::cout << "[ figure ] step view paint ms: " << timeRender (view) << std::endl;
}
