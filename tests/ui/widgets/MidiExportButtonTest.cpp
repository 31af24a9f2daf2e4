#include "core/QuorvaneAudioProcessor.h"
#include "ui/lookandfeel/LookAndFeelGlobal.h"
#include "ui/widgets/MidiExportButton.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/LogTail.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 1200;
constexpr int samplesPerBeat = 24000; // 120 bpm

struct BeatPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setIsPlaying (true);
        info.setTimeInSamples (samples);
        info.setPpqPosition ((double) samples / samplesPerBeat);
        return info;
    }

    juce::int64 samples = 0;
};

// The drag as a host would receive it, without a window to drag from.
struct ButtonUnderTest : MidiExportButton
{
    using MidiExportButton::MidiExportButton;

    bool startExternalDrag (const juce::File& file) override
    {
        dragged.add (file);
        return true;
    }

    void dropped() { externalDragEnded(); }

    // The framework reports the end once it has handled the request, which
    // on X comes back as an event: later, unless a test says now.
    void endUnfinishedExternalDrag() override
    {
        ++endRequests;
        if (endsAtOnce)
            externalDragEnded();
    }

    bool isDropTargetAt (juce::Point<float>) override { return releasedOverTarget; }

    juce::Array<juce::File> dragged;
    int endRequests = 0;
    bool endsAtOnce = false;
    bool releasedOverTarget = true;
};

// Each test gets a temporary folder of its own, so that what one plants in
// it cannot reach another.
struct ScopedTempDirectory
{
    ScopedTempDirectory()
        : folder (testing_support::getSandboxFolder().getChildFile ("export-tmp")
                      .getNonexistentChildFile ("t", {}, false)),
          previous (juce::SystemStats::getEnvironmentVariable ("TMPDIR", {}))
    {
        folder.createDirectory();
        ::setenv ("TMPDIR", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedTempDirectory() { ::setenv ("TMPDIR", previous.toRawUTF8(), 1); }

    juce::File exportFolder() const { return folder.getChildFile ("Quorvane-" + juce::String ((int) ::geteuid())); }

    const juce::File folder;
    const juce::String previous;
};

struct MidiExport : ::testing::Test
{
    ScopedTempDirectory temp;
    LookAndFeelGlobal lookAndFeel;
    QuorvaneAudioProcessor processor;
    BeatPlayHead head;
    std::unique_ptr<ButtonUnderTest> button;

    void SetUp() override
    {
        processor.prepareToPlay (sampleRate, blockSize);
        processor.setPlayHead (&head);
        button = std::make_unique<ButtonUnderTest> (processor);
        button->setLookAndFeel (&lookAndFeel);
        button->setBounds (379, 10, 96, 34);
    }

    void TearDown() override
    {
        button.reset();
        processor.setPlayHead (nullptr);
        processor.releaseResources();
    }

    // The host plays a chord note on every beat and a melody note on every
    // other one, held for three quarters of the beat.
    void playBars (int bars)
    {
        const int blocksPerBeat = samplesPerBeat / blockSize;
        for (int beat = 0; beat < bars * 4; ++beat)
            for (int b = 0; b < blocksPerBeat; ++b)
            {
                juce::MidiBuffer midi;
                if (b == 0)
                {
                    midi.addEvent (juce::MidiMessage::noteOn (1, 48 + (beat / 4) % 5, (juce::uint8) 100), 0);
                    if (beat % 2 == 0)
                        midi.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 90), 10);
                }
                if (b == blocksPerBeat * 3 / 4)
                {
                    midi.addEvent (juce::MidiMessage::noteOff (1, 48 + (beat / 4) % 5), 0);
                    if (beat % 2 == 0)
                        midi.addEvent (juce::MidiMessage::noteOff (1, 72), 10);
                }
                playBlock (midi);
            }

        // The recorder sums block lengths, so the bar just ended may count
        // only once the next block has begun.
        juce::MidiBuffer none;
        playBlock (none);
    }

    void playBlock (juce::MidiBuffer& midi)
    {
        juce::AudioBuffer<float> audio (2, blockSize);
        processor.processBlock (audio, midi);
        head.samples += blockSize;
    }

