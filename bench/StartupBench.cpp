// What a host waits for when it creates the first instance of a plug-in in a
// fresh process, and what restoring a state costs. One measurement per
// process, because a loaded module keeps what its first instance built;
// bench/startup-figures.sh runs it for Quorvane and for the fixture with the
// same parameter count, and counts instructions with callgrind: started with
// --instr-atstart=no, it counts only inside the measured sections, on every
// thread (a restore may run on the plug-in's own message thread).
//
//   QuorvaneStartupBench describe <plug-in> <description file>
//   QuorvaneStartupBench create <description file> [instances]
//   QuorvaneStartupBench restore <description file> <restores>
//
// <plug-in> is quorvane-vst3, quorvane-vst2, empty-vst3, empty-vst2 (the
// build's) or a plug-in file.
// "describe" stores what a scan finds (a host knows it before it creates an
// instance). "create" prints the milliseconds of creating one instance and
// its parameter count; with a number of instances it creates that many one
// after another, all kept, as a host's tracks do, and prints their total
// milliseconds as well; "restore" prints the mean milliseconds of a restore
// of the instance's own state.

#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <iostream>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
 #include <valgrind/callgrind.h>
#else
 #define CALLGRIND_START_INSTRUMENTATION
 #define CALLGRIND_STOP_INSTRUMENTATION
#endif

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

juce::AudioPluginFormatManager& formats()
{
    static juce::AudioPluginFormatManager manager;
    if (manager.getNumFormats() == 0)
        manager.addDefaultFormats();
    return manager;
}

double millisecondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

std::unique_ptr<juce::AudioPluginInstance> measuredCreation (const juce::PluginDescription& description, juce::String& error)
{
    CALLGRIND_START_INSTRUMENTATION;
    auto instance = formats().createPluginInstance (description, sampleRate, blockSize, error);
    CALLGRIND_STOP_INSTRUMENTATION;
    return instance;
}

void measuredRestore (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state)
{
    CALLGRIND_START_INSTRUMENTATION;
    instance.setStateInformation (state.getData(), (int) state.getSize());
    CALLGRIND_STOP_INSTRUMENTATION;
}

juce::File pluginFile (const juce::String& name)
{
    if (name == "quorvane-vst3") return juce::File (QUORVANE_VST3);
    if (name == "quorvane-vst2") return juce::File (QUORVANE_VST2);
    if (name == "empty-vst3") return juce::File (FIXTURE_EMPTY_PARAMETERS_VST3);
    if (name == "empty-vst2") return juce::File (FIXTURE_EMPTY_PARAMETERS_VST2);
    return juce::File::getCurrentWorkingDirectory().getChildFile (name);
}

int fail (const juce::String& message)
{
    std::cerr << message << std::endl;
    return 1;
}

int describe (const juce::File& file, const juce::File& descriptionFile)
{
    for (auto* format : formats().getFormats())
    {
        if (! format->fileMightContainThisPluginType (file.getFullPathName()))
            continue;
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, file.getFullPathName());
        if (! found.isEmpty())
            return found.getFirst()->createXml()->writeTo (descriptionFile) ? 0 : fail ("cannot write " + descriptionFile.getFullPathName());
    }
    return fail ("no plug-in in '" + file.getFullPathName() + "'");
}

bool readDescription (const juce::File& file, juce::PluginDescription& description)
{
    const auto xml = juce::parseXML (file);
    return xml != nullptr && description.loadFromXml (*xml);
}

int create (const juce::PluginDescription& description, int count)
{
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    double first = 0.0, total = 0.0;
    for (int i = 0; i < count; ++i)
    {
        juce::String error;
        const auto start = std::chrono::steady_clock::now();
        auto instance = measuredCreation (description, error);
        const auto ms = millisecondsSince (start);
        if (instance == nullptr)
            return fail ("cannot create " + description.name + ": " + error);
        first = i == 0 ? ms : first;
        total += ms;
        instances.push_back (std::move (instance));
    }

    std::cout << "create-ms " << first << " parameters " << instances.front()->getParameters().size() << std::endl;
    if (count > 1)
        std::cout << "instances-ms " << total << " instances " << count << std::endl;
    return 0;
}

int restore (const juce::PluginDescription& description, int restores)
{
    juce::String error;
    auto instance = formats().createPluginInstance (description, sampleRate, blockSize, error);
    if (instance == nullptr)
        return fail ("cannot create " + description.name + ": " + error);

    instance->enableAllBuses();
    instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);
    juce::MemoryBlock state;
    instance->getStateInformation (state);

    double total = 0.0;
    for (int i = 0; i < restores; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        measuredRestore (*instance, state);
        total += millisecondsSince (start);
        // What the restore left for the message thread runs between restores, as in a host.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    std::cout << "restore-ms " << total / juce::jmax (1, restores) << " state-bytes " << state.getSize() << std::endl;
    instance->releaseResources();
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::StringArray args (argv + 1, argc - 1);

    if (args.size() == 3 && args[0] == "describe")
        return describe (pluginFile (args[1]), juce::File (args[2]));

    juce::PluginDescription description;
    if (args.size() >= 2 && ! readDescription (juce::File (args[1]), description))
        return fail ("cannot read the description in " + args[1]);
    if ((args.size() == 2 || args.size() == 3) && args[0] == "create")
        return create (description, args.size() == 3 ? juce::jmax (1, args[2].getIntValue()) : 1);
    if (args.size() == 3 && args[0] == "restore")
        return restore (description, args[2].getIntValue());

    return fail ("usage: QuorvaneStartupBench describe quorvane-vst3|quorvane-vst2|empty-vst3|empty-vst2|<file> <description file>\n"
                 "       QuorvaneStartupBench create <description file> [instances]\n"
                 "       QuorvaneStartupBench restore <description file> <restores>");
}
