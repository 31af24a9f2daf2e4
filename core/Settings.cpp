#include "core/Settings.h"

#include "core/ApplicationDataFolder.h"
#include "core/ChildProcessPluginScanner.h"
#include "core/LogFile.h"
#include "core/PluginScanner.h"
#include "core/StoredXml.h"
#include "platform/PlatformFolders.h"
#include <cstring>

namespace
{
constexpr int saveIntervalMs = 3000;

const char* const preferencesKey = "Preferences";
const char* const pluginsKey = "Plugins";
const char* const audioSetupKey = "AudioSetup";
const char* const mappingsKey = "Mappings";

void log (const juce::String& message)
{
    LogFile::getInstance()->logMessage (message);
}

const juce::Identifier& valueProperty()
{
    static const juce::Identifier id ("val");
    return id;
}

juce::PropertiesFile::Options storageParameters()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Quorvane";
    options.filenameSuffix = ".settings";
    // The properties file takes an absolute folder name as it is, so the file
    // lands in the folder the platform layer names, beside the log.
    options.folderName = getApplicationDataFolder().getFullPathName();
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = saveIntervalMs;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

// Text beside child elements, which no settings file of ours holds, makes the
// properties file pass a null line end to strlen when it copies an entry out.
bool hasTextBesideElements (const juce::XmlElement& element)
{
    bool text = false, elements = false;
    for (auto* child : element.getChildIterator())
    {
        if (child->isTextElement())
            text = true;
        else
        {
            elements = true;
            if (hasTextBesideElements (*child))
                return true;
        }
    }
    return text && elements;
}

// The properties file's XML reader can loop forever on some text, and its
// reading of an entry crashes on mixed text and elements; either would take
// the host down while it loads the plug-in. Such a file is kept beside,
// renamed, and the settings start afresh.
void setAsideUnreadableFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
        return;

    // Stored as XML, a file of ours never starts with the framework's binary
    // magic; one that does is read as binary values first, and saving them
    // as XML then reads past their end.
    const auto startsWith = [&bytes] (const char* magic) { return bytes.getSize() >= 4 && std::memcmp (bytes.getData(), magic, 4) == 0; };
    const auto binary = startsWith ("PROP") || startsWith ("CPRP");

    if (! binary && StoredXml::isSafeToParse (bytes))
    {
        const auto xml = juce::parseXML (bytes.toString());
        if (xml == nullptr || ! hasTextBesideElements (*xml))
            return;
    }

    const auto aside = file.getSiblingFile (file.getFileName() + ".unreadable");
    log ("Settings file cannot be read safely; kept as " + aside.getFullPathName());
    if (! file.moveFileTo (aside))
        file.deleteFile();
}
} // namespace

Settings::Settings()
    : settingsTree ("Settings")
{
    properties.setStorageParameters (storageParameters());

    formatManager.addFormat (new juce::VSTPluginFormat());
    formatManager.addFormat (new juce::VST3PluginFormat());

    const auto executable = getScannerExecutable();
    scannerKind = chooseScanner (executable);
    if (scannerKind == ScannerKind::childProcessPluginScanner)
    {
        log ("Using child process for plugin scan");
        knownPluginList.setCustomScanner (std::make_unique<ChildProcessPluginScanner> (executable));
    }
    else
    {
        log ("Could not find " + executable.getFullPathName()
             + ". Falling back to normal scanning since Torvisk binary can't be found");
        knownPluginList.setCustomScanner (std::make_unique<PluginScanner>());
    }

    setAsideUnreadableFile (storageParameters().getDefaultFile());
    auto* file = properties.getUserSettings();

    if (auto xml = file->getXmlValue (preferencesKey))
        if (auto tree = juce::ValueTree::fromXml (*xml); tree.isValid())
            settingsTree = tree;

    if (auto xml = file->getXmlValue (pluginsKey))
        knownPluginList.recreateFromXml (*xml);

    if (auto xml = file->getXmlValue (audioSetupKey))
        audioDeviceManager.initialise (0, 2, xml.get(), true, {}, nullptr);

    settingsTree.addListener (this);
    audioDeviceManager.addChangeListener (this);

    log ("**** Settings:");
    log (settingsTree.toXmlString());

    startTimer (saveIntervalMs);
}

