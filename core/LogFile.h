#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

/** The one log file of a host process, "Quorvane Log.txt" in the plug-in's
    application-data folder. Installed as JUCE's current logger, so any
    `juce::Logger::writeToLog` reaches it; every line starts with the local
    date and time. Created by the first log line of the process (processor
    construction, message thread), deleted at framework shutdown. */
class LogFile : public juce::FileLogger,
                public juce::DeletedAtShutdown
{
public:
    ~LogFile() override;

    void logMessage (const juce::String& message) override;

    /** Writes the start-up banner once per process. */
    void logStartupBanner();

    static juce::File getLogFileLocation();

    /** Lines that prefix each message, e.g. "13 Dec 2026 22:01:17: ". */
    static juce::String formatLine (juce::Time time, const juce::String& message);

    JUCE_DECLARE_SINGLETON_SINGLETHREADED (LogFile, false)

private:
    LogFile();

    bool bannerWritten = false;

    JUCE_DECLARE_NON_COPYABLE (LogFile)
};
