/*
 * Checks the header bar of the plug-in's editor: its layout and icon colours, saving, loading and
 * numbering presets, hosting an instrument, and the windows it opens. A fixture puts a header into
 * a plain parent component. Tests then either hand a menu id or dialog button number straight to
 * the header's result handlers, or click at a control's bounds and let a timer answer the modal
 * window. Such a timer has to exist before the click, because the click returns when the modal
 * loop has ended. Hosting from the menu finishes later on the message queue, so tests pump
 * messages before they look at the result. The settings with the known instruments are shared by
 * the whole process, which is why tests clear what they add.
 */
#include "core/ParameterIds.h"
#include "core/QuorvaneAudioProcessor.h"
#include "ui/lookandfeel/LookAndFeelGlobal.h"
#include "ui/views/HeaderView.h"
#include "ui/widgets/MidiExportButton.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/TestRequirements.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace
{
// The expected tooltips hold dashes outside ASCII, which a juce::String made straight from a char
// pointer would not decode as UTF-8.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// Bounds in the header's own coordinates. They serve twice: childAt() finds a control by exactly
// these numbers, and the mouse tests click at their centre, so a change of layout must be followed
// here.
const juce::Rectangle<int> logoBounds { 17, 11, 303, 30 }, saveBounds { 516, 20, 16, 15 },
    presetBounds { 566, 18, 200, 18 }, previousBounds { 775, 19, 8, 15 }, selectBounds { 845, 10, 56, 34 },
    viewBounds { 914, 19, 18, 16 }, listBounds { 952, 19, 18, 16 };

/** Answers a chain of modal alert windows in turn, one driver each. */
class ModalScript : private juce::Timer
{
public:
    struct Step
    {
        juce::String text; // into the "name" field when not null
        juce::String button;
        // Decides whether the field is typed into, since an empty text is a valid thing to type: {
        // "", "Ok", true } clears the name, while { {}, "Cancel" } leaves the field as the dialog
        // shows it.
        bool setText = false;
    };

    // The timer fires on the message thread, so it also runs inside the modal loop of a dialog
    // that blocks the caller.
    explicit ModalScript (std::vector<Step> stepsToTake) : steps (std::move (stepsToTake)) { startTimer (5); }
    ~ModalScript() override { stopTimer(); }

    // Drivers are kept after they have answered, so a test can read the title, message, buttons
    // and fields of each dialog afterwards. Their number is also the index of the next step.
    std::vector<std::unique_ptr<GuiTest::ModalDriver>> drivers;

private:
    void timerCallback() override
    {
        // One driver at a time: the next step starts after the last window was answered, which
        // keeps the steps in the order of the dialogs.
        if (! drivers.empty() && ! drivers.back()->answered())
            return;
        // Comes before the lookup below, which would otherwise run past the end. With three steps
        // the size goes 0, 1, 2 and the timer stops at 3, once the third driver has answered.
        if (drivers.size() == steps.size())
            return stopTimer();
        const auto& step = steps[drivers.size()];
        auto driver = std::make_unique<GuiTest::ModalDriver>();
        if (step.setText)
            driver->setText ("name", step.text);
        driver->press (step.button);
        drivers.push_back (std::move (driver));
    }

    std::vector<Step> steps;
};

/** Runs an action once a pop-up menu or a modal alert window shows. */
class WhenModalShows : private juce::Timer
{
public:
    // The action gets the window that was found and runs at most once, as the timer stops before
    // it.
    explicit WhenModalShows (std::function<void (juce::Component&)> toRun) : action (std::move (toRun)) { startTimer (5); }
    ~WhenModalShows() override { stopTimer(); }

    // Lets a test tell, once its click has returned, that a menu or alert really appeared.
    bool ran = false;

    /** Keys to a menu window: `downs` times down, then return. */
    static void pick (juce::Component& menu, int downs)
    {
        // Nothing is highlighted at first, so one "down" reaches the first item. Separators are
        // skipped: in "None", separator, instrument, two downs reach the instrument.
        for (int i = 0; i < downs; ++i)
            menu.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        menu.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    }

private:
    void timerCallback() override
    {
        auto& desktop = juce::Desktop::getInstance();
        // Menus and alert windows are top-level windows, so the desktop's list is where they turn
        // up, whoever opened them.
        for (int i = 0; i < desktop.getNumComponents(); ++i)
        {
            auto* window = desktop.getComponent (i);
            // JUCE's menu window is a private class that can't be named in a cast, so it is known
            // by the name JUCE gives it; an alert window is known by its type.
            if (window->isShowing() && (window->getName() == "menu" || dynamic_cast<juce::AlertWindow*> (window) != nullptr))
            {
                // Stopped first, because the action may delete components or run messages, and a
                // second tick must not start it again. The loop is left right after the action, as
                // the desktop's list may have changed under it.
                stopTimer();
                ran = true;
                action (*window);
                return;
            }
        }
    }

    std::function<void (juce::Component&)> action;
};

juce::StringArray menuItems (const juce::PopupMenu& menu)
{
    juce::StringArray items;
    // The iterator goes into submenus too, so presets inside folders are listed along with the
    // folder items, in one flat list of "id text".
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        items.add (item.isSeparator ? juce::String ("---") : juce::String (item.itemID) + " " + item.text);
    }
    return items;
}

