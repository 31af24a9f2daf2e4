#include "tests/host/HostFixture.h"
#include "tests/support/MessagePump.h"

#include <dlfcn.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

// Instruments that nobody here built, hosted through our VST2 layer: if the
// layer's declarations drifted from the ABI, these would not load or not play.
TEST (Vst2Abi, DebianInstrumentsLoadAndPlay)
{
    const char* const instruments[] = { "/usr/lib/vst/amsynth_vst.so", "/usr/lib/vst/Kars-vst.so" };

    for (const auto* path : instruments)
    {
        SCOPED_TRACE (path);
        const juce::File file (path);
        ASSERT_TRUE (file.existsAsFile()) << "install the Debian packages amsynth and dpf-plugins-vst";

        juce::String error;
        auto instance = TestHost::loadPlugin (file, 48000.0, 512, error);
        ASSERT_NE (instance, nullptr) << error;
        EXPECT_TRUE (instance->getPluginDescription().isInstrument);
        EXPECT_GE (instance->getTotalNumOutputChannels(), 1);

        TestHost host (std::move (instance), {});
        float loudest = 0.0f;
        for (int block = 0; block < 40 && loudest == 0.0f; ++block)
        {
            host.play (block == 0 ? events ("0 90 45 7f\n") : std::vector<TestHost::TimedEvent> {}, 512);
            loudest = juce::jmax (loudest, host.getLastAudio().getMagnitude (0, 512));
        }
        EXPECT_GT (loudest, 0.0f);
    }
}

