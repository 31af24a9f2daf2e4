#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

/** The global settings that every plug-in instance of a host process shares:
    the preferences, the known instrument plug-ins and their formats, the
    audio device set-up and a key-mapping set, kept in "Quorvane.settings" in
    the application-data folder.

    One object per process through `juce::SharedResourcePointer<Settings>`:
    the first instance creates it (reading the file and choosing the plug-in
    scanner), the last one to let go destroys it. Everything here runs on the
    message thread, the listener list included, which is not locked; only
    `knownPluginList` is also filled by scan jobs on other threads, and it
    guards itself. Nothing here brings up the framework's desktop before an
    editor asks for the command manager.

    A preference change is stored in the properties file at once and reaches
    the file 3000 ms after the last change; a 3000 ms timer stores the plug-in
    list, which scans change behind our back. Files are written to a
    temporary sibling and renamed into place. */
class Settings : private juce::ValueTree::Listener,
                 private juce::ChangeListener,
                 private juce::Timer
{
public:
    Settings();
    ~Settings() override;

    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** After any change of the preferences, once they have been stored. */
        virtual void settingsChanged (Settings&) = 0;

        /** After the audio device manager changed and its state was stored. */
        virtual void audioDeviceSetupChanged (Settings&) {}
    };

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Which of the two plug-in scanners the plug-in list uses. */
    enum class ScannerKind
    {
        pluginScanner,            // loads each file inside the plug-in
        childProcessPluginScanner // sends each file to the scanning program
    };

    /** The scanning program runs only when it lies there as a file; a folder
        of that name does not count. */
    static ScannerKind chooseScanner (const juce::File& scannerExecutable);
    ScannerKind getScannerKind() const noexcept { return scannerKind; }

    /** "Torvisk32.exe" in the application-data folder. */
    static juce::File getScannerExecutable();

    /** A value bound to `property` of the preference child `key`; the child
        and the property are created (with `defaultValue`) on first read. */
    juce::Value getPreference (const juce::Identifier& key, const juce::Identifier& property, const juce::var& defaultValue);

    juce::Value getHideTooltips();
    juce::Value getKeyShifterFormat();   // false/0 "Standard", true/1 "Toggle"
    juce::Value getBlackKeysFunction();  // false/0 "Key Shifters", true/1 "Chord Groups"
    juce::Value getHideKeyboard();

    /** The two black-key preferences as they stand, read without creating
        them: a fresh settings file stays empty until the preferences open. */
    bool isKeyShifterToggle() const;
    bool doBlackKeysSelectChordGroups() const;

    /** Stores "Preferences" and "Plugins" in the properties file. */
    void saveToFile();

    /** The owner of the key-mapping set, made on first use. Constructing it
        brings up the framework's desktop, which on Linux waits for a
        desktop-settings query in a child process (some 60 ms), so an
        instance whose editor never opens does not pay for it. Message
        thread only. */
    juce::ApplicationCommandManager& getCommandManager();

private:
    std::unique_ptr<juce::ApplicationCommandManager> commandManager;

public:
    juce::AudioDeviceManager audioDeviceManager;

private:
    juce::ListenerList<Listener> listeners;

public:
    juce::ApplicationProperties properties;

private:
    juce::ValueTree settingsTree;

public:
    juce::KnownPluginList knownPluginList;
    juce::AudioPluginFormatManager formatManager;

    /** The plug-in list manager's component, made by the header on first use
        and shared by every instance; deleted here. */
    std::unique_ptr<juce::PluginListComponent> pluginListComponent;

private:
    void preferencesChanged();

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;
    void valueTreeParentChanged (juce::ValueTree&) override;
    void valueTreeRedirected (juce::ValueTree&) override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

    ScannerKind scannerKind = ScannerKind::pluginScanner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Settings)
};
