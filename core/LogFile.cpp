/*
 * Writes the process's log messages to one file with the time in front, and a block of system and
 * host details once. Constructing the object installs it as JUCE's current logger, and destroying
 * it takes it out again. logMessage adds the prefix and hands the text to the base class; the
 * banner makes its own prefixes and so goes to the base class directly.
 */
#include "core/LogFile.h"

#include "core/ApplicationDataFolder.h"
#include "platform/CpuDescription.h"
#include <juce_audio_processors/juce_audio_processors.h>

JUCE_IMPLEMENT_SINGLETON (LogFile)

namespace
{
// In bytes, 131072. The base class cuts a longer file down to its newest part at construction;
// nothing here limits its growth after that.
constexpr juce::int64 maxInitialLogSize = 128 * 1024;
const char* const bannerRule = "==========================================================";
} // namespace

LogFile::LogFile()
    : juce::FileLogger (getLogFileLocation(), "Quorvane", maxInitialLogSize)
{
    juce::Logger::setCurrentLogger (this);
}

LogFile::~LogFile()
{
    // Another logger may have been installed since, and that one has to stay.
    if (juce::Logger::getCurrentLogger() == this)
        juce::Logger::setCurrentLogger (nullptr);
    // Shutdown deletes the object directly, so the singleton's pointer must be cleared here or it
    // would dangle.
    clearSingletonInstance();
}

juce::File LogFile::getLogFileLocation()
{
    return getApplicationDataFolder().getChildFile ("Quorvane Log.txt");
}

juce::String LogFile::formatLine (juce::Time time, const juce::String& message)
{
    return time.toString (true, true, true, true) + ": " + message;
}

void LogFile::logMessage (const juce::String& message)
{
    juce::FileLogger::logMessage (formatLine (juce::Time::getCurrentTime(), message));
}

void LogFile::logStartupBanner()
{
    if (bannerWritten)
        return;
    bannerWritten = true;

    using juce::SystemStats;
    const juce::PluginHostType host;
    const auto yesNo = [] (bool b) { return juce::String (b ? "yes" : "no"); };
    const auto cpu = platform::CpuDescription::read();

    const juce::StringArray lines {
        bannerRule,
        juce::String ("Quorvane") + " Version: " + "1.0.15",
        "JUCE Version: " + SystemStats::getJUCEVersion(),
        "OS name: " + SystemStats::getOperatingSystemName(),
        "OS is 64 bit: " + yesNo (SystemStats::isOperatingSystem64Bit()),
        "Device Description: " + cpu.device,
        "Num CPUs: " + juce::String (cpu.numCpus),
        "Num Physical CPUs: " + juce::String (cpu.numPhysicalCpus),
        "CPU speed in MHz: " + juce::String (cpu.speedInMegahertz),
        "CPU Vendor: " + cpu.vendor,
        "CPU model: " + cpu.model,
        "Memory Size in MB: " + juce::String (SystemStats::getMemorySizeInMegabytes()),
        "Is Running in App Extension Sandbox: " + yesNo (false),
        "Host: " + juce::String (host.getHostDescription()),
        "Host path: " + host.getHostPath(),
        "Current Executable File: " + juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
        "Current Application File: " + juce::File::getSpecialLocation (juce::File::currentApplicationFile).getFullPathName(),
        bannerRule,
    };

    // One write for the whole banner: each message opens the file again.
    // The lines and their separators are what one message per line gives.
    // Every line has the same time: its text is made once.
    const auto prefix = formatLine (juce::Time::getCurrentTime(), {});
    juce::String text;
    for (const auto& line : lines)
    {
        // Separators go between lines only, 17 for the 18 lines; the base class ends the last one.
        if (text.isNotEmpty())
            text << juce::newLine;
        text << prefix << line;
    }
    // Called on the base class by name, since our own logMessage would put a second time in front
    // of the first line.
    juce::FileLogger::logMessage (text);
}
