#pragma once

#include "core/KeyboardStateRelay.h"
#include "core/MidiExportRecorder.h"
#include "engine/PlaybackTiming.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <atomic>

class DataModel;
class ChordGenerator;
class MelodyLock;
class LoopBasedSSMALookAhead;
class MidiAppender;

/** The per-block MIDI road of one instance, on the audio thread: the
    on-screen keyboards' notes join the input, the look-ahead runs, the input
    splits at middle C into the chord and the melody stream, the on/off gate,
    filtering and re-channelling apply, the engines play, the keyboards and
    the export capture follow, and the two streams come out (chord stream
    first). Owned by the processor, which sizes it in `prepare` on the
    message thread. During a block nothing here locks or waits, and it writes
    only into storage it reserved (64 KiB a buffer), not into the host's: the
    output reaches the host's buffer by trading storage with it (a host that
    hands over a new buffer every block gets the output in that buffer). */
class MidiRoad
{
public:
    static constexpr int numStreams = 2; // 0: chords (below 60), 1: melody (60 up)

    struct Parts
    {
        DataModel& model;
        juce::OwnedArray<ChordGenerator>& chordGenerators;
        juce::OwnedArray<MelodyLock>& melodyLocks;
        LoopBasedSSMALookAhead& lookAhead;
        KeyboardStateRelay& keyboardRelay;
        MidiExportRecorder& midiRecorder;
        PlaybackTiming& timing;
        std::atomic<float>& quorvaneOn;
    };

    explicit MidiRoad (const Parts& parts);

    /** `outputsArriveSilent`: the wrapper hands over every output channel
        beyond the inputs cleared (the VST2 wrapper does), so the road leaves
        them as they are. `outputsKeepSamples`: the wrapper hands over
        channels of its own holding what the last block left there (the VST3
        wrapper does), so channels the road cleared, and nothing wrote since
        (`outputsWritten`), are not cleared again. */
    void prepare (double sampleRate, int blockSize, bool outputsArriveSilent = false, bool outputsKeepSamples = false);

    /** Audio thread: something after the road wrote into the block's channels. */
    void outputsWritten() noexcept { silentSamples = 0; }

    /** One block: the host's MIDI in, the generated MIDI out in `midi`. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, juce::AudioPlayHead* playHead,
                  int numInputChannels, int numOutputChannels);

    /** Any thread: the next block that plays ends, ahead of anything else,
        every note the engines hold. */
    void endEngineNotesAtNextBlock() noexcept { endEngineNotesPending.store (true, std::memory_order_release); }

    /** Copies generated note-ons and note-offs towards the output keyboard. */
    void mirrorNotesToKeyboards (const juce::MidiBuffer& generated, int channel);

    using Position = juce::Optional<juce::AudioPlayHead::PositionInfo>;

    /** The block's position as the engines and the export capture read it:
        what AudioPlayHead::getCurrentPosition fills from it (a field the host
        left out keeps its default: 120 bpm, beat 0, stopped). */
    static juce::AudioPlayHead::CurrentPositionInfo toCurrentPosition (const Position& position);

    bool isHostPlaying() const noexcept { return hostIsPlaying.load (std::memory_order_relaxed); }
    int getNoteWindowSamples() const noexcept { return noteWindowSamples; }

private:
    void renewHandOver();
    void deliver (juce::MidiBuffer& midi);
    void routeIncomingMidi (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, juce::AudioPlayHead* playHead,
                            int numInputChannels, int numOutputChannels);
    void splitAtMiddleC (const juce::MidiBuffer& input);

    /** `info`: what the play head reported for the block, converted once for
        the engines and the capture; `hasPlayHead` false: none. */
    void processStreams (const juce::MidiBuffer& input, juce::AudioBuffer<float>& buffer, bool hasPlayHead,
                         const juce::AudioPlayHead::CurrentPositionInfo& info);
    /** `stateEvents`: whether each stream's input state has events to take. */
    void dispatchInput (const juce::MidiBuffer& input, const std::array<bool, numStreams>& stateEvents);
    void dispatchRecords (const juce::uint8* from, const juce::uint8* to, const std::array<MidiAppender*, numStreams>& generated);
    void dispatchEvent (int stream, const juce::uint8* data, int numBytes, int time, MidiAppender& generated);
    static bool passOn (const juce::uint8* data, int numBytes, juce::uint8 (&rechannelled)[3], const juce::uint8*& bytes,
                        int& size) noexcept;
    void dispatchKeyOrPressure (int stream, bool isKey, int note, const juce::uint8* data, int numBytes, int time,
                                MidiAppender& generated);
    void followSwitching (bool on, const juce::AudioPlayHead::CurrentPositionInfo& info, int numSamples);
    void endEngineNotes (const juce::AudioPlayHead::CurrentPositionInfo& info, int numSamples);
    bool isOn() const noexcept;

    Parts parts;
    double sampleRate = 44100.0;
    int noteWindowSamples = 0;
    bool outputsArriveSilent = false;
    bool outputsKeepSamples = false;

    // The output channels the road cleared last, silent from their start for
    // silentSamples while the wrapper keeps what they held (0: not known).
    bool areOutputsSilent (const juce::AudioBuffer<float>& buffer, int numInputChannels, int numOutputChannels) const noexcept;
    void clearOutputs (juce::AudioBuffer<float>& buffer, int numInputChannels, int numOutputChannels) noexcept;
    std::array<const float*, 8> silentChannels {};
    int silentSamples = 0;

    juce::Array<juce::MidiBuffer> outputMidi;
    juce::MidiBuffer incoming; // the host's events and the on-screen keys, when there are any
    juce::Array<juce::MidiBuffer> routedMidi;
    juce::Array<juce::MidiBuffer> generatedMidi;

    // Holds the host's storage while the host's buffer holds the road's (see deliver).
    juce::MidiBuffer handOver;
    const juce::uint8* handOverStorage = nullptr;

    std::atomic<bool> hostIsPlaying { false }; // written here, read anywhere

    // Switching off ends the generated notes; switching on ends the keys of
    // either stream that passed unchanged while off (per note a mask of channels).
    bool wasOn = true;
    std::array<std::array<juce::uint16, 128>, numStreams> passedWhileOff {};
    bool anyPassedWhileOff = false; // so that blocks after the first on walk no masks
    std::atomic<bool> endEngineNotesPending { false };

    JUCE_DECLARE_NON_COPYABLE (MidiRoad)
};
