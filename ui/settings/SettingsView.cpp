/*
 * Ties two juce::Values to the track colour properties in the model's state tree and builds the
 * page from them, so a colour edited in a row lands in the state directly, without an undo
 * manager.
 */
#include "ui/settings/SettingsView.h"
#include "core/DataModel.h"
#include "core/ParameterIds.h"
#include "core/Settings.h"
#include "ui/lookandfeel/EmbeddedResources.h"
#include "ui/settings/GeneralPage.h"

const char* const SettingsView::generalPageName = "General";

SettingsView::SettingsView (Settings& s, DataModel& m)
    : settings (s), model (m)
{
    setButtonSize (70);

    // Bound before the page is added: adding the first page builds it at
    // once, and its rows share these values' sources.
    for (int i = 0; i < (int) trackColourValues.size(); ++i)
        trackColourValues[(size_t) i].referTo (model.state.state.getPropertyAsValue (StateIds::trackColor (i), nullptr));

    const auto icon = EmbeddedResources::settingsPageIconPng();
    addSettingsPage (generalPageName, icon.data, icon.size);

    setLookAndFeel (&lookAndFeel);

    setSize (426, 287);
}

SettingsView::~SettingsView()
{
    // Cleared first because the lookAndFeel member is destroyed before the component base that
    // points to it.
    setLookAndFeel (nullptr);
}

void SettingsView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff505050));
}

juce::Component* SettingsView::createComponentForPage (const juce::String& pageName)
{
    // The panel takes ownership of the returned page; an unknown name gives null.
    if (pageName == generalPageName)
        return new GeneralPage (settings, trackColourValues[0], trackColourValues[1]);
    return nullptr;
}