std::unique_ptr<juce::PluginDescription> describeFixtureInstrument (juce::AudioPluginFormatManager& formats)
{
    const auto file = juce::File (QUORVANE_FIXTURE_PLUGINS).getChildFile ("VST3").getChildFile ("FixtureInstrument.vst3");
    // Only the VST3 format is asked about the file. Without that format, or when the file yields
    // no plug-in, the result is null and the tests that need the instrument are skipped.
    for (auto* format : formats.getFormats())
    {
        if (format->getName() != "VST3")
            continue;
        // The array owns what it finds and deletes it on leaving the loop body, so the caller gets
        // a copy of the first description.
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, file.getFullPathName());
        if (! found.isEmpty())
            return std::make_unique<juce::PluginDescription> (*found[0]);
    }
    return nullptr;
}

struct Header : ::testing::Test
{
    // Declared before the header, so that it is destroyed after it: the header's components point
    // to this look-and-feel while they live.
    LookAndFeelGlobal lookAndFeel;
    QuorvaneAudioProcessor processor;
    juce::Component mainView; // stands in for the main view: the dialogs centre on it
    std::unique_ptr<HeaderView> header;

    void SetUp() override
    {
        // The size matters beyond the header: the plug-in list dialog's content is expected to be
        // 100 less each way, 892 by 431.
        mainView.setSize (992, 531);
        header = std::make_unique<HeaderView> (processor);
        header->setLookAndFeel (&lookAndFeel);
        header->setBounds (0, 0, 992, 52);
        mainView.addAndMakeVisible (*header);
    }

    void TearDown() override
    {
        // The header goes first, and its windows with it, so no instrument window is open when the
        // hosted instrument is removed. Resetting is harmless for tests that already dropped their
        // header.
        header.reset();
        processor.loadHostedPlugin (nullptr, false, nullptr, 0);
        // The list outlives this processor when something else holds the settings; an instrument
        // left in it would show up in another test's menu.
        processor.getSettings().knownPluginList.clear();
    }

    // Matches the whole rectangle, so a control that moved or changed size by one pixel gives
    // null.
    juce::Component* childAt (juce::Rectangle<int> bounds) const
    {
        for (auto* child : header->getChildren())
            if (child->getBounds() == bounds)
                return child;
        return nullptr;
    }

    // Reads the text on the button, while currentPresetName() reads the model. Keeping them apart
    // lets a test see that the shown name follows the stored one.
    juce::String presetText() const
    {
        auto* button = dynamic_cast<juce::Button*> (childAt (presetBounds));
        return button != nullptr ? button->getButtonText() : "<no preset button>";
    }

    juce::String currentPresetName()
    {
        return processor.getModel().currentPresetTree.getProperty (StateIds::currentPresetName()).toString();
    }

    juce::File userFolder() const { return PresetsManager::getPresetsFolder().getChildFile ("User"); }

    /** The fixture instrument in the process-wide list, or null (skips). */
    std::unique_ptr<juce::PluginDescription> listFixtureInstrument()
    {
        // Call this before createInstrumentMenu(): a menu keeps its own copy of the list, so an
        // instrument added later is not in it.
        auto description = describeFixtureInstrument (processor.getSettings().formatManager);
        if (description != nullptr)
            processor.getSettings().knownPluginList.addType (*description);
        return description;
    }

    // Returns 0 when no item has the name. That is also the result of a dismissed menu, so passing
    // it on to the header does nothing.
    int idOfInstrument (const HeaderView::InstrumentMenu& menu, const juce::String& name) const
    {
        for (juce::PopupMenu::MenuItemIterator it (menu.menu, true); it.next();)
            if (it.getItem().text == name)
                return it.getItem().itemID;
        return 0;
    }
};

