/*
 * Fills a CpuDescription in one call. On Linux it loads /proc/cpuinfo into one string, walks it
 * line by line, keeps a view of the last value seen for each of seven keys, and then converts
 * those views into the fields. The views point into the string, so it has to stay unchanged until
 * the last field is set. On other platforms each field comes from its own SystemStats call.
 */
#include "platform/CpuDescription.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <string>
#include <string_view>

namespace platform
{
CpuDescription CpuDescription::read()
{
   #if JUCE_LINUX
    // Read whole and walked as bytes: the framework's line reader takes a
    // call per character.
    std::string text;
    if (std::ifstream file { "/proc/cpuinfo", std::ios::binary })
    {
        char chunk[4096];
        // A last read that fills less than a chunk counts as failed, but gcount() still holds its
        // bytes; testing it keeps the tail of the file.
        while (file.read (chunk, sizeof (chunk)) || file.gcount() > 0)
            text.append (chunk, (size_t) file.gcount());
    }

    const auto trimmed = [] (std::string_view v)
    {
        const auto isSpace = [] (char c) { return juce::CharacterFunctions::isWhitespace (c); };
        while (! v.empty() && isSpace (v.front()))
            v.remove_prefix (1);
        while (! v.empty() && isSpace (v.back()))
            v.remove_suffix (1);
        return v;
    };

    // One walk over the lines; for each key the last match wins, as in the framework's reader.
    constexpr std::array<std::string_view, 7> keys { "Hardware", "cpu MHz", "vendor_id", "model name",
                                                     "processor", "cpu cores", "physical id" };
    std::array<std::string_view, keys.size()> values;
    const auto sameIgnoringCase = [] (std::string_view a, std::string_view b)
    {
        return a.size() == b.size()
               && std::equal (a.begin(), a.end(), b.begin(), [] (char x, char y)
                              { return juce::CharacterFunctions::toLowerCase (x) == juce::CharacterFunctions::toLowerCase (y); });
    };
    for (size_t start = 0; start < text.size();)
    {
        auto end = text.find ('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line (text.data() + start, end - start);
        start = end + 1;

        const auto colon = line.find (':');
        // Without a colon the whole line is taken as the key, and a match then clears the value
        // found earlier.
        const auto key = trimmed (line.substr (0, colon));
        for (size_t k = 0; k < keys.size(); ++k)
            if (sameIgnoringCase (key, keys[k]))
                values[k] = colon == std::string_view::npos ? std::string_view() : trimmed (line.substr (colon + 1));
    }

    const auto valueOf = [&] (std::string_view key)
    {
        // The key must be spelled exactly as in keys: an unlisted one would give k == 7, past the
        // end of values.
        const auto k = (size_t) (std::find (keys.begin(), keys.end(), key) - keys.begin());
        return juce::String::fromUTF8 (values[k].data(), (int) values[k].size());
    };

    CpuDescription description;
    description.device = valueOf ("Hardware");
    description.speedInMegahertz = juce::roundToInt (valueOf ("cpu MHz").getFloatValue());
    description.vendor = valueOf ("vendor_id");
    if (description.vendor.isEmpty())
        description.vendor = valueOf ("model name");
    description.model = valueOf ("model name");
    // Processors are numbered from 0, so a last entry of 7 gives 8. With nothing read, the empty
    // value counts as 0 and the result is 1.
    description.numCpus = valueOf ("processor").getIntValue() + 1;
    // All sockets are taken to have as many cores.
    description.numPhysicalCpus = valueOf ("cpu cores").getIntValue() * (valueOf ("physical id").getIntValue() + 1);
    // Two sockets with 4 cores each end on physical id 1 and give 4 * (1 + 1) = 8. Without a "cpu
    // cores" line the product is 0, and the logical count takes its place.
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
