/*
 * Shows the preferences view in a real window and checks its rows, what it stores and how it
 * behaves when closed. The settings tests start without a settings file, build a processor and
 * open a view on its settings and model. They then read rows back as text or operate the controls.
 * Choices end up in the settings under the "Preferences" key, while track colours are read from
 * the model of one processor. The last two tests stand apart and cover finding the user guide and
 * the message shown when no browser starts.
 */
#include "core/ApplicationDataFolder.h"
#include "core/ParameterIds.h"
#include "core/QuorvaneAudioProcessor.h"
#include "ui/settings/ColourPropertyComponent.h"
#include "ui/settings/EnhancedColourSelector.h"
#include "ui/settings/GeneralPage.h"
#include "ui/settings/HelpButtonPropertyComponent.h"
#include "ui/settings/SettingsView.h"
#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// The fixture deletes this file before and after its tests, and one test writes it by hand before
// building a processor.
juce::File settingsFile()
{
    return getApplicationDataFolder().getChildFile ("Quorvane.settings");
}

// Walks the tree depth first, with the root itself included and parents ahead of their children.
// The result follows child order, not position on screen.
template <typename Type>
juce::Array<Type*> findAll (juce::Component& root)
{
    juce::Array<Type*> found;
    if (auto* t = dynamic_cast<Type*> (&root))
        found.add (t);
    for (auto* child : root.getChildren())
        found.addArray (findAll<Type> (*child));
    return found;
}

// Returns the first showing dialog of this name, or null. The tests run one colour dialog at a
// time, so the first match is the one they opened.
juce::DialogWindow* findColourDialog()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (dialog->getName() == "Color" && dialog->isShowing())
                return dialog;
    return nullptr;
}

// The view in a window of the test's own, as the header's window holds it.
struct Preferences
{
    explicit Preferences (QuorvaneAudioProcessor& p)
        : view (std::make_unique<SettingsView> (p.getSettings(), p.getModel()))
    {
        // The window doesn't own the view; passing true makes it resize to fit the view, which
        // keeps its own size.
        window.setContentNonOwned (view.get(), true);
        window.setVisible (true);
        window.addToDesktop();
    }

    ~Preferences()
    {
        // The window lets go of the view before the view is deleted, and the window itself is
        // destroyed last, as a member.
        window.clearContentComponent();
        view.reset();
    }

    // Builds one line of text for the whole page, top row first, such as "Hide Tooltips=Hide off
    // h25": name, shown control text, then height. A colour row's button has no text, so nothing
    // stands between "=" and " h25".
    juce::String rowTexts()
    {
        juce::StringArray rows;
        auto all = findAll<juce::PropertyComponent> (*view);
        // findAll() gives tree order, so the rows are sorted by their place on screen.
        std::sort (all.begin(), all.end(), [] (auto* a, auto* b) { return a->getScreenY() < b->getScreenY(); });
        for (auto* row : all)
        {
            juce::String shown;
            // getFirst() on an empty array of pointers gives null, so each branch falls through to
            // the next kind of control.
            if (auto* box = findAll<juce::ComboBox> (*row).getFirst())
                shown = box->getText();
            else if (auto* toggle = findAll<juce::ToggleButton> (*row).getFirst())
                shown = toggle->getButtonText() + (toggle->getToggleState() ? " on" : " off");
            else if (auto* button = findAll<juce::TextButton> (*row).getFirst())
                shown = button->getButtonText();
            rows.add (row->getName() + "=" + shown + " h" + juce::String (row->getHeight()));
        }
        return rows.joinIntoString ("|");
    }

    // Throws for an unknown name, which GoogleTest reports as a failure of the test. The named row
    // must hold a combo box, since the first one found is dereferenced.
    juce::ComboBox& choice (const juce::String& rowName)
    {
        for (auto* row : findAll<juce::PropertyComponent> (*view))
            if (row->getName() == rowName)
                return *findAll<juce::ComboBox> (*row).getFirst();
        throw std::runtime_error ("no row");
    }

    // The index must match an existing row, here 0 or 1: out of range, the array yields null. The
    // tests pair index n with getTrackColour (n).
    ColourPropertyComponent& colourRow (int index) { return *findAll<ColourPropertyComponent> (*view)[index]; }

    juce::DocumentWindow window { "Quorvane Preferences", juce::Colours::black, juce::DocumentWindow::closeButton };
    std::unique_ptr<SettingsView> view;
};

struct PreferencesWindow : ::testing::Test
{
    void SetUp() override { settingsFile().deleteFile(); }
    // Runs after the test body's processors are destroyed, so a file saved as late as that is
    // removed too.
    void TearDown() override { settingsFile().deleteFile(); }