TEST_F (Header, LaysOutItsControlsWithTheirTooltips)
{
    // A null tooltip means the control is checked by its type instead; an empty one means the
    // control must offer a tooltip and leave it blank.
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

    // The count is compared as well, because the loop looks up known bounds and would not notice
    // an extra control.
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

namespace
{
TEST_F (Header, SaveDialogChecksTheTypedName)
{
    // "error" is the start of the expected message, not all of it. "stored" is the name the preset
    // ends up with, or null when the typed one is refused.
    struct Case { const char* typed; const char* error; bool askAgain; const char* stored; };
    const Case cases[] = {
        { "", HeaderView::pleaseEnterName, true, nullptr },
        { "   ", HeaderView::pleaseEnterName, true, nullptr },
        { "../evil", "A preset name can't contain", true, nullptr },
        { "a/b", "A preset name can't contain", true, nullptr },
        { "..", "A preset name can't contain", true, nullptr },
        { "My Preset", "", false, "My Preset" },
        { "Mine?*", "", false, "Mine" }, // characters a file name can't hold are dropped
    };

    // Where "../evil" would land if it were simply appended to the user folder: one level up,
    // beside "User".
    const auto outside = PresetsManager::getPresetsFolder().getChildFile ("evil.xml");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        const auto nameBefore = currentPresetName();
        // 1 stands for the dialog's Ok button, 0 for Cancel or a closed dialog.
        const auto answer = header->handleSaveDialogResult (1, c.typed);
        EXPECT_TRUE (answer.error.startsWith (c.error)) << answer.error;
        EXPECT_EQ (answer.askAgain, c.askAgain);
        if (c.stored == nullptr)
        {
            // A refused name must leave the current preset's name as it was, not just report an
            // error.
            EXPECT_EQ (currentPresetName(), nameBefore);
            continue;
        }

        EXPECT_TRUE (userFolder().getChildFile (juce::String (c.stored) + ".xml").existsAsFile());
        EXPECT_EQ (currentPresetName(), c.stored);
        header->updatePresetName();
        EXPECT_EQ (presetText(), c.stored);

        // Listed under the name shown.
        const juce::ScopedLock lock (processor.getPresets().mutex);
        // Items are listed as "id text", so the space in front ties the match to the start of a
        // word in the item. The lock keeps the tree still while the menu is built from it.
        EXPECT_TRUE (menuItems (header->createPresetMenu()).joinIntoString ("\n").contains (juce::String (" ") + c.stored));
    }
    EXPECT_FALSE (outside.exists());
    // Would exist if "a/b" had been cut down to its last part instead of refused.
    EXPECT_FALSE (userFolder().getChildFile ("b.xml").exists());

    // Cancel does nothing, whatever was typed.
    const auto answer = header->handleSaveDialogResult (0, "Cancelled");
    EXPECT_TRUE (answer.error.isEmpty());
    EXPECT_FALSE (answer.askAgain);
    EXPECT_FALSE (userFolder().getChildFile ("Cancelled.xml").exists());
}

TEST_F (Header, FailedSaveChangesNothing)
{
    // A file where the "User" folder must be: root ignores permissions, this not.
    const auto user = userFolder();
    const auto moved = user.getSiblingFile ("User-moved");
    // A folder left by a run that broke off would be in the way of the move below.
    moved.deleteRecursively();
    if (user.exists())
    {
        ASSERT_TRUE (user.moveFileTo (moved));
    }
    ASSERT_TRUE (user.replaceWithText ("not a folder"));
    // Runs on each way out from here on, also when an assertion returns early, so the user's
    // presets come back in place of the blocking file.
    const juce::ScopeGuard restore { [&] {
        user.deleteFile();
        if (moved.exists())
            moved.moveFileTo (user);
    } };

    const auto nameBefore = currentPresetName();
    // The whole program is compared as text, so a change to any value in it would show, not just a
    // new name.
    const auto programBefore = processor.getModel().createProgramXml (false)->toString();

    const auto answer = header->handleSaveDialogResult (1, "Blocked");
    EXPECT_EQ (answer.error, HeaderView::couldNotSave);
    // Unlike a refused name, a failed write doesn't bring the name dialog back.
    EXPECT_FALSE (answer.askAgain);
    EXPECT_EQ (currentPresetName(), nameBefore);
    EXPECT_EQ (processor.getModel().createProgramXml (false)->toString(), programBefore);
}

TEST_F (Header, SaveDialogAsksAgainWithTheTypedText)
{
    GuiTest::OnDesktop window (mainView);
    QUORVANE_REQUIRE (window.isShowing(), "a display");

    // Three windows in a row: the name dialog is emptied and confirmed, the error it causes is
    // closed, and the name dialog that returns is cancelled. The script is set up before the
    // click, which blocks while they show.
    ModalScript script ({ { "", "Ok", true }, { {}, "OK" }, { {}, "Cancel" } });
    GuiTest::Mouse (*header).click (saveBounds.getCentre());
    // The size is tested first, as the third driver doesn't exist until the second has answered.
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return script.drivers.size() == 3 && script.drivers[2]->answered(); }, 5000));

    const auto& first = *script.drivers[0];
    EXPECT_EQ (first.title, "Choose preset name...");
    EXPECT_EQ (first.message, "Type in the name for this preset:");
    EXPECT_EQ (first.buttons.joinIntoString (","), "Ok,Cancel");
    EXPECT_EQ (first.fieldsBeforeAnswer["name"], "NewProgram");

    const auto& error = *script.drivers[1];
    EXPECT_EQ (error.title, "Error...");
    EXPECT_EQ (error.message, HeaderView::pleaseEnterName);
    EXPECT_EQ (error.buttons.joinIntoString (","), "OK");

    EXPECT_EQ (script.drivers[2]->title, "Choose preset name...");
    // The dialog comes back with what was typed, here nothing, and not with the suggested
    // "NewProgram".
    EXPECT_EQ (script.drivers[2]->fieldsBeforeAnswer["name"], "");
}

