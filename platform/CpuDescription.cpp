#include "platform/CpuDescription.h"

namespace platform
{
CpuDescription CpuDescription::read()
{
   #if JUCE_LINUX
    juce::StringArray lines;
    juce::File ("/proc/cpuinfo").readLines (lines);

    // Each line's key once, then every look-up walks the keys.
    juce::StringArray keys;
    keys.ensureStorageAllocated (lines.size());
    for (const auto& line : lines)
        keys.add (line.upToFirstOccurrenceOf (":", false, false).trim());

    const auto valueOf = [&] (const char* key)
    {
        // The last match wins, as in the framework's reader.
        for (int i = keys.size(); --i >= 0;)
            if (keys[i].equalsIgnoreCase (key))
                return lines[i].fromFirstOccurrenceOf (":", false, false).trim();
        return juce::String();
    };

    CpuDescription description;
    description.device = valueOf ("Hardware");
    description.speedInMegahertz = juce::roundToInt (valueOf ("cpu MHz").getFloatValue());
    description.vendor = valueOf ("vendor_id");
    if (description.vendor.isEmpty())
        description.vendor = valueOf ("model name");
    description.model = valueOf ("model name");
    description.numCpus = valueOf ("processor").getIntValue() + 1;
    // All sockets are taken to have as many cores.
    description.numPhysicalCpus = valueOf ("cpu cores").getIntValue() * (valueOf ("physical id").getIntValue() + 1);
    if (description.numPhysicalCpus <= 0)
        description.numPhysicalCpus = description.numCpus;
    return description;
   #else
    using juce::SystemStats;
    return { SystemStats::getDeviceDescription(), SystemStats::getCpuSpeedInMegahertz(), SystemStats::getCpuVendor(),
             SystemStats::getCpuModel(), SystemStats::getNumCpus(), SystemStats::getNumPhysicalCpus() };
   #endif
}
} // namespace platform
