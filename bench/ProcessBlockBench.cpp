// The cost of one 512-sample block with 64 MIDI events through the built
// plug-in, against a fixture plug-in that only passes MIDI through. Prints the
// ratio at the end; later engines are held to it.

#include "core/QuorvaneAudioProcessor.h"
#include "tools/testhost/TestHost.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>
#include <initializer_list>
#include <utility>
#include <iostream>
#include <map>

namespace
{
constexpr int blockSize = 512;
constexpr int eventsPerBlock = 64;

void fillDenseBlock (juce::MidiBuffer& midi, int block)
{
    midi.clear();
    for (int i = 0; i < eventsPerBlock; ++i)
    {
        const auto note = 36 + (i * 7 + block) % 60;
        const auto position = i * (blockSize / eventsPerBlock);
        switch (i % 4)
        {
            case 0: midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), position); break;
            case 1: midi.addEvent (juce::MidiMessage::noteOff (1, (note + 53) % 60 + 36), position); break;
            case 2: midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, i), position); break;
            default: midi.addEvent (juce::MidiMessage::aftertouchChange (1, note, 30), position); break;
        }
    }
}

// Sixteen white keys of the chord range pressed in every block, each held
// until the same point of the next block, so that chords start and end in
// every block and strums, repeats and stacks have time to sound.
// Even and odd blocks use disjoint keys, so a key is never pressed again
// while it is still held from the block before.
int chordKey (int i, int block)
{
    static constexpr int whites[] = { 0, 2, 4, 5, 7, 9, 11 };
    const auto w = (block % 2) * 17 + (i + block / 2) % 17;
    return 12 * (w / 7) + whites[w % 7];
}

void fillDenseChordBlock (juce::MidiBuffer& midi, int block)
{
    midi.clear();
    for (int i = 0; i < 16; ++i)
    {
        const auto position = i * (blockSize / 16);
        if (block > 0)
            midi.addEvent (juce::MidiMessage::noteOff (1, chordKey (i, block - 1)), position);
        midi.addEvent (juce::MidiMessage::noteOn (1, chordKey (i, block), (juce::uint8) 100), position + 1);
    }
}

// Both hands at once: eight chord keys and sixteen melody keys (a third of
// them black, which start arpeggios) pressed in every block and held until
// the same point of the next, with poly pressure on the melody keys.
int melodyKey (int i, int block)
{
    return 60 + (block % 2) * 24 + (i * 5 + block / 2) % 24;
}

void fillDenseMelodyAndChordBlock (juce::MidiBuffer& midi, int block)
{
    midi.clear();
    for (int i = 0; i < 8; ++i)
    {
        const auto position = i * (blockSize / 8);
        if (block > 0)
            midi.addEvent (juce::MidiMessage::noteOff (1, chordKey (i, block - 1)), position);
        midi.addEvent (juce::MidiMessage::noteOn (1, chordKey (i, block), (juce::uint8) 100), position + 1);
    }
    for (int i = 0; i < 16; ++i)
    {
        const auto position = i * (blockSize / 16);
        if (block > 0)
            midi.addEvent (juce::MidiMessage::noteOff (1, melodyKey (i, block - 1)), position);
        midi.addEvent (juce::MidiMessage::noteOn (1, melodyKey (i, block), (juce::uint8) (60 + i)), position + 1);
        midi.addEvent (juce::MidiMessage::aftertouchChange (1, melodyKey (i, block), 40), position + 4);
    }
}

// The playing script: 16 chord keys below 60, one every 2048 samples held
// 3000; 8 melody keys from 60 up, one every 640 samples held 600; CC 1 every
// 1000 samples, CC 7, 11 and 74 every 3000, pitch bend every 2000 (about 3.4
// events a block). `density` shortens every interval and hold by that factor,
// so the same script holds 8, 64 or 256 events a block: the cost per event
// above the pass-through's shows whether the plug-in's work grows linearly.
struct ScriptEvent
{
    double time;
    int order; // equal times: the order the kinds are listed in
    juce::MidiMessage message;
};