TEST_F (Header, BrokenProgramFileIsRefused)
{
    const auto broken = juce::File::createTempFile (".xml");
    // Cut off inside an attribute value, so it is not well-formed XML and parsing has to fail.
    broken.replaceWithText ("<program><parameters><PARAM id=\"key0\" value=\"");
    const juce::ScopeGuard remove { [&] { broken.deleteFile(); } };

    EXPECT_EQ (header->handleOpenDialogResult (broken), HeaderView::couldNotLoad);
    EXPECT_EQ (header->handleOpenDialogResult ({}), ""); // nothing chosen

    // The counterpart: a complete program in the same kind of temporary file loads, so the refusal
    // above is due to the content.
    const auto good = juce::File::createTempFile (".xml");
    createDefaultProgramXml()->writeTo (good);
    const juce::ScopeGuard removeGood { [&] { good.deleteFile(); } };
    EXPECT_EQ (header->handleOpenDialogResult (good), "");
}

TEST_F (Header, PresetMenuNumbersLikeLoadingByIndexWhileTheTreeFills)
{
    // A thread appends presets into a new folder while menus are built.
    auto& presets = processor.getPresets();
    auto folder = PresetsManager::createFolderNode ("Filling");
    {
        const juce::ScopedLock lock (presets.mutex);
        // Put in front of the other presets, so each one added shifts the number of all that
        // follow. A menu and a lookup made from different states of the tree would then disagree.
        presets.presetTree.addChild (folder, 0, nullptr);
    }
    std::atomic<bool> stop { false };
    // Stops after 200 presets or as soon as the flag is set, whichever comes first.
    std::thread filler ([&] {
        const auto program = createDefaultProgramXml();
        for (int i = 0; i < 200 && ! stop; ++i)
            PresetsManager::addPresetXml (folder, presets, "Filled " + juce::String (i), *program);
    });

    for (int round = 0; round < 20; ++round)
    {
        const juce::ScopedLock lock (presets.mutex); // menu and lookup see one tree
        int presetsSeen = 0;
        const auto menu = header->createPresetMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        {
            const auto& item = it.getItem();
            // Folder items and separators are no presets and don't count.
            if (item.subMenu != nullptr || item.isSeparator)
                continue;
            ++presetsSeen;
            // Menu ids start at 1 because 0 means dismissed, while preset indexes start at 0: item
            // 5 is preset 4.
            ASSERT_EQ (item.text, presets.getPresetName (item.itemID - 1)) << "item " << item.itemID;
        }
        int counted = 0;
        PresetsManager::countPresets (presets.presetTree, counted);
        // Checks the other direction: no preset of the tree, nested ones included, is left out of
        // the menu.
        EXPECT_EQ (presetsSeen, counted);
    }
    stop = true;
    // The thread appends into the folder and uses locals of this test by reference, so it has to
    // end before the folder is taken out.
    filler.join();

    {
        const juce::ScopedLock lock (presets.mutex);
        presets.presetTree.removeChild (folder, nullptr);
    }
}

TEST_F (Header, PresetChoiceLoadsItAndPreviousWrapsToTheLast)
{
    header->handlePresetMenuResult (1); // the first item: preset 0
    EXPECT_EQ (currentPresetName(), "default");

    header->handlePresetMenuResult (0); // dismissed
    EXPECT_EQ (currentPresetName(), "default");

    int count = 0;
    {
        const juce::ScopedLock lock (processor.getPresets().mutex);
        PresetsManager::countPresets (processor.getPresets().presetTree, count);
    }
    // The current preset is number 0, so one step back goes round to the end: with 10 presets, to
    // index 9.
    GuiTest::Mouse (*header).click (previousBounds.getCentre());
    EXPECT_EQ (currentPresetName(), processor.getPresets().getPresetName (count - 1));
}

TEST_F (Header, InstrumentMenuHostsTheChoiceAndNoneRemovesIt)
{
    auto empty = header->createInstrumentMenu();
    // With no known instruments, "None" with id 1 and the separator are still there. Instruments
    // are numbered from firstInstrumentId.
    EXPECT_EQ (menuItems (empty.menu), (juce::StringArray { "1 None", "---" }));

    const auto fixture = listFixtureInstrument();
    QUORVANE_REQUIRE (fixture != nullptr, "the fixture instrument");

    auto menu = header->createInstrumentMenu();
    const auto id = idOfInstrument (menu, fixture->name);
    EXPECT_EQ (id, HeaderView::firstInstrumentId);

    // A scan that adds an instrument meanwhile can't change what the choice loads.
    auto other = *fixture;
    // Sorts before the fixture by name, so an id looked up in the live list could now mean this
    // entry. Its own path and ids make it a second entry instead of an update of the fixture's.
    other.name = "AAA Earlier";
    other.fileOrIdentifier = "/nowhere/AAA.vst3";
    other.uniqueId = other.deprecatedUid = 12345;
    processor.getSettings().knownPluginList.addType (other);

    header->handleInstrumentMenuResult (menu, id);
    // The handler returns before the instrument is hosted, and the window opens later still, hence
    // two waits.
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return processor.getHostedPlugin() != nullptr; }, 5000));
    EXPECT_EQ (processor.getHostedPlugin()->instance->getName(), fixture->name);
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return header->getPluginWindow() != nullptr; }, 3000));
    EXPECT_TRUE (header->getPluginWindow()->isVisible());

    for (int round = 0; round < 2; ++round) // the second "None" is harmless
    {
        header->handleInstrumentMenuResult (menu, 1);
        // Removal is checked without pumping messages: both the instrument and its window are gone
        // when the handler returns.
        EXPECT_EQ (processor.getHostedPlugin(), nullptr);
        EXPECT_EQ (header->getPluginWindow(), nullptr);
    }

    // Dismissed, or an id outside the list's copy: nothing happens.
    header->handleInstrumentMenuResult (menu, 0);
    // The menu's copy holds one instrument, so this id lies past its end.
    header->handleInstrumentMenuResult (menu, HeaderView::firstInstrumentId + 5);
    EXPECT_EQ (processor.getHostedPlugin(), nullptr);
}