//==============================================================================
// A host that knows the VST2 ABI only by its numbers, as a real host does, and
// declares the few records it touches itself: nothing of our SDK layer is
// used, so a name the layer left at a placeholder number shows up here.
namespace
{
struct Effect;
using Dispatcher = intptr_t (*) (Effect*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
using Process = void (*) (Effect*, float** inputs, float** outputs, int32_t frames);
using HostCallback = intptr_t (*) (Effect*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

struct Effect
{
    int32_t magic;
    Dispatcher dispatcher;
    void* deprecatedProcess;
    void* setParameter;
    void* getParameter;
    int32_t numPrograms, numParams, numInputs, numOutputs, flags;
    intptr_t reserved1, reserved2;
    int32_t initialDelay, realQualities, offQualities;
    float ioRatio;
    void* object;
    void* user;
    int32_t uniqueId, version;
    Process processReplacing;
};

struct MidiEvent
{
    int32_t type = 1, byteSize = 32, deltaFrames = 0, flags = 0;
    int32_t noteLength = 0, noteOffset = 0;
    char midiData[4] {};
    char detune = 0, noteOffVelocity = 0, reserved1 = 0, reserved2 = 0;
};
static_assert (sizeof (MidiEvent) == 32);

struct Events
{
    int32_t numEvents = 0;
    intptr_t reserved = 0;
    void* events[2] {};
};

namespace opcode
{
constexpr int32_t open = 0, close = 1, setSampleRate = 10, setBlockSize = 11, mainsChanged = 12, getChunk = 23,
                  setChunk = 24, processEvents = 25, setBypass = 44, canDo = 51, getTailSize = 52,
                  getNumMidiInputChannels = 78, getNumMidiOutputChannels = 79;
constexpr int32_t hostVersion = 1, hostProcessEvents = 8, hostIoChanged = 13, hostGetSampleRate = 16,
                  hostGetBlockSize = 17, hostUpdateDisplay = 42;
} // namespace opcode

/** What the plug-in sent the host: every callback's opcode and the note-ons
    among its output events. The plug-in calls from its own threads. */
struct HostRecord
{
    std::mutex lock;
    std::vector<int32_t> opcodes;
    std::vector<int> noteOns;

    void clear()
    {
        const std::scoped_lock sl (lock);
        opcodes.clear();
        noteOns.clear();
    }

    bool anyPlaceholder()
    {
        const std::scoped_lock sl (lock);
        return std::any_of (opcodes.begin(), opcodes.end(), [] (int32_t code) { return code >= 100000; });
    }

    bool received (int32_t code)
    {
        const std::scoped_lock sl (lock);
        return std::find (opcodes.begin(), opcodes.end(), code) != opcodes.end();
    }
};

HostRecord record;

intptr_t hostCallback (Effect*, int32_t code, int32_t, intptr_t, void* ptr, float)
{
    const std::scoped_lock sl (record.lock);
    record.opcodes.push_back (code);

    switch (code)
    {
        case opcode::hostVersion: return 2400;
        case opcode::hostGetSampleRate: return 48000;
        case opcode::hostGetBlockSize: return 512;
        case opcode::hostProcessEvents:
        {
            const auto* events = static_cast<const Events*> (ptr);
            for (int i = 0; i < events->numEvents; ++i)
            {
                const auto* event = static_cast<const MidiEvent*> (events->events[i]);
                const auto status = (unsigned char) event->midiData[0];
                if (event->type == 1 && (status & 0xf0) == 0x90 && event->midiData[2] != 0)
                    record.noteOns.push_back (event->midiData[1]);
            }
            return 1;
        }
        default: return 0;
    }
}

class NumericHost
{
public:
    NumericHost()
    {
        module = ::dlopen (getPluginFile (PluginFormat::vst2).getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr)
            return;
        using Entry = Effect* (*) (HostCallback);
        if (auto entry = reinterpret_cast<Entry> (::dlsym (module, "VSTPluginMain")))
            effect = entry (hostCallback);
        if (effect == nullptr)
            return;
        dispatch (opcode::open);
        dispatch (opcode::setSampleRate, 0, 0, nullptr, 48000.0f);
        dispatch (opcode::setBlockSize, 0, 512);
        dispatch (opcode::mainsChanged, 0, 1);
    }

    ~NumericHost()
    {
        if (effect != nullptr)
        {
            dispatch (opcode::mainsChanged, 0, 0);
            dispatch (opcode::close);
        }
        // The module stays loaded: its framework may still be winding down.
    }

    intptr_t dispatch (int32_t code, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher (effect, code, index, value, ptr, opt);
    }

    intptr_t canDo (const char* what) { return dispatch (opcode::canDo, 0, 0, const_cast<char*> (what)); }

    /** A note-on of `note` at the start of a block, and a few blocks after it
        for what is played late: the note-ons that came out, sorted. The
        output channels hold noise before each block, as a host's may;
        `loudestOutput` is the loudest sample that came out. */
    std::vector<int> playNote (int note)
    {
        MidiEvent on;
        on.midiData[0] = (char) 0x90;
        on.midiData[1] = (char) note;
        on.midiData[2] = 100;
        Events events;
        events.numEvents = 1;
        events.events[0] = &on;

        {
            const std::scoped_lock sl (record.lock);
            record.noteOns.clear();
        }
        std::vector<float> left (512), right (512);
        float* channels[] = { left.data(), right.data() };
        for (int block = 0; block < 8; ++block)
        {
            if (block == 0)
                dispatch (opcode::processEvents, 0, 0, &events);
            for (auto* channel : channels)
                std::fill (channel, channel + 512, 0.5f);
            effect->processReplacing (effect, channels, channels, 512);
            for (const auto* channel : channels)
                for (int i = 0; i < 512; ++i)
                    loudestOutput = std::max (loudestOutput, std::abs (channel[i]));
        }

        const std::scoped_lock sl (record.lock);
        auto notes = record.noteOns;
        std::sort (notes.begin(), notes.end());
        return notes;
    }

    void* module = nullptr;
    Effect* effect = nullptr;
    float loudestOutput = 0.0f;
};
} // namespace

TEST (Vst2Abi, AnswersAHostThatUsesTheAbiNumbers)
{
    record.clear();
    NumericHost host;
    ASSERT_NE (host.module, nullptr) << ::dlerror();
    ASSERT_NE (host.effect, nullptr);
    EXPECT_EQ (host.effect->magic, 0x56737450); // "VstP"

    EXPECT_EQ (host.dispatch (opcode::getNumMidiInputChannels), 16);
    EXPECT_EQ (host.dispatch (opcode::getNumMidiOutputChannels), 16);
    EXPECT_EQ (host.dispatch (opcode::getTailSize), 0); // a MIDI generator leaves no audio tail

    for (const auto* ability : { "bypass", "receiveVstMidiEvent", "sendVstMidiEvent", "receiveVstTimeInfo" })
        EXPECT_EQ (host.canDo (ability), 1) << ability;

    // Key 48 plays a chord; bypassed, the key passes through as it came.
    const auto chord = host.playNote (48);
    EXPECT_GE (chord.size(), 3u);
    EXPECT_EQ (host.dispatch (opcode::setBypass, 0, 1), 1);
    EXPECT_EQ (host.playNote (50), std::vector<int> { 50 });
    EXPECT_EQ (host.dispatch (opcode::setBypass, 0, 0), 1);
    EXPECT_GE (host.playNote (52).size(), 3u);
    EXPECT_EQ (host.loudestOutput, 0.0f) << "a MIDI generator with no instrument plays silence";

    EXPECT_FALSE (record.anyPlaceholder());
}

TEST (Vst2Abi, StateLoadTellsTheHostByTheAbiNumbers)
{
    NumericHost host;
    ASSERT_NE (host.effect, nullptr);

    void* chunk = nullptr;
    const auto size = host.dispatch (opcode::getChunk, 0, 0, &chunk);
    ASSERT_GT (size, 0);
    ASSERT_NE (chunk, nullptr);
    const std::vector<char> saved ((const char*) chunk, (const char*) chunk + size);

    record.clear();
    host.dispatch (opcode::setChunk, 0, (intptr_t) saved.size(), const_cast<char*> (saved.data()));

    // The plug-in tells the host from its own message thread, shortly after.
    EXPECT_TRUE (testing_support::pumpMessagesUntil ([] { return record.received (opcode::hostUpdateDisplay)
                                                                 && record.received (opcode::hostIoChanged); },
                                                     20000));
    EXPECT_FALSE (record.anyPlaceholder());
}