    bool countShows (int bars)
    {
        const auto shown = GuiTest::pumpUntil ([&] { return button->getNumCompleteBars() == bars; }, 1000);
        if (! shown)
            ADD_FAILURE() << "count " << button->getNumCompleteBars() << ", recorder " << processor.getMidiRecorder().getNumCompleteBars();
        return shown;
    }

    void dragGesture (int moves)
    {
        GuiTest::Mouse mouse (*button);
        mouse.down ({ 40, 17 });
        for (int i = 1; i <= moves; ++i)
            mouse.drag ({ 40 + 3 * i, 17 + i });
        mouse.up ({ 40 + 3 * moves, 17 + moves });
    }

    juce::String failureLine (const juce::File& target) const
    {
        return MidiExportButton::failureMessage + target.getFullPathName();
    }
};

// Pixels of `area` drawn in `colour`: mostly opaque, colour within a small
// distance once unpremultiplied (thin glyphs are all antialiasing).
int inkIn (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            n += pixel.getAlpha() > 100 && GuiTest::channelDistance (pixel.withAlpha ((juce::uint8) 255), colour) <= 12;
        }
    return n;
}

int permissions (const juce::File& file)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
}
} // namespace

// The colour follows the button's own state, disabled (itself or a parent)
// winning over the mouse; text, icon and bar count are all drawn in it.
TEST_F (MidiExport, PaintsTextIconAndCountInTheStateColour)
{
    EXPECT_FALSE (button->isEnabled());
    EXPECT_EQ (button->getNumCompleteBars(), 0);

    juce::Component parent;
    parent.setBounds (0, 0, 500, 60);
    parent.addAndMakeVisible (*button);

    struct Case { const char* name; bool played; bool parentEnabled; juce::Button::ButtonState state; juce::uint32 colour; };
    const Case cases[] = {
        { "nothing played", false, true, juce::Button::buttonNormal, 0xff6e6e6e },
        { "normal", true, true, juce::Button::buttonNormal, 0xffcccccc },
        { "under the mouse", true, true, juce::Button::buttonOver, 0xffffffff },
        { "pressed", true, true, juce::Button::buttonDown, 0xffffffff },
        { "pressed, parent disabled", true, false, juce::Button::buttonDown, 0xff6e6e6e },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.played && button->getNumCompleteBars() == 0)
        {
            playBars (5);
            ASSERT_TRUE (countShows (5));
            EXPECT_TRUE (button->isEnabled());
        }
        parent.setEnabled (c.parentEnabled);
        button->setState (c.state);

        const auto image = GuiTest::render (*button);
        GuiTest::savePng (image, juce::String (c.name).replace (" ", "-").removeCharacters (","));
        const juce::Colour colour (c.colour);

        EXPECT_GT (inkIn (image, { 14, 8, 48, 18 }, colour), 40) << "\"Export\"";
        EXPECT_GT (inkIn (image, { 68, 10, 15, 15 }, colour), 30) << "icon";
        // The count ends at x 92 with its baseline at y 12.
        EXPECT_GE (inkIn (image, { 84, 3, 9, 10 }, colour), 4) << "bar count";
        EXPECT_EQ (inkIn (image, { 93, 0, 3, 34 }, colour), 0) << "right of x 92";
        EXPECT_EQ (inkIn (image, { 62, 27, 34, 7 }, colour), 0) << "below icon and count";
        EXPECT_EQ (inkIn (image, { 0, 0, 96, 34 }, colour),
                   inkIn (image, { 14, 8, 48, 18 }, colour) + inkIn (image, { 62, 0, 34, 27 }, colour))
            << "only the three parts, all in the one colour";
    }
    parent.removeChildComponent (button.get());
}