void addPeriodic (std::vector<ScriptEvent>& events, double period, double from, double to, int order,
                  const std::function<juce::MidiMessage (juce::int64)>& make)
{
    for (auto n = juce::jmax ((juce::int64) 0, (juce::int64) std::ceil (from / period)); (double) n * period < to; ++n)
        events.push_back ({ (double) n * period, order, make (n) });
}

void fillScriptBlock (juce::MidiBuffer& midi, int block, double density)
{
    static std::vector<ScriptEvent> events;
    events.clear();
    const auto from = (double) block * blockSize, to = from + blockSize;
    const auto keys = [&] (double period, double hold, int order, int lowest, int count, int velocity)
    {
        period /= density;
        hold /= density;
        addPeriodic (events, period, from - hold, to - hold, order, [=] (juce::int64 n)
                     { return juce::MidiMessage::noteOff (1, lowest + (int) (n % count)); });
        for (auto& e : events)
            if (e.order == order)
                e.time += hold;
        addPeriodic (events, period, from, to, order + 1, [=] (juce::int64 n)
                     { return juce::MidiMessage::noteOn (1, lowest + (int) (n % count), (juce::uint8) velocity); });
    };
    keys (2048.0, 3000.0, 0, 44, 16, 100);
    keys (640.0, 600.0, 2, 60, 8, 90);
    addPeriodic (events, 1000.0 / density, from, to, 4, [] (juce::int64 n)
                 { return juce::MidiMessage::controllerEvent (1, 1, (int) (n % 128)); });
    for (const auto controller : { 7, 11, 74 })
        addPeriodic (events, 3000.0 / density, from, to, 5, [controller] (juce::int64 n)
                     { return juce::MidiMessage::controllerEvent (1, controller, (int) ((n * 5) % 128)); });
    addPeriodic (events, 2000.0 / density, from, to, 6, [] (juce::int64 n)
                 { return juce::MidiMessage::pitchWheel (1, (int) ((n * 1000) % 16384)); });

    std::stable_sort (events.begin(), events.end(), [] (const ScriptEvent& a, const ScriptEvent& b)
                      { return std::floor (a.time) != std::floor (b.time) ? a.time < b.time : a.order < b.order; });
    midi.clear();
    for (const auto& e : events)
        midi.addEvent (e.message, (int) (std::floor (e.time) - from));
}

void fillScript (juce::MidiBuffer& midi, int block) { fillScriptBlock (midi, block, 1.0); }
// About 8, 64 and 256 events a block.
void fillScript8 (juce::MidiBuffer& midi, int block) { fillScriptBlock (midi, block, 8.0 / 3.38); }
void fillScript64 (juce::MidiBuffer& midi, int block) { fillScriptBlock (midi, block, 64.0 / 3.38); }
void fillScript256 (juce::MidiBuffer& midi, int block) { fillScriptBlock (midi, block, 256.0 / 3.38); }

// No MIDI at all: what a block costs while nothing is played.
void fillIdleBlock (juce::MidiBuffer& midi, int) { midi.clear(); }

using BlockFiller = void (*) (juce::MidiBuffer&, int);

// FNV-1a over the first blocks' output (positions and bytes), so that a change
// meant to cost less can be shown to play the same: QUORVANE_BENCH_DIGEST=1
// prints it per scenario.
struct OutputDigest
{
    static constexpr int numBlocks = 200;
    juce::uint64 value = 14695981039346656037ull;

    void add (const juce::MidiBuffer& midi)
    {
        for (const auto metadata : midi)
        {
            addByte (metadata.samplePosition & 0xff);
            addByte ((metadata.samplePosition >> 8) & 0xff);
            for (int i = 0; i < metadata.numBytes; ++i)
                addByte (metadata.data[i]);
        }
        addByte (0x100 - 1); // block boundary
    }

    void addByte (int byte) { value = (value ^ (juce::uint64) (byte & 0xff)) * 1099511628211ull; }
};

