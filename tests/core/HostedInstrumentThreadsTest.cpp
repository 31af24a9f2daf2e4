#include "core/ParameterIds.h"
#include "core/QuorvaneAudioProcessor.h"
#include "tests/support/Amsynth.h"
#include "tests/support/MessagePump.h"
#include "tests/support/TestRequirements.h"

#include <gtest/gtest.h>
#include <atomic>
#include <dlfcn.h>
#include <thread>

// The hosted instrument changes on other threads while the host automates
// its proxies inside process, as the framework's VST3 wrapper delivers them:
// before its callback lock and its suspension check. The sanitizer runs pick
// this suite up by its name.
namespace
{
juce::File fixturePlugins()
{
    return juce::File (QUORVANE_FIXTURE_PLUGINS);
}

juce::OwnedArray<juce::PluginDescription> describe (juce::AudioPluginFormat& format, const juce::String& file)
{
    juce::OwnedArray<juce::PluginDescription> found;
    if (juce::File (file).exists())
        format.findAllTypesForFile (found, file);
    return found;
}

/** The fixture's count of instances deleted on the thread that rendered
    them, from its library as the hosting loaded it; -1 when not loaded. */
int fixturesDeletedOnRenderingThread()
{
    const auto binaries = fixturePlugins().getChildFile ("VST3/FixtureInstrument.vst3/Contents")
                              .findChildFiles (juce::File::findFiles, true, "FixtureInstrument.so");
    for (const auto& binary : binaries)
        if (auto* library = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD))
        {
            using Count = int (*)();
            const auto count = reinterpret_cast<Count> (dlsym (library, "fixtureInstrumentsDeletedOnRenderingThread"));
            const auto result = count != nullptr ? count() : -1;
            dlclose (library);
            return result;
        }
    return -1;
}
} // namespace

TEST (HostedInstrumentThreads, ProxyAutomationWhileTheInstrumentIsReplacedAndRemoved)
{
    juce::VST3PluginFormat vst3;
    juce::VSTPluginFormat vst;
    // The sanitizer builds have no fixture plug-ins (a plug-in does not link
    // against a sanitizer's runtime); there the installed ones play alone and
    // ASan and TSan watch, and the fixture's count is left out.
    auto fixture = describe (vst3, fixturePlugins().getChildFile ("VST3/FixtureInstrument.vst3").getFullPathName());
    auto fixtureVst = describe (vst, fixturePlugins().getChildFile ("VST/FixtureInstrument.so").getFullPathName());
    auto kars = describe (vst, "/usr/lib/vst/Kars-vst.so");
    juce::OwnedArray<juce::PluginDescription> amsynth;
    if (const auto found = testing_support::describeAmsynth(); found.fileOrIdentifier.isNotEmpty())
        amsynth.add (new juce::PluginDescription (found));

    // Removal ("None") between real instruments of both formats.
    juce::Array<const juce::PluginDescription*> rotation;
    for (auto* next : { &amsynth, &fixtureVst, &kars })
        if (! next->isEmpty())
        {
            if (! fixture.isEmpty())
                rotation.add (fixture.getFirst());
            rotation.add (next->getFirst());
            rotation.add (nullptr);
        }
    QUORVANE_REQUIRE (! rotation.isEmpty(), "Debian's amsynth or the dpf plug-ins");

    QuorvaneAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    std::array<juce::RangedAudioParameter*, HostedInstrumentHost::numProxies> proxies {};
    for (int i = 0; i < HostedInstrumentHost::numProxies; ++i)
        ASSERT_NE (proxies[(size_t) i] = processor.getModel().state.getParameter (ParameterIds::hostedParameter (i)), nullptr);

    std::atomic<bool> playing { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, 512);
                           juce::MidiBuffer midi;
                           midi.ensureSize (8192);
                           for (int b = 0; playing; ++b)
                           {
                               // Every proxy automated, then the block under the
                               // callback lock unless suspended, as the wrapper does.
                               for (int i = 0; i < HostedInstrumentHost::numProxies; ++i)
                                   proxies[(size_t) i]->setValueNotifyingHost ((float) ((b + i) % 11) / 10.0f);

                               midi.clear();
                               if (b % 4 == 0)
                                   midi.addEvent (juce::MidiMessage::noteOn (1, 48 + b % 12, (juce::uint8) 100), 0);
                               else if (b % 4 == 2)
                                   midi.addEvent (juce::MidiMessage::noteOff (1, 48 + (b - 2) % 12), 0);

                               const juce::ScopedLock lock (processor.getCallbackLock());
                               if (! processor.isSuspended())
                                   processor.processBlock (buffer, midi);
                               blocks = b + 1;
                           }
                       });

    // Another thread replaces and removes the instrument, and the instrument
    // itself reports from there, one parameter and all of them.
    constexpr int rounds = 36;
    std::atomic<int> done { 0 };
    std::thread host ([&]
                      {
                          for (int r = 0; r < rounds; ++r, ++done)
                          {
                              processor.loadHostedPlugin (rotation[r % rotation.size()], false, nullptr, 0);
                              // Rendered before it goes, so its deletion can be told from the audio thread's.
                              const auto seen = blocks.load();
                              const auto deadline = juce::Time::getMillisecondCounter() + 10000;
                              while (blocks.load() < seen + 3 && juce::Time::getMillisecondCounter() < deadline)
                                  std::this_thread::yield();
                              if (const auto wrapper = processor.getHostedPlugin())
                              {
                                  auto& instrument = *wrapper->instance;
                                  if (! instrument.getParameters().isEmpty())
                                      instrument.getParameters()[0]->setValueNotifyingHost ((float) (r % 5) / 4.0f);
                                  instrument.updateHostDisplay();
                              }
                          }
                      });

    const auto finished = testing_support::pumpMessagesUntil ([&] { return done.load() == rounds; }, 240000);
    host.join();
    const auto played = blocks.load();
    testing_support::pumpMessagesUntil ([&] { return blocks.load() > played + 4; }, 10000);
    playing = false;
    audio.join();
    ASSERT_TRUE (finished);
    EXPECT_GT (blocks.load(), rounds);

    processor.loadHostedPlugin (nullptr, false, nullptr, 0);
    if (! fixture.isEmpty())
    {
        EXPECT_EQ (fixturesDeletedOnRenderingThread(), 0);
    }
}

// A proxy automated inside process reaches the instrument in that block,
// whenever the message thread runs.
TEST (HostedInstrumentProxies, AutomatedOffTheMessageThreadReachTheInstrumentAtItsBlock)
{
    juce::VST3PluginFormat vst3;
    auto fixture = describe (vst3, fixturePlugins().getChildFile ("VST3/FixtureInstrument.vst3").getFullPathName());
    ASSERT_FALSE (fixture.isEmpty());

    QuorvaneAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    processor.loadHostedPlugin (fixture.getFirst(), false, nullptr, 0);
    const auto wrapper = processor.getHostedPlugin();
    ASSERT_NE (wrapper, nullptr);
    auto* level = wrapper->instance->getParameters()[0];
    auto* proxy = processor.getModel().state.getParameter (ParameterIds::hostedParameter (0));

    std::thread audio ([&]
                       {
                           proxy->setValueNotifyingHost (0.375f);
                           EXPECT_NE (level->getValue(), 0.375f); // only marked
                           juce::AudioBuffer<float> buffer (2, 512);
                           juce::MidiBuffer midi;
                           processor.processBlock (buffer, midi);
                       });
    audio.join();
    EXPECT_FLOAT_EQ (level->getValue(), 0.375f);
}