TEST_F (MidiExport, DragsOnlyWhatWasPlayedAndAClickExportsNothing)
{
    const auto target = temp.exportFolder().getChildFile ("Quorvane.mid");
    dragGesture (5);
    EXPECT_TRUE (button->dragged.isEmpty()) << "nothing played: disabled";
    EXPECT_FALSE (target.exists());

    playBars (2);
    ASSERT_TRUE (countShows (2));
    EXPECT_TRUE (button->isEnabled());

    GuiTest::Mouse (*button).click ({ 40, 17 });
    ASSERT_TRUE (GuiTest::pumpQueuedMessages()); // anything the click posted
    EXPECT_TRUE (button->dragged.isEmpty());
    EXPECT_FALSE (target.exists());
}

// Every movement of a drag reaches the button; only the first of a press
// exports, and nothing does while the drag it started still runs.
TEST_F (MidiExport, ExportsOncePerPressAndNotWhileItsDragRuns)
{
    playBars (2);
    ASSERT_TRUE (countShows (2));

    GuiTest::Mouse mouse (*button);
    mouse.down ({ 40, 17 }).drag ({ 44, 18 });
    ASSERT_EQ (button->dragged.size(), 1);
    const auto file = button->dragged[0];
    EXPECT_EQ (file, temp.exportFolder().getChildFile ("Quorvane.mid"));
    EXPECT_TRUE (file.getSize() > 14);

    // A marker in the file shows any rewrite.
    ASSERT_TRUE (file.replaceWithText ("marker"));
    for (int i = 0; i < 30; ++i)
        mouse.drag ({ 44 + i, 18 + i % 7 });
    mouse.up ({ 80, 20 });
    dragGesture (10); // a second press while the host's drop is pending
    EXPECT_EQ (button->dragged.size(), 1);
    EXPECT_EQ (file.loadFileAsString(), "marker");

    EXPECT_EQ (button->endRequests, 1) << "the press asks the framework to end the drag";

    // Once dropped, the next press exports again to the same name.
    button->dropped();
    dragGesture (10);
    ASSERT_EQ (button->dragged.size(), 2);
    EXPECT_EQ (button->dragged[1], file);
    EXPECT_NE (file.loadFileAsString(), "marker");
    EXPECT_EQ (button->endRequests, 1) << "nothing left to end";
}

// A drop whose end the framework never reports (let go where a target had
// just accepted, or on one that never answers) must not cost the next press
// its export: the press has the framework end that drag first.
TEST_F (MidiExport, PressAfterADragWhoseEndNeverCameExportsAgain)
{
    playBars (2);
    ASSERT_TRUE (countShows (2));
    button->endsAtOnce = true;

    dragGesture (5); // no end reported
    ASSERT_EQ (button->dragged.size(), 1);
    ASSERT_TRUE (button->isExternalDragRunning());
    dragGesture (5);
    EXPECT_EQ (button->endRequests, 1);
    ASSERT_EQ (button->dragged.size(), 2);
    EXPECT_TRUE (button->isExternalDragRunning()) << "the press's own drag";
}

// Let go over no target while the framework still counts the drag as
// running (it sent a drop to a window the pointer had left), the drag is
// ended at the release, not left for the next press; let go over a target,
// the drop it sent is left to finish.
TEST_F (MidiExport, ReleaseOverNoTargetEndsADragStillRunning)
{
    playBars (2);
    ASSERT_TRUE (countShows (2));

    dragGesture (5);
    EXPECT_EQ (button->endRequests, 0) << "over a target";
    button->dropped();

    button->releasedOverTarget = false;
    dragGesture (5);
    ASSERT_EQ (button->dragged.size(), 2);
    EXPECT_EQ (button->endRequests, 1) << "at the release";
    button->dropped(); // the framework reports that end

    dragGesture (5);
    EXPECT_EQ (button->dragged.size(), 3) << "the next press drags at once";
    EXPECT_EQ (button->endRequests, 2) << "only its own release";
}

