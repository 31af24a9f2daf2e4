#pragma once

#include "engine/PlaybackTiming.h"
#include "engine/StageBuffer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

/** Gives an engine a rhythm: while the host plays and the sequencer is on,
    the notes the player holds are not passed on but struck on the active steps
    of a one-bar pattern of sixteen sixteenth notes, with gate, swing and
    sustain. A note pressed up to an eighth of a beat after a step's start (in
    the same block) is still struck at that start.

    In arpeggio mode, which the melody engine switches on with its marks, the
    arpeggiator's own notes pass through instead and sound on active steps
    only.

    Each engine owns one. The steps of its four patterns are plain bit masks
    in atomics, written on the message thread by whatever follows the model
    (StepPatternBinding in core); setPattern, which a host may cause inside
    process, only switches between them. process, findStepStart and the marks
    belong to the audio thread, which snapshots the steps once per block.
    Nothing allocates on the audio thread. */
class StepSequencer
{
public:
    explicit StepSequencer (PlaybackTiming* timing);
    ~StepSequencer();

    static constexpr int numPatterns = 4;

    /** Bit n of steps: step n of the pattern is on. */
    void setPatternSteps (int patternIndex, juce::uint16 steps) noexcept;
    void setStepOn (int patternIndex, int step, bool shouldBeOn) noexcept;

    void setPattern (int patternIndex);

    /** The pattern an engine's pattern parameter chooses, and that pattern's
        settings: how every engine reads them for a block. */
    struct PatternChoice
    {
        int index = 0;
        bool sustain = false;
        int gatePercent = 0;
        int swingPercent = 0;
    };
    using PatternParameters = std::array<std::atomic<float>*, numPatterns>;

    static int patternIndexOf (const std::atomic<float>* pattern) noexcept;
    static PatternChoice choosePattern (const std::atomic<float>* pattern, const PatternParameters& sustain,
                                        const PatternParameters& gate, const PatternParameters& swing) noexcept;
    // The same for a pattern already chosen (0..3), such as getCurrentPattern.
    static PatternChoice patternChoiceAt (int index, const PatternParameters& sustain,
                                          const PatternParameters& gate, const PatternParameters& swing) noexcept;

    int getCurrentPattern() const noexcept { return currentPattern.load(); }
    bool isStepOn (int step) const noexcept;

    /** The engine's "SequencerOn" parameter, set before each block. */
    void setEnabled (bool shouldBeEnabled) noexcept { enabled = shouldBeEnabled; }

    /** Whether process would pass the block as it is and only follow its
        notes (stopped or off, nothing left of a run): then followBlock and
        followRecord of each of its records do the same, inside a caller's
        own walk over the block. */
    bool onlyFollows (bool isPlaying) const noexcept { return (! isPlaying || ! enabled) && ! running; }
    void followBlock (double ppqPosition) noexcept { currentPosition.store (ppqPosition); }

    void followRecord (const juce::uint8* d, int numBytes) noexcept
    {
        if (numBytes != 3)
        {
            followOther (d, numBytes);
            return;
        }

        const auto type = d[0] & 0xf0;
        if ((type != 0x80 && type != 0x90) || d[1] > 127)
            return;

        const auto note = (size_t) d[1];
        const auto c = (size_t) (d[0] & 0x0f);
        const auto bit = (juce::uint16) (1u << c);
        auto& count = passedOn[note][c];

        if (type == 0x90 && d[2] != 0)
        {
            heldInput[note] |= bit;
            heldVelocity[note] = d[2];
            count = (juce::uint8) juce::jmin (255, count + 1);
        }
        else
        {
            heldInput[note] &= (juce::uint16) ~bit;
            if (count > 0)
                --count;
        }
    }

    /** One block. The chord engine passes 0 for the arpeggio values and the
        window; the melody engine its arpeggio step (quarter notes), gate
        (fraction) and scheduling window. */
    void process (const juce::AudioPlayHead::CurrentPositionInfo& position, juce::MidiBuffer& midi,
                  bool sustain, int gatePercent, int swingPercent, float arpStepLength, float arpGate,
                  int numSamples, int windowSamples);

    /** Where an arpeggio started at samplePosition should begin: the first
        active step no more than an eighth of a beat before it, as a sample of
        this block; numSamples when that step lies in a later block, -1 when
        none was found. */
    int findStepStart (int samplePosition, const juce::AudioPlayHead::CurrentPositionInfo& position,
                       int numSamples, int windowSamples, bool sustain, int gatePercent, int swingPercent);