TEST_F (Header, InstrumentWindowKeepsItsPlaceAndHidesOnClose)
{
    const auto fixture = listFixtureInstrument();
    QUORVANE_REQUIRE (fixture != nullptr, "the fixture instrument");
    processor.loadHostedPlugin (fixture.get(), false, nullptr, 0);
    ASSERT_NE (processor.getHostedPlugin(), nullptr);

    header->showPluginWindow();
    // Kept as a plain pointer to compare with later: the same address after closing and reopening
    // shows that the window was hidden and not rebuilt.
    auto* window = header->getPluginWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Instrument");
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isAlwaysOnTop());
    EXPECT_FALSE (window->isResizable());
    EXPECT_EQ ((window->getDesktopWindowStyleFlags() & juce::ComponentPeer::windowAppearsOnTaskbar), 0);
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    // One pixel of tolerance, since centring halves whole numbers and an odd difference can't be
    // split evenly.
    EXPECT_LE (std::abs (window->getBounds().getCentreX() - screen.getCentreX()), 1);
    const auto size = window->getBounds().getWidth();

    // Closing hides; "View VST" shows the same window again.
    window->userTriedToCloseWindow();
    EXPECT_FALSE (window->isVisible());
    GuiTest::Mouse (*header).click (viewBounds.getCentre());
    EXPECT_EQ (header->getPluginWindow(), window);
    EXPECT_TRUE (window->isVisible());

    // Deleted, it leaves its bounds in its wrapper; the next opens there at
    // the editor's own size, whatever size was stored.
    processor.getHostedPlugin()->windowPos = "40, 60; 5";
    // Held here so that the wrapper can be read and changed after the header has gone.
    auto wrapper = processor.getHostedPlugin();
    header.reset();
    EXPECT_TRUE (wrapper->windowPos.isNotEmpty());
    // Set again because the deleted window wrote its own bounds over the text. From "40, 60; 5"
    // the next window takes x 40 and y 60; the 5 must not become its width.
    wrapper->windowPos = "40, 60; 5";
    header = std::make_unique<HeaderView> (processor);
    header->showPluginWindow();
    ASSERT_NE (header->getPluginWindow(), nullptr);
    EXPECT_EQ (header->getPluginWindow()->getPosition(), juce::Point<int> (40, 60));
    EXPECT_EQ (header->getPluginWindow()->getWidth(), size);
}

TEST_F (Header, IconButtonsSwapTheirArtColour)
{
    const juce::Colour grey { 0xff6e6e6e }, over { 0xffc4c4c4 }, dim { 0xffcccccc }, white { 0xffffffff };
    struct Case { juce::Rectangle<int> bounds; juce::Colour normal, over, down; };
    const Case cases[] = {
        { saveBounds, grey, over, white },
        { { 543, 21, 16, 14 }, grey, over, white },
        { previousBounds, grey, over, white },
        { { 796, 19, 8, 15 }, grey, over, white },
        { viewBounds, dim, white, white },
        { listBounds, dim, white, white },
        { selectBounds, dim, white, white }, // the "VST" text
    };

    // Gives the share of a transparent 64 by 64 image that comes out in the colour. A missing
    // drawable counts as 0, so the checks below fail instead of crashing.
    const auto colourIn = [] (const juce::Drawable* drawable, juce::Colour colour)
    {
        if (drawable == nullptr)
            return 0.0f;
        juce::Image image (juce::Image::ARGB, 64, 64, true);
        juce::Graphics g (image);
        drawable->drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
        return GuiTest::shareNear (image, image.getBounds(), colour, 2);
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bounds.toString().toStdString());
        auto* button = dynamic_cast<juce::DrawableButton*> (childAt (c.bounds));
        ASSERT_NE (button, nullptr);
        EXPECT_GT (colourIn (button->getNormalImage(), c.normal), 0.0f);
        EXPECT_GT (colourIn (button->getOverImage(), c.over), 0.0f);
        EXPECT_GT (colourIn (button->getDownImage(), c.down), 0.0f);
        // Finding the over colour alone would also pass if it were painted on top of the normal
        // art, so the normal colour must be absent as well.
        if (c.normal != c.over) // the over image is another drawing
        {
            EXPECT_EQ (colourIn (button->getOverImage(), c.normal), 0.0f);
        }
    }
}