    // Saves first, then parses the value from the property set in memory rather than from disk.
    // The result is null if the key is missing or holds no valid XML, and callers here use it
    // unchecked.
    static std::unique_ptr<juce::XmlElement> storedPreferences (QuorvaneAudioProcessor& p)
    {
        p.getSettings().saveToFile();
        return p.getSettings().properties.getUserSettings()->getXmlValue ("Preferences");
    }
};
} // namespace

TEST_F (PreferencesWindow, FreshSettingsShowDefaultsAndOpeningCreatesThePreferences)
{
    QuorvaneAudioProcessor processor;
    // The count is taken before a view exists, so the four entries found further down come from
    // opening it.
    ASSERT_EQ (storedPreferences (processor)->getNumChildElements(), 0);

    Preferences prefs (processor);
    EXPECT_EQ (prefs.view->getWidth(), 426);
    EXPECT_EQ (prefs.view->getHeight(), 287);
    EXPECT_EQ (prefs.rowTexts(),
               "Help=Open User Guide h25|Hide Tooltips=Hide off h25|Hide Keyboard=Hide off h25"
               "|CG Black Keys Function=Key Shifters h25|CG Black Keys Format=Standard h25"
               "|Chord Generator= h25|Smart Scale/Multi Arp= h25");

    juce::StringArray sections;
    for (auto& name : findAll<juce::PropertyPanel> (*prefs.view).getFirst()->getSectionNames())
        sections.add (name);
    EXPECT_EQ (sections.joinIntoString (","), "Global,Colors");

    const auto stored = storedPreferences (processor);
    juce::StringArray names;
    for (auto* child : stored->getChildIterator())
        names.add (child->getTagName());
    // Sorting removes any dependence on creation order. It is case-sensitive, which puts
    // cgBlackKeysFunction after the names that begin with a capital. The two colour rows have no
    // entry here.
    names.sort (false);
    EXPECT_EQ (names.joinIntoString (","), "HideKeyboard,HideTooltips,KeyShifterFormat,cgBlackKeysFunction");

    const auto image = GuiTest::render (*prefs.view);
    GuiTest::savePng (image);
    EXPECT_TRUE (GuiTest::pixelNear (image, 100, 3, juce::Colour (0xff505050), 8)); // beside the page button
}

TEST_F (PreferencesWindow, AChoiceIsWrittenAtOnceAndShownAfterReopening)
{
    QuorvaneAudioProcessor processor;
    {
        Preferences prefs (processor);
        // The synchronous notification lets the next line read the setting without pumping
        // messages. Combo box ids start at 1, because 0 means no selection, so id 2 is stored as
        // 1.
        prefs.choice ("CG Black Keys Function").setSelectedId (2, juce::sendNotificationSync);
        EXPECT_EQ ((int) processor.getSettings().getBlackKeysFunction().getValue(), 1);
        prefs.choice ("CG Black Keys Format").setSelectedId (2, juce::sendNotificationSync);
        EXPECT_EQ ((int) processor.getSettings().getKeyShifterFormat().getValue(), 1);
    }
    // The first view is gone by now but the processor is the same, so this proves the settings
    // object kept the choice, not that a file was read back.
    Preferences reopened (processor);
    EXPECT_EQ (reopened.choice ("CG Black Keys Function").getText(), "Chord Groups");
    EXPECT_EQ (reopened.choice ("CG Black Keys Format").getText(), "Toggle");
}

TEST_F (PreferencesWindow, StoredZeroTextShowsKeyShifters)
{
    getApplicationDataFolder().createDirectory();
    // Written before the processor is built, so its settings start from this text. HideKeyboard is
    // left out, and "0" must select the first choice rather than count as unset.
    ASSERT_TRUE (settingsFile().replaceWithText (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"Preferences\"><Settings>"
        "<cgBlackKeysFunction val=\"0\"/><KeyShifterFormat val=\"1\"/><HideTooltips val=\"1\"/></Settings></VALUE></PROPERTIES>"));
    QuorvaneAudioProcessor processor;
    Preferences prefs (processor);
    EXPECT_EQ (prefs.choice ("CG Black Keys Function").getText(), "Key Shifters");
    EXPECT_EQ (prefs.choice ("CG Black Keys Format").getText(), "Toggle");
    EXPECT_TRUE (prefs.rowTexts().contains ("Hide Tooltips=Hide on"));
}