void benchmarkHostedPlugin (benchmark::State& state, const char* path, BlockFiller fill = fillDenseBlock,
                            bool chordSettings = false)
{
    juce::String error;
    auto instance = TestHost::loadPlugin (juce::File (path), 48000.0, blockSize, error);
    if (instance == nullptr)
    {
        state.SkipWithError (error.toRawUTF8());
        return;
    }

    TestHost::Transport transport;
    transport.blockSize = blockSize;
    TestHost host (std::move (instance), transport);

    // Strum upwards in 64ths, repeat in 32nds, three stacked octaves; the
    // melody stacked too.
    if (chordSettings)
        for (const auto& [name, value] : std::initializer_list<std::pair<const char*, float>> {
                 { "CG Strum Mode", 0.25f }, { "CG Strum Duration", 1.0f }, { "CG Repeat Rate", 9.0f / 11.0f }, { "CG Stack Mode", 1.0f },
                 { "SSMA Stack Mode", 1.0f } })
            if (! host.setParameter (name, value))
            {
                state.SkipWithError ("missing chord parameter");
                return;
            }

    juce::MidiBuffer midi;
    midi.ensureSize (16 * 1024);
    int block = 0;
    juce::int64 noteOns = 0;
    OutputDigest digest;
    for (auto _ : state)
    {
        fill (midi, block++);
        host.processBlock (midi, blockSize);
        benchmark::DoNotOptimize (midi.data.getRawDataPointer());
        for (const auto metadata : midi)
            noteOns += (metadata.numBytes == 3 && (metadata.data[0] & 0xf0) == 0x90 && metadata.data[2] != 0) ? 1 : 0;
        if (block <= OutputDigest::numBlocks)
            digest.add (midi);
    }
    // What came out, so a scenario that generates nothing shows.
    state.counters["noteOnsPerBlock"] = block > 0 ? (double) noteOns / block : 0.0;
    if (block >= OutputDigest::numBlocks && std::getenv ("QUORVANE_BENCH_DIGEST") != nullptr)
        std::cerr << "digest " << juce::File (path).getFileName() << (chordSettings ? " chords-set" : "")
                  << (fill == fillDenseBlock ? " dense" : fill == fillDenseChordBlock ? " dense-chords"
                      : fill == fillDenseMelodyAndChordBlock ? " melody-and-chords" : fill == fillScript ? " script"
                      : fill == fillScript8 ? " script-8" : fill == fillScript64 ? " script-64"
                      : fill == fillScript256 ? " script-256" : " idle")
                  << " " << std::hex << digest.value << std::dec << std::endl;
}

// QUORVANE_BENCH_VST3 / QUORVANE_BENCH_VST2 point at other builds of the
// plug-in (a copy kept from before a change), the fixtures staying as built.
const char* quorvanePath (const char* variable, const char* built)
{
    const auto* path = std::getenv (variable);
    return path != nullptr && *path != 0 ? path : built;
}

const char* quorvaneVst3() { return quorvanePath ("QUORVANE_BENCH_VST3", QUORVANE_VST3); }
const char* quorvaneVst2() { return quorvanePath ("QUORVANE_BENCH_VST2", QUORVANE_VST2); }

void BM_PassThroughVst3 (benchmark::State& state) { benchmarkHostedPlugin (state, FIXTURE_PASSTHROUGH_VST3); }
void BM_QuorvaneVst3 (benchmark::State& state) { benchmarkHostedPlugin (state, quorvaneVst3()); }
void BM_QuorvaneVst2 (benchmark::State& state) { benchmarkHostedPlugin (state, quorvaneVst2()); }

void BM_PassThroughVst3DenseChords (benchmark::State& state) { benchmarkHostedPlugin (state, FIXTURE_PASSTHROUGH_VST3, fillDenseChordBlock); }
void BM_QuorvaneVst3DenseChords (benchmark::State& state) { benchmarkHostedPlugin (state, quorvaneVst3(), fillDenseChordBlock, true); }

void BM_PassThroughVst3DenseMelodyAndChords (benchmark::State& state) { benchmarkHostedPlugin (state, FIXTURE_PASSTHROUGH_VST3, fillDenseMelodyAndChordBlock); }
void BM_QuorvaneVst3DenseMelodyAndChords (benchmark::State& state) { benchmarkHostedPlugin (state, quorvaneVst3(), fillDenseMelodyAndChordBlock, true); }