TEST_F (Header, PowerIconTakesTheAccentColourWhileOn)
{
    auto* power = dynamic_cast<PowerButton*> (childAt ({ 335, 10, 36, 34 }));
    ASSERT_NE (power, nullptr);
    EXPECT_EQ (power->getButtonText(), "On");

    // The second "off" shows that the colour also goes back after having been on.
    for (const auto on : { false, true, false })
    {
        SCOPED_TRACE (on ? "on" : "off");
        // Without a notification no listener reacts, so just the button's look changes.
        power->setToggleState (on, juce::dontSendNotification);
        // Painted before the colour is read, so a colour picked while painting is up to date.
        GuiTest::render (*power);
        EXPECT_EQ (power->getIconColour(), power->findColour (on ? juce::TextButton::textColourOnId
                                                                 : juce::TextButton::textColourOffId));
    }
}

TEST (PluginWindowPosition, ReadsXAndYOfTheStoredText)
{
    // The first two numbers count, whatever separates them; a missing or unreadable one becomes 0,
    // as in "40" giving (40, 0) and "-20 x" giving (-20, 0).
    struct Case { const char* text; juce::Point<int> expected; };
    const Case cases[] = {
        { "40 60 300 200", { 40, 60 } }, // the framework's own form
        { "40, 60; 5", { 40, 60 } },
        { "40;60", { 40, 60 } },
        { "\t40\n60", { 40, 60 } },
        { "40", { 40, 0 } },
        { "", { 0, 0 } },
        { "-20 x", { -20, 0 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PluginWindow::parseWindowPosition (c.text), c.expected) << c.text;
}

TEST_F (Header, LogoShowsOnePreferencesWindow)
{
    GuiTest::OnDesktop onDesktop (mainView); // the header listens to the logo's mouse
    QUORVANE_REQUIRE (onDesktop.isShowing(), "a display");
    GuiTest::Mouse mouse (*header);
    mouse.click (logoBounds.getCentre());
    auto* window = header->getSettingsWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Quorvane Preferences");
    EXPECT_TRUE (window->isVisible());

    // Closing hides the window without deleting it, so the next click must show the same object
    // again.
    window->closeButtonPressed();
    EXPECT_FALSE (window->isVisible());
    mouse.click (logoBounds.getCentre());
    EXPECT_EQ (header->getSettingsWindow(), window);
    EXPECT_TRUE (window->isVisible());
}

TEST_F (Header, PluginsDialogIsReadableAndClosesWithTheHeader)
{
    header->openPluginListDialog();
    // Turns null when the dialog is deleted, which is how the checks below see that it closed. A
    // plain pointer would dangle.
    juce::Component::SafePointer<juce::DialogWindow> dialog (header->getPluginListDialog());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Plugins");
    EXPECT_FALSE (dialog->isResizable());
    auto* content = header->getPluginListContent();
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->getBounds().getWidth(), 992 - 100);
    EXPECT_EQ (content->getHeight(), 531 - 100);
    EXPECT_TRUE (content->hasList());

    // The credit in the bottom strip is drawn in a light colour on black.
    const auto image = GuiTest::render (*content);
    GuiTest::savePng (image);
    const auto strip = content->getLocalBounds().removeFromBottom (CustomPluginListComponent::stripHeight).reduced (4);
    // Text covers little of the strip, so more than one percent of pixels near the credit's colour
    // is enough to show it was drawn.
    EXPECT_GT (GuiTest::shareNear (image, strip, CustomPluginListComponent::creditColour, 60), 0.01f);
    EXPECT_GT (GuiTest::channelDistance (CustomPluginListComponent::creditColour, juce::Colours::black), 150);

    // Opening again replaces dialog and content: still one dialog.
    header->openPluginListDialog();
    EXPECT_EQ (dialog, nullptr);
    dialog = header->getPluginListDialog();
    ASSERT_NE (dialog, nullptr);

    // A second header takes the shared list: the first one's dialog closes.
    QuorvaneAudioProcessor second;
    {
        // Lives in a block of its own inside the processor's lifetime, so that leaving the block
        // destroys just the header and the last check can see its dialog go.
        HeaderView other (second);
        other.openPluginListDialog();
        EXPECT_EQ (dialog, nullptr);
        EXPECT_EQ (header->getPluginListDialog(), nullptr);
        dialog = other.getPluginListDialog();
        ASSERT_NE (dialog, nullptr);
    }
    EXPECT_EQ (dialog, nullptr); // gone with its header
}

/** Notes on which thread the list manager's scan asks for a file, and lists a
    made-up instrument for it, so the scan ends without a report box. */
struct ThreadRecordingScanner : juce::KnownPluginList::CustomScanner
{
    bool findPluginTypesFor (juce::AudioPluginFormat& format, juce::OwnedArray<juce::PluginDescription>& result,
                             const juce::String& fileOrIdentifier) override
    {
        // Noted before "scanned" is set, so a reader that sees the scan as done also sees the
        // right thread.
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        auto* description = result.add (new juce::PluginDescription());
        description->name = "Recorded";
        description->pluginFormatName = format.getName();
        description->fileOrIdentifier = fileOrIdentifier;
        description->isInstrument = true;
        scanned = true;
        return true;
    }

    // Atomic, because the scan may write them on its own thread while the test reads them on the
    // message thread.
    std::atomic<bool> scanned { false }, onMessageThread { false };
};

// With the scanning program every file is a wait on another process: the list
// manager waits on a thread of its own, so the host's message thread keeps
// running. A scan in this process stays on the message thread, which a plug-in
// being loaded may need.
TEST (PluginListScan, LeavesTheMessageThreadOnlyWithTheScanningProgram)
{
    LookAndFeelGlobal lookAndFeel;
    struct Case { const char* name; bool scanningProgram, onMessageThread; };
    const Case cases[] = { { "scanning program", true, false }, { "in process", false, true } };

    const auto executable = Settings::getScannerExecutable();
    // Guards a real scanning program: the test writes and deletes a file at this path, so it must
    // not run when one is already there.
    ASSERT_FALSE (executable.exists()) << "the test places its own";
    const juce::ScopeGuard removeProgram { [&] { executable.deleteFile(); } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        executable.getParentDirectory().createDirectory();
        // The file's presence alone decides the kind of scanner, so a text file will do.
        if (c.scanningProgram)
            executable.replaceWithText ("stands in for the scanning program: the scan never starts it");

        // The scanner is chosen when the process-wide settings are made.
        juce::SharedResourcePointer<Settings> settings;
        // The pointer is declared inside the loop so that each round makes new settings. A count
        // above 1 would mean that older ones are in use, chosen without regard to the file just
        // placed.
        ASSERT_EQ (settings.getReferenceCount(), 1) << "made earlier: its scanner was chosen before";
        ASSERT_EQ (settings->getScannerKind() == Settings::ScannerKind::childProcessPluginScanner, c.scanningProgram);

        auto recording = std::make_unique<ThreadRecordingScanner>();
        // The list takes over the scanner below; this reference stays good as long as the list
        // keeps it, which covers the checks in this block.
        auto& record = *recording;
        {
            QuorvaneAudioProcessor processor;
            HeaderView header (processor);
            header.setLookAndFeel (&lookAndFeel);
            header.openPluginListDialog();
            ASSERT_NE (settings->pluginListComponent, nullptr);
            // Takes the place of the chosen scanner after its kind was checked, so the rest of the
            // scan runs as for that kind but no file is loaded and no process started.
            settings->knownPluginList.setCustomScanner (std::move (recording));

            juce::AudioPluginFormat* vst3 = nullptr;
            for (auto* format : settings->formatManager.getFormats())
                if (format->getName() == "VST3")
                    vst3 = format;
            ASSERT_NE (vst3, nullptr);
            auto& list = *settings->pluginListComponent;
            list.scanFor (*vst3, { "/nowhere/Recorded.vst3" });
            // Pumping keeps the message thread at work, which a scan running on that thread needs
            // to get on and one on its own thread may need to report back.
            EXPECT_TRUE (GuiTest::pumpUntil ([&] { return ! list.isScanning(); }, 20000));
            EXPECT_TRUE (record.scanned.load());
            EXPECT_EQ (record.onMessageThread.load(), c.onMessageThread);
            header.setLookAndFeel (nullptr);
        }
        settings->knownPluginList.clear();
        // The next round needs the path free again to get the in-process scanner.
        executable.deleteFile();
    }
}

TEST_F (Header, ListComponentLowerThanItsStripGivesItAll)
{
    auto& settings = processor.getSettings();
    header->openPluginListDialog(); // makes the shared list component
    auto* content = header->getPluginListContent();
    ASSERT_NE (content, nullptr);
    content->setSize (300, 12);
    // The strip takes 20 pixels, as the 80 left of 100 below show. At a height of 12 that would
    // leave -8, so the list gets 0.
    EXPECT_EQ (settings.pluginListComponent->getHeight(), 0);
    content->setSize (300, 100);
    EXPECT_EQ (settings.pluginListComponent->getHeight(), 80);
    EXPECT_EQ (settings.pluginListComponent->getWidth(), 300);
}

TEST_F (Header, PostedWindowCallAfterTheHeaderWentDoesNothing)
{
    const auto fixture = listFixtureInstrument();
    QUORVANE_REQUIRE (fixture != nullptr, "the fixture instrument");
    auto menu = header->createInstrumentMenu();
    header->handleInstrumentMenuResult (menu, idOfInstrument (menu, fixture->name));
    // The choice above left a call in the queue that would open the instrument's window; it now
    // finds its header gone.
    header.reset(); // before the posted call runs

    ASSERT_TRUE (GuiTest::pumpQueuedMessages());
    // Searched by name, as there is no header left to ask for its window.
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        EXPECT_NE (juce::Desktop::getInstance().getComponent (i)->getName(), "Instrument");
}
} // namespace

