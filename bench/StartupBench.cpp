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
// of the instance's own state. Quorvane applies a restore on its own message
// thread and then tells the host its program changed; where the format passes
// that on (VST2), a restore is measured until it arrives, so the figure holds
// the whole restore. The VST3 wrapper drops it for a plug-in with one program,
// and nothing else tells a VST3 host that the restore was applied.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
 #include <valgrind/callgrind.h>
#else
 #define CALLGRIND_START_INSTRUMENTATION
 #define CALLGRIND_STOP_INSTRUMENTATION
#endif

namespace juce
{
// The framework's message loop step (its own loops are built on it): handles
// the next message, sleeping until one comes unless told to return.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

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

/** Counts the plug-in's announcements of a changed program, which reach the
    host on its message thread. */
struct ProgramChanges : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.programChanged)
            ++count;
    }

    std::atomic<int> count { 0 };
};

// Whether a restore's apply announces itself to this host, so that the bench can wait for it.
bool announcesRestores (const juce::PluginDescription& description)
{
    return description.name == "Quorvane" && description.pluginFormatName == "VST";
}

/** Wakes a message loop that waits for something that does not come. */
struct GiveUp : juce::Timer
{
    void timerCallback() override
    {
        stopTimer();
        expired = true;
    }

    bool expired = false;
};

// Returns false if an awaited announcement did not come.
bool measuredRestore (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state, const ProgramChanges* changes)
{
    const auto before = changes != nullptr ? changes->count.load() : 0;
    GiveUp giveUp;
    CALLGRIND_START_INSTRUMENTATION;
    instance.setStateInformation (state.getData(), (int) state.getSize());
    if (changes != nullptr)
    {
        // The host's message loop delivers the announcement: it sleeps until a
        // message comes, and handles each as it comes.
        giveUp.startTimer (10000);
        while (changes->count.load() == before && ! giveUp.expired)
            juce::dispatchNextMessageOnSystemQueue (false);
    }
    CALLGRIND_STOP_INSTRUMENTATION;
    return changes == nullptr || changes->count.load() != before;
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

    ProgramChanges changes;
    const auto* awaited = announcesRestores (description) ? &changes : nullptr;
    instance->addListener (&changes);
    double total = 0.0;
    for (int i = 0; i < restores; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        const auto applied = measuredRestore (*instance, state, awaited);
        total += millisecondsSince (start);
        if (! applied)
        {
            instance->removeListener (&changes);
            return fail ("restore " + juce::String (i) + " was not announced");
        }
        // What else the restore left for the host's message thread runs between restores.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    instance->removeListener (&changes);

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
