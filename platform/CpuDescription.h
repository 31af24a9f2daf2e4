#pragma once

#include <juce_core/juce_core.h>

/** What the log's banner tells of the processor: the values the framework's
    SystemStats gives for the device description, the speed, the vendor, the
    model and the numbers of CPUs. On Linux each of those reads and splits
    all of /proc/cpuinfo again (the counts four times, with the feature
    flags); `read` reads it once and looks the same keys up the same way (the
    last line whose key matches, ignoring case). Any thread. */
namespace platform
{
struct CpuDescription
{
    juce::String device;
    int speedInMegahertz = 0;
    juce::String vendor;
    juce::String model;
    int numCpus = 1;
    int numPhysicalCpus = 1;

    static CpuDescription read();
};
} // namespace platform