Settings::~Settings()
{
    stopTimer();
    settingsTree.removeListener (this);
    if (commandManager != nullptr)
        commandManager->getKeyMappings()->removeChangeListener (this);
    audioDeviceManager.removeChangeListener (this);

    // A scan or a preference change just before the host closes must not be
    // lost to the timer period; closing the files below writes it.
    saveToFile();
}

Settings::ScannerKind Settings::chooseScanner (const juce::File& scannerExecutable)
{
    return scannerExecutable.existsAsFile() ? ScannerKind::childProcessPluginScanner
                                            : ScannerKind::pluginScanner;
}

juce::File Settings::getScannerExecutable()
{
    return getApplicationDataFolder().getChildFile (platform::scannerExecutableName);
}

juce::ApplicationCommandManager& Settings::getCommandManager()
{
    if (commandManager == nullptr)
    {
        commandManager = std::make_unique<juce::ApplicationCommandManager>();
        commandManager->getKeyMappings()->addChangeListener (this);
    }
    return *commandManager;
}

void Settings::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener); // ignores one already there
}

void Settings::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

juce::Value Settings::getPreference (const juce::Identifier& key, const juce::Identifier& property, const juce::var& defaultValue)
{
    auto child = settingsTree.getChildWithName (key);
    if (! child.isValid())
    {
        child = juce::ValueTree (key);
        settingsTree.appendChild (child, nullptr);
    }

    if (! child.hasProperty (property))
        child.setProperty (property, defaultValue, nullptr);

    return child.getPropertyAsValue (property, nullptr);
}

juce::Value Settings::getHideTooltips()
{
    static const juce::Identifier key ("HideTooltips");
    return getPreference (key, valueProperty(), false);
}

namespace
{
const juce::Identifier& keyShifterFormatKey()
{
    static const juce::Identifier key ("KeyShifterFormat");
    return key;
}

const juce::Identifier& blackKeysFunctionKey()
{
    static const juce::Identifier key ("cgBlackKeysFunction");
    return key;
}
} // namespace

juce::Value Settings::getKeyShifterFormat()
{
    return getPreference (keyShifterFormatKey(), valueProperty(), false);
}

juce::Value Settings::getBlackKeysFunction()
{
    return getPreference (blackKeysFunctionKey(), valueProperty(), false);
}

bool Settings::isKeyShifterToggle() const
{
    return (bool) settingsTree.getChildWithName (keyShifterFormatKey()).getProperty (valueProperty(), false);
}

bool Settings::doBlackKeysSelectChordGroups() const
{
    return (bool) settingsTree.getChildWithName (blackKeysFunctionKey()).getProperty (valueProperty(), false);
}

juce::Value Settings::getHideKeyboard()
{
    static const juce::Identifier key ("HideKeyboard");
    return getPreference (key, valueProperty(), false);
}

void Settings::saveToFile()
{
    auto* file = properties.getUserSettings();
    if (file == nullptr)
        return;

    // The properties file marks itself changed only when a text differs.
    if (auto xml = settingsTree.createXml())
        file->setValue (preferencesKey, xml.get());
    if (auto xml = knownPluginList.createXml())
        file->setValue (pluginsKey, xml.get());
}

void Settings::preferencesChanged()
{
    saveToFile();
    listeners.call ([this] (Listener& l) { l.settingsChanged (*this); });
}

void Settings::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) { preferencesChanged(); }
void Settings::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) { preferencesChanged(); }
void Settings::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) { preferencesChanged(); }
void Settings::valueTreeChildOrderChanged (juce::ValueTree&, int, int) { preferencesChanged(); }
void Settings::valueTreeParentChanged (juce::ValueTree&) { preferencesChanged(); }
void Settings::valueTreeRedirected (juce::ValueTree&) {}

void Settings::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* file = properties.getUserSettings();

    if (commandManager != nullptr && source == commandManager->getKeyMappings())
    {
        file->setValue (mappingsKey, commandManager->getKeyMappings()->createXml (true).get());
    }
    else if (source == &audioDeviceManager)
    {
        file->setValue (audioSetupKey, audioDeviceManager.createStateXml().get());
        listeners.call ([this] (Listener& l) { l.audioDeviceSetupChanged (*this); });
    }
}

void Settings::timerCallback()
{
    saveToFile();
}