    /** Arpeggio marks of the current block (melody engine): true where its
        arpeggio starts, false where it stops. */
    void setArpMark (int samplePosition, bool arpeggioOn) noexcept;
    void clearArpMarks() noexcept { numMarks = 0; }
    bool getLatestArpMark() const noexcept { return numMarks > 0 && marks[(size_t) (numMarks - 1)].on; }

    /** Position in the bar (quarter notes) at the start of the last block, for
        the editor's play marker. */
    double getCurrentPosition() const noexcept;

    static constexpr double stepLength = 0.25;  // a sixteenth note
    static constexpr double lateWindow = 0.125; // quarter notes
    static constexpr int sampleMargin = 2;
    static constexpr int channel = 1;
    static constexpr int numSteps = 16;
    static constexpr int maxCandidates = 101;
    static constexpr int maxMarks = 128;

private:
    struct BlockValues
    {
        double bar = 0.0;            // position in the bar at the block start
        double samplesPerBeat = 1.0;
        double gate = 1.0;
        double swing = 0.0;
        double blockBeats = 0.0;
        int numSamples = 0;
    };

    struct Candidate
    {
        int step = 0;
        double start = 0.0; // quarter notes from the block start, swing included
        double end = 0.0;
        int offset = 0;     // start in samples from the block start, not clamped
        bool on = false;
        bool inBlock = false;
    };

    struct LastRecord
    {
        bool valid = false;
        int step = -1;
        double start = 0.0; // quarter notes from the start of the next block
        double end = 0.0;
        bool endPending = false;
    };

    struct Mark
    {
        int position = 0;
        bool on = false;
    };

    juce::uint16 currentSteps() const noexcept;

    BlockValues computeBlockValues (const juce::AudioPlayHead::CurrentPositionInfo& position, int numSamples,
                                    int gatePercent, int swingPercent) const;
    int buildCandidates (const BlockValues& values, double fromBeat, int firstIndex, const int* stepsOn,
                         Candidate* destination) const;
    bool markAt (int samplePosition) const noexcept;

    void followHeld (const StageBuffer::Event& message) noexcept;
    void followPassedOn (const StageBuffer::Event& message) noexcept;
    void followBytes (const juce::MidiBuffer& midi) noexcept;
    void followOther (const juce::uint8* d, int numBytes) noexcept; // a record not of three bytes
    void setSounding (int note, juce::uint16 channels) noexcept;
    void endAllSounding (int samplePosition, MidiAppender& out);
    void resolvePendingEnd (MidiAppender& out);
    void endHeldInput (int samplePosition, MidiAppender& out);
    int toSample (double beats) const noexcept;

    void handleRecord (const Candidate& record, bool sustain, MidiAppender& out);
    void finishArpRecord (const Candidate& record, bool sustain, MidiAppender& out);
    void walkArpEvent (const StageBuffer::Event& message, bool sustain, float arpStepLength, float arpGate,
                       MidiAppender& out);

    std::array<Mark, maxMarks> marks {};
    int numMarks = 0;
    bool enabled = false;

    BlockValues block;
    juce::MidiBuffer outputBuffer;
    PlaybackTiming* timing;
    std::array<juce::uint16, 128> sounding {}; // per note a mask of channels
    std::array<juce::uint64, 2> soundingNotes {}; // notes with a channel in sounding, as bits
    std::array<juce::uint16, 128> heldInput {};
    std::array<juce::uint8, 128> heldVelocity {};
    // Strikes passed on unsequenced, per note and channel: each one needs its
    // own note-off when the sequencer takes over, or a guard further on keeps
    // counting it.
    std::array<std::array<juce::uint8, 16>, 128> passedOn {};

    std::array<Candidate, maxCandidates + 2> candidates {};
    int numCandidates = 0;
    LastRecord lastRecord;
    double expectedBar = -1.0;
    bool running = false;
    std::array<int, numSteps> activeSteps {};
    std::array<std::atomic<juce::uint16>, numPatterns> patternSteps {}; // bit n: step n is on
    std::atomic<int> currentPattern { 0 };
    std::atomic<double> currentPosition { 0.0 }; // the host's position; the bar is found as it is read

    JUCE_DECLARE_NON_COPYABLE (StepSequencer)
};