// The same scenarios through the VST2, against the pass-through as a VST2, and
// idle blocks in both formats.
void BM_PassThroughVst2 (benchmark::State& state) { benchmarkHostedPlugin (state, FIXTURE_PASSTHROUGH_VST2); }
void BM_PassThroughVst2DenseChords (benchmark::State& state) { benchmarkHostedPlugin (state, FIXTURE_PASSTHROUGH_VST2, fillDenseChordBlock); }
void BM_QuorvaneVst2DenseChords (benchmark::State& state) { benchmarkHostedPlugin (state, quorvaneVst2(), fillDenseChordBlock, true); }
void BM_PassThroughVst2DenseMelodyAndChords (benchmark::State& state) { benchmarkHostedPlugin (state, FIXTURE_PASSTHROUGH_VST2, fillDenseMelodyAndChordBlock); }
void BM_QuorvaneVst2DenseMelodyAndChords (benchmark::State& state) { benchmarkHostedPlugin (state, quorvaneVst2(), fillDenseMelodyAndChordBlock, true); }
void BM_PassThroughVst3Idle (benchmark::State& state) { benchmarkHostedPlugin (state, FIXTURE_PASSTHROUGH_VST3, fillIdleBlock); }
void BM_QuorvaneVst3Idle (benchmark::State& state) { benchmarkHostedPlugin (state, quorvaneVst3(), fillIdleBlock); }
void BM_PassThroughVst2Idle (benchmark::State& state) { benchmarkHostedPlugin (state, FIXTURE_PASSTHROUGH_VST2, fillIdleBlock); }
void BM_QuorvaneVst2Idle (benchmark::State& state) { benchmarkHostedPlugin (state, quorvaneVst2(), fillIdleBlock); }

// The floor of an idle block for a plug-in with as many parameters as
// Quorvane that does nothing else: what the host and the wrapper pay for them.
void BM_EmptyParametersVst3Idle (benchmark::State& state) { benchmarkHostedPlugin (state, FIXTURE_EMPTY_PARAMETERS_VST3, fillIdleBlock); }
void BM_EmptyParametersVst2Idle (benchmark::State& state) { benchmarkHostedPlugin (state, FIXTURE_EMPTY_PARAMETERS_VST2, fillIdleBlock); }

// QUORVANE_BENCH_BLOCKS=n runs each scenario once for exactly n blocks, so
// that counted instructions of two builds cover the same blocks (callgrind.sh
// sets it): a minimum time lets the count of blocks, and which of the
// script's blocks are averaged, follow the machine's load.
void fixedBlocks (benchmark::internal::Benchmark* scenario)
{
    if (const auto* blocks = std::getenv ("QUORVANE_BENCH_BLOCKS"); blocks != nullptr && std::atoi (blocks) > 0)
        scenario->Iterations (std::atoi (blocks));
}

#define QUORVANE_BENCHMARK(scenario) BENCHMARK (scenario)->Apply (fixedBlocks)