// The export folder is ours alone: what is found at its name or at the
// file's name decides where the file goes, or that nothing is exported.
TEST_F (MidiExport, WritesOnlyIntoAPrivateFolderOfItsOwn)
{
    playBars (2);
    ASSERT_TRUE (countShows (2));

    const auto folder = temp.exportFolder();
    const auto target = folder.getChildFile ("Quorvane.mid");
    const auto elsewhere = temp.folder.getChildFile ("elsewhere");

    struct Case
    {
        const char* name;
        std::function<void()> plant;
        const char* exportedName; // nullptr: refused
        bool needsRoot = false;
    };
    const Case cases[] = {
        { "nothing there", [] {}, "Quorvane.mid" },
        { "an earlier export", [&] { target.replaceWithText ("old"); }, "Quorvane.mid" },
        { "the name held (a folder that cannot be removed)",
          [&] { target.createDirectory(); target.getChildFile ("held").replaceWithText ("x"); }, "Quorvane(2).mid" },
        { "a link at the file's name",
          [&] { elsewhere.replaceWithText ("theirs"); elsewhere.createSymbolicLink (target, true); }, "Quorvane.mid" },
        { "a folder of ours open to all",
          [&] { ::chmod (folder.getFullPathName().toRawUTF8(), 0777); }, "Quorvane.mid" },
        { "a link at the folder's name",
          [&] { folder.deleteRecursively(); elsewhere.createDirectory(); elsewhere.createSymbolicLink (folder, true); },
          nullptr },
        { "a file at the folder's name", [&] { folder.deleteRecursively(); folder.replaceWithText ("x"); }, nullptr },
        { "a folder of another user",
          [&] { ::chown (folder.getFullPathName().toRawUTF8(), 65534, 65534); }, nullptr, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.needsRoot && ::geteuid() != 0)
            continue; // only root can hand a folder to someone else
        for (const auto& f : { folder, elsewhere })
            if (f.isSymbolicLink() || f.existsAsFile())
                f.deleteFile();
            else
                f.deleteRecursively();
        folder.createDirectory();
        c.plant();

        testing_support::LogTail log;
        button->dragged.clear();
        button->dropped();
        dragGesture (3);

        if (c.exportedName == nullptr)
        {
            EXPECT_TRUE (button->dragged.isEmpty());
            EXPECT_EQ (log.count (failureLine (target)), 1) << log.messages().joinIntoString ("\n");
            EXPECT_FALSE (elsewhere.getChildFile ("Quorvane.mid").exists());
            continue;
        }

        ASSERT_EQ (button->dragged.size(), 1);
        const auto exported = button->dragged[0];
        EXPECT_EQ (exported.getFullPathName(), folder.getChildFile (c.exportedName).getFullPathName());
        EXPECT_TRUE (exported.existsAsFile());
        EXPECT_FALSE (exported.isSymbolicLink());
        EXPECT_TRUE (exported.loadFileAsString().startsWith ("MThd"));
        EXPECT_EQ (permissions (folder), 0700);
        EXPECT_EQ (permissions (exported), 0600);
        if (elsewhere.existsAsFile())
        {
            EXPECT_EQ (elsewhere.loadFileAsString(), "theirs") << "a link was followed";
        }
        EXPECT_FALSE (log.contains (failureLine (exported)));
    }
}

// The capture as a host receives it: 40 bars played, the file the drag
// offers read back by an independent reader (Debian's python3-mido).
TEST_F (MidiExport, DraggedFileHoldsTheLast32BarsForAnIndependentReader)
{
    playBars (40);
    ASSERT_TRUE (countShows (32));
    dragGesture (4);
    ASSERT_EQ (button->dragged.size(), 1);
    const auto file = button->dragged[0];

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    ASSERT_GT (bytes.getSize(), 14u);
    const auto* b = static_cast<const juce::uint8*> (bytes.getData());
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) b, 4), "MThd");
    EXPECT_EQ ((b[8] << 8) | b[9], 0) << "format";
    EXPECT_EQ ((b[12] << 8) | b[13], 960) << "ticks per quarter note";

    juce::ChildProcess reader;
    ASSERT_TRUE (reader.start (juce::StringArray { QUORVANE_TEST_PYTHON, QUORVANE_MIDI_CHECK_SCRIPT,
                                                   file.getFullPathName(), "--bars", "32", "--ticks", "960" }));
    const auto output = reader.readAllProcessOutput();
    ASSERT_TRUE (reader.waitForProcessToFinish (30000));
    EXPECT_EQ (reader.getExitCode(), 0u) << output << "(the check needs Debian's python3-mido)";
}