namespace
{
// The modal shows themselves, through a real window and real presses.
TEST_F (Header, MenusRunModallyAndHandleTheChoice)
{
    GuiTest::OnDesktop onDesktop (mainView);
    QUORVANE_REQUIRE (onDesktop.isShowing(), "a display");
    GuiTest::Mouse mouse (*header);

    // The preset name's menu: its first item is preset 0.
    ASSERT_TRUE (header->handleSaveDialogResult (1, "Second").error.isEmpty());
    // Another preset has to be current first, so that "default" afterwards can only come from the
    // menu.
    ASSERT_EQ (currentPresetName(), "Second");
    {
        WhenModalShows picker ([] (juce::Component& menu) { WhenModalShows::pick (menu, 1); });
        // Returns after the menu has closed, so the picker's flag and the new preset can be
        // checked at once.
        mouse.click (presetBounds.getCentre());
        EXPECT_TRUE (picker.ran);
    }
    EXPECT_EQ (currentPresetName(), "default");

    // "VST": "None", then the fixture instrument, whose window opens by itself.
    const auto fixture = listFixtureInstrument();
    QUORVANE_REQUIRE (fixture != nullptr, "the fixture instrument");
    {
        // The first down reaches "None", the second passes the separator to the fixture
        // instrument.
        WhenModalShows picker ([] (juce::Component& menu) { WhenModalShows::pick (menu, 2); });
        mouse.click (selectBounds.getCentre());
        EXPECT_TRUE (picker.ran);
    }
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return header->getPluginWindow() != nullptr
                                                  && header->getPluginWindow()->isVisible(); }, 5000));
    EXPECT_EQ (header->getPluginWindow()->getWrapper(), processor.getHostedPlugin());
}