TEST_F (PreferencesWindow, AColourRowChangesOnlyItsOwnInstance)
{
    QuorvaneAudioProcessor first, second;
    // Both colours are joined into one string, so a change to either shows in a single comparison
    // later.
    const auto secondColours = second.getModel().getTrackColour (0) + second.getModel().getTrackColour (1);
    Preferences prefs (first);
    auto& row = prefs.colourRow (1);
    EXPECT_EQ (row.getButton().findColour (juce::TextButton::buttonColourId), juce::Colour::fromString (first.getModel().getTrackColour (1)));

    GuiTest::Mouse (row).click (row.getButton());
    ASSERT_TRUE (GuiTest::pumpUntil ([] { return findColourDialog() != nullptr; }, 30000));
    GuiTest::savePng (GuiTest::render (*findColourDialog()), "dialog");
    auto& selector = *dynamic_cast<EnhancedColourSelector*> (findColourDialog()->getContentComponent());
    GuiTest::Mouse (selector.getSelector()).click (*selector.getSelector().getSwatch (0));
    GuiTest::Mouse (selector).click (selector.getOkButton());
    ASSERT_TRUE (GuiTest::pumpUntil ([] { return findColourDialog() == nullptr; }, 30000));

    EXPECT_EQ (first.getModel().getTrackColour (1), "fffc3633");
    EXPECT_EQ (second.getModel().getTrackColour (0) + second.getModel().getTrackColour (1), secondColours);
    EXPECT_EQ (row.getButton().findColour (juce::TextButton::buttonColourId), juce::Colour (0xfffc3633));
}

// The view goes (the editor closes) while a colour dialog is open: the
// dialog goes with it and nothing is written afterwards.
TEST_F (PreferencesWindow, ColourDialogDoesNotOutliveTheView)
{
    QuorvaneAudioProcessor processor;
    const auto before = processor.getModel().getTrackColour (0);
    auto prefs = std::make_unique<Preferences> (processor);
    GuiTest::Mouse (prefs->colourRow (0)).click (prefs->colourRow (0).getButton());
    ASSERT_TRUE (GuiTest::pumpUntil ([] { return findColourDialog() != nullptr; }, 30000));
    auto& selector = *dynamic_cast<EnhancedColourSelector*> (findColourDialog()->getContentComponent());
    // Leaves an unconfirmed choice in the dialog, so that an OK arriving after the view has gone
    // would have something to write.
    GuiTest::Mouse (selector.getSelector()).click (*selector.getSelector().getSwatch (5));

    prefs.reset();
    // The result is not checked here, because the branch below reports a surviving dialog and also
    // presses its OK button.
    GuiTest::pumpUntil ([] { return findColourDialog() == nullptr; }, 3000);
    if (auto* left = findColourDialog())
    {
        // This failure is non-fatal, so the test goes on to find out whether the leftover dialog
        // still writes to the model.
        ADD_FAILURE() << "a colour dialog outlived its preferences view";
        auto& leftSelector = *dynamic_cast<EnhancedColourSelector*> (left->getContentComponent());
        GuiTest::Mouse (leftSelector).click (leftSelector.getOkButton());
        GuiTest::pumpQueuedMessages(); // the dialog's answer is posted
    }
    EXPECT_EQ (processor.getModel().getTrackColour (0), before);
}

TEST (UserGuide, IsFoundInsideTheBundleOrBesideTheVst2)
{
    // createTempFile() only picks an unused name, so root can become a folder. Creating the two
    // guide files makes their parent folders as well.
    const auto root = juce::File::createTempFile ("guide");
    const auto bundleGuide = root.getChildFile ("Quorvane.vst3/Contents/Resources/guide/index.html");
    const auto vst2Guide = root.getChildFile ("vst/Quorvane Guide/index.html");
    ASSERT_TRUE (bundleGuide.create().wasOk() && vst2Guide.create().wasOk());

    // The plug-in binaries are never created: the search works from their paths. From
    // Contents/x86_64-linux it reaches the sibling Resources folder, and from vst/ the "Quorvane
    // Guide" folder next to the binary.
    EXPECT_EQ (HelpButtonPropertyComponent::findUserGuide (root.getChildFile ("Quorvane.vst3/Contents/x86_64-linux/Quorvane.so")), bundleGuide);
    EXPECT_EQ (HelpButtonPropertyComponent::findUserGuide (root.getChildFile ("vst/Quorvane.so")), vst2Guide);
    EXPECT_FALSE (HelpButtonPropertyComponent::findUserGuide (root.getChildFile ("elsewhere/Quorvane.so")).exists());
    root.deleteRecursively();
}

TEST (UserGuide, BrowserFailureShowsTheMessage)
{
    GuiTest::ModalDriver driver;
    // The answer is arranged before the message appears, and the recorded title, text and buttons
    // are read once it has been given.
    driver.press ("Ok");
    HelpButtonPropertyComponent::showBrowserFailure();
    ASSERT_TRUE (driver.waitUntilAnswered());
    EXPECT_EQ (driver.title, "Quorvane");
    EXPECT_EQ (driver.message, "Could not launch your default browser to open the Quorvane user guide.");
    EXPECT_EQ (driver.buttons.joinIntoString (","), "Ok");
}