// The playing script at its own density and scaled, both formats.
#define QUORVANE_SCRIPT_SCENARIOS(suffix, filler) \
    void BM_PassThroughVst3##suffix (benchmark::State& state) { benchmarkHostedPlugin (state, FIXTURE_PASSTHROUGH_VST3, filler); } \
    void BM_QuorvaneVst3##suffix (benchmark::State& state) { benchmarkHostedPlugin (state, quorvaneVst3(), filler); } \
    void BM_PassThroughVst2##suffix (benchmark::State& state) { benchmarkHostedPlugin (state, FIXTURE_PASSTHROUGH_VST2, filler); } \
    void BM_QuorvaneVst2##suffix (benchmark::State& state) { benchmarkHostedPlugin (state, quorvaneVst2(), filler); } \
    QUORVANE_BENCHMARK (BM_PassThroughVst3##suffix); \
    QUORVANE_BENCHMARK (BM_QuorvaneVst3##suffix); \
    QUORVANE_BENCHMARK (BM_PassThroughVst2##suffix); \
    QUORVANE_BENCHMARK (BM_QuorvaneVst2##suffix);

QUORVANE_SCRIPT_SCENARIOS (Script, fillScript)
QUORVANE_SCRIPT_SCENARIOS (Script8, fillScript8)
QUORVANE_SCRIPT_SCENARIOS (Script64, fillScript64)
QUORVANE_SCRIPT_SCENARIOS (Script256, fillScript256)

void BM_QuorvaneProcessorDirect (benchmark::State& state)
{
    QuorvaneAudioProcessor processor;
    processor.prepareToPlay (48000.0, blockSize);
    juce::AudioBuffer<float> audio (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (16 * 1024);
    int block = 0;
    for (auto _ : state)
    {
        fillDenseBlock (midi, block++);
        processor.processBlock (audio, midi);
        benchmark::DoNotOptimize (midi.data.getRawDataPointer());
    }
}

QUORVANE_BENCHMARK (BM_PassThroughVst3);
QUORVANE_BENCHMARK (BM_QuorvaneVst3);
QUORVANE_BENCHMARK (BM_QuorvaneVst2);
QUORVANE_BENCHMARK (BM_QuorvaneProcessorDirect);
QUORVANE_BENCHMARK (BM_PassThroughVst3DenseChords);
QUORVANE_BENCHMARK (BM_QuorvaneVst3DenseChords);
QUORVANE_BENCHMARK (BM_PassThroughVst3DenseMelodyAndChords);
QUORVANE_BENCHMARK (BM_QuorvaneVst3DenseMelodyAndChords);
QUORVANE_BENCHMARK (BM_PassThroughVst2);
QUORVANE_BENCHMARK (BM_PassThroughVst2DenseChords);
QUORVANE_BENCHMARK (BM_QuorvaneVst2DenseChords);
QUORVANE_BENCHMARK (BM_PassThroughVst2DenseMelodyAndChords);
QUORVANE_BENCHMARK (BM_QuorvaneVst2DenseMelodyAndChords);
QUORVANE_BENCHMARK (BM_PassThroughVst3Idle);
QUORVANE_BENCHMARK (BM_QuorvaneVst3Idle);
QUORVANE_BENCHMARK (BM_PassThroughVst2Idle);
QUORVANE_BENCHMARK (BM_QuorvaneVst2Idle);
QUORVANE_BENCHMARK (BM_EmptyParametersVst3Idle);
QUORVANE_BENCHMARK (BM_EmptyParametersVst2Idle);

/** Console output as usual, and the times kept for the ratio. */
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    RatioReporter() : benchmark::ConsoleReporter (OO_None) {} // plain text, for logs

    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
            if (! run.error_occurred)
                times[run.benchmark_name()] = run.GetAdjustedCPUTime(); // steadier than wall time on a busy machine
    }

    std::map<std::string, double> times;
};

// Logs and settings of the loaded plug-ins go to a scratch home, never the real one.
void useScratchHome()
{
    char pattern[] = "/tmp/quorvane-bench-XXXXXX";
    if (const auto* made = ::mkdtemp (pattern))
    {
        const juce::File home (made);
        ::setenv ("HOME", made, 1);
        ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_DOCUMENTS_DIR", home.getChildFile ("Documents").getFullPathName().toRawUTF8(), 1);
    }
}
} // namespace

int main (int argc, char** argv)
{
    useScratchHome();
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();

    const auto& t = reporter.times;
    if (t.count ("BM_PassThroughVst3") != 0 && t.count ("BM_QuorvaneVst3") != 0)
        std::cout << "ratio Quorvane VST3 / pass-through VST3: "
                  << t.at ("BM_QuorvaneVst3") / t.at ("BM_PassThroughVst3") << std::endl;

    if (t.count ("BM_PassThroughVst3DenseChords") != 0 && t.count ("BM_QuorvaneVst3DenseChords") != 0)
        std::cout << "ratio Quorvane VST3 dense chords / pass-through VST3: "
                  << t.at ("BM_QuorvaneVst3DenseChords") / t.at ("BM_PassThroughVst3DenseChords") << std::endl;

    if (t.count ("BM_PassThroughVst3DenseMelodyAndChords") != 0 && t.count ("BM_QuorvaneVst3DenseMelodyAndChords") != 0)
        std::cout << "ratio Quorvane VST3 dense melody and chords / pass-through VST3: "
                  << t.at ("BM_QuorvaneVst3DenseMelodyAndChords") / t.at ("BM_PassThroughVst3DenseMelodyAndChords") << std::endl;

    juce::DeletedAtShutdown::deleteAll();
    return 0;
}