TEST_F (Header, ClosingTheEditorDuringAModalCallEndsIt)
{
    GuiTest::OnDesktop onDesktop (mainView);
    QUORVANE_REQUIRE (onDesktop.isShowing(), "a display");

    struct Case { juce::Rectangle<int> bounds; const char* what; };
    const Case cases[] = { { saveBounds, "save dialog" }, { presetBounds, "preset menu" }, { selectBounds, "instrument menu" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto nameBefore = currentPresetName();
        // The host closes the editor while the dialog or menu is open.
        WhenModalShows closer ([this] (juce::Component&) { header.reset(); });
        // The header is deleted while its own modal call is still on the stack, so that code must
        // not touch the header once the loop ends.
        GuiTest::Mouse (*header).click (c.bounds.getCentre());
        EXPECT_TRUE (closer.ran);
        EXPECT_EQ (header, nullptr);
        // Nothing of the header's stays on the screen.
        auto& desktop = juce::Desktop::getInstance();
        const auto headers = [] (juce::Component& w)
        { return w.isShowing() && (w.getName() == "menu" || dynamic_cast<juce::AlertWindow*> (&w) != nullptr); };
        const auto anyLeft = [&]
        {
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (headers (*desktop.getComponent (i)))
                    return true;
            return false;
        };
        // Windows may need a few more messages to go away. The result is not checked here, because
        // the loop after it names each window that stayed.
        GuiTest::pumpUntil ([&] { return ! anyLeft(); }, 3000);
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            EXPECT_FALSE (headers (*desktop.getComponent (i))) << desktop.getComponent (i)->getName();
        EXPECT_EQ (currentPresetName(), nameBefore);
        // "NewProgram" is the name the dialog suggests; a file of that name would mean that the
        // closing was taken for Ok.
        EXPECT_FALSE (userFolder().getChildFile ("NewProgram.xml").exists());

        // Each case ends without a header, so the next one needs a new one at the same bounds to
        // click on.
        header = std::make_unique<HeaderView> (processor);
        header->setBounds (0, 0, 992, 52);
        mainView.addAndMakeVisible (*header);
    }
}
} // namespace

namespace
{
TEST_F (Header, RestoreOnAnotherThreadThatReplacesTheInstrumentClosesItsWindow)
{
    const auto fixture = listFixtureInstrument();
    QUORVANE_REQUIRE (fixture != nullptr, "the fixture instrument");
    processor.loadHostedPlugin (fixture.get(), false, nullptr, 0);
    header->showPluginWindow();
    ASSERT_NE (header->getPluginWindow(), nullptr);
    // Just an address to compare with; it is not followed after the instrument was replaced.
    const auto* shown = header->getPluginWindow()->getWrapper().get();
    juce::Component::SafePointer<PluginWindow> window (header->getPluginWindow());

    juce::MemoryBlock state;
    // Taken while the fixture is hosted, so restoring it loads the same instrument anew in another
    // wrapper.
    processor.getStateInformation (state);

    // The host restores on its own thread; the restore names an instrument,
    // so a new one replaces the one whose editor the window shows.
    std::atomic<bool> restored { false };
    std::thread host ([&] {
        processor.setStateInformation (state.getData(), (int) state.getSize());
        restored = true;
    });
    // The message thread keeps running meanwhile, so a restore that waits for it can't lock up.
    const auto done = GuiTest::pumpUntil ([&] { return restored.load(); }, 10000);
    // Joined before the assertion, as returning with a thread still joinable would end the whole
    // program.
    host.join();
    ASSERT_TRUE (done);

    // The message thread applies the restore soon after the host's call returned.
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return processor.getHostedPlugin() != nullptr && processor.getHostedPlugin().get() != shown; }, 5000));
    // (The header's own 100 ms opening may have shown the new one meanwhile.)
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return window == nullptr; }, 3000));

    // "View VST" shows the new instrument's window.
    header->showPluginWindow();
    ASSERT_NE (header->getPluginWindow(), nullptr);
    EXPECT_EQ (header->getPluginWindow()->getWrapper(), processor.getHostedPlugin());
}
} // namespace
