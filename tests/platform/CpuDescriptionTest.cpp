#include "platform/CpuDescription.h"

#include <gtest/gtest.h>

// The banner's processor lines must read as the framework's own queries do.
TEST (CpuDescription, ReadsWhatTheFrameworkReports)
{
    using juce::SystemStats;
    const auto cpu = platform::CpuDescription::read();

    EXPECT_EQ (cpu.device, SystemStats::getDeviceDescription());
    EXPECT_EQ (cpu.vendor, SystemStats::getCpuVendor());
    EXPECT_EQ (cpu.model, SystemStats::getCpuModel());
    EXPECT_EQ (cpu.numCpus, SystemStats::getNumCpus());
    EXPECT_EQ (cpu.numPhysicalCpus, SystemStats::getNumPhysicalCpus());
    // The clock moves between two reads of the file.
    EXPECT_NEAR (cpu.speedInMegahertz, SystemStats::getCpuSpeedInMegahertz(), 1000);
}
