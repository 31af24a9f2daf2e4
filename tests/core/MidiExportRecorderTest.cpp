#include "core/MidiExportRecorder.h"
#include "core/MidiRoad.h"

#include "engine/SpinFlagLock.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestEnvironment.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <thread>

/** Holds the recorder's flag as an export's copy does, so that the blocks
    recorded meanwhile wait in the staging area. */
struct MidiExportRecorderFlagHolder
{
    explicit MidiExportRecorderFlagHolder (MidiExportRecorder& recorder) : lock (recorder.lockFlag) {}
    const SpinFlagLock lock;
};

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int samplesPerBeat = 22050; // at 120 bpm
constexpr int ticksPerBeat = 960;

class FakePlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setPpqPosition (ppq);
        info.setIsPlaying (playing);
        return info;
    }

    double bpm = 120.0;
    double ppq = 0.0;
    bool playing = true;
};

// The position as the road hands it to the capture.
juce::AudioPlayHead::CurrentPositionInfo positionOf (const MidiRoad::Position& position)
{
    return MidiRoad::toCurrentPosition (position);
}

juce::AudioPlayHead::CurrentPositionInfo positionOf (const FakePlayHead& head)
{
    return positionOf (head.getPosition());
}

// Drives a recorder block by block as the processor does: events are queued
// for the next block at sample offsets inside it.
struct Take
{
    explicit Take (double startBeat = 0.0)
    {
        recorder.prepare (sampleRate);
        head.ppq = startBeat;
    }

    void chord (const juce::MidiMessage& m, int sample = 0) { chords.addEvent (m, sample); }
    void melodyEvent (const juce::MidiMessage& m, int sample = 0) { melody.addEvent (m, sample); }

    void play (int numSamples, int noteWindow = 0)
    {
        recorder.recordBlock (positionOf (head), chords, melody, numSamples, noteWindow);
        advance (numSamples);
    }

    void playBeats (double beats)
    {
        for (auto left = juce::roundToInt (beats * samplesPerBeat); left > 0;)
        {
            const auto block = std::min (left, samplesPerBeat / 2);
            play (block);
            left -= block;
        }
    }

    void skipBeats (double beats)
    {
        const auto samples = juce::roundToInt (beats * samplesPerBeat);
        recorder.skipBlock (positionOf (head), samples);
        advance (samples);
    }

    void advance (int numSamples)
    {
        if (head.playing)
            head.ppq += (double) numSamples / samplesPerBeat;
        chords.clear();
        melody.clear();
    }

    MidiExportRecorder recorder;
    FakePlayHead head;
    juce::MidiBuffer chords, melody;
};

const juce::MidiMessageSequence& onlyTrack (const juce::MidiFile& file)
{
    static const juce::MidiMessageSequence none;
    return file.getNumTracks() == 1 ? *file.getTrack (0) : none;
}

// One line per event, e.g. "960 on 1 48", so whole files compare at a glance.
std::vector<std::string> describe (const juce::MidiFile& file)
{
    std::vector<std::string> lines;
    for (const auto* holder : onlyTrack (file))
    {
        const auto& m = holder->message;
        auto line = juce::String (juce::roundToInt (m.getTimeStamp())) + " ";
        if (m.isNoteOn())
            line << "on " << m.getChannel() << " " << m.getNoteNumber();
        else if (m.isNoteOff())
            line << "off " << m.getChannel() << " " << m.getNoteNumber();
        else if (m.isEndOfTrackMetaEvent())
            line << "end";
        else
            line << juce::String::toHexString (m.getRawData(), m.getRawDataSize());
        lines.push_back (line.toStdString());
    }
    return lines;
}

juce::MemoryBlock writeFormatZero (const juce::MidiFile& file)
{
    juce::MemoryOutputStream out;
    file.writeTo (out, 0);
    return out.getMemoryBlock();
}

// Note-ons still open at the end of the track, per channel and note.
int countHangingNotes (const juce::MidiMessageSequence& track)
{
    std::map<std::pair<int, int>, int> open;
    for (const auto* holder : track)
    {
        const auto& m = holder->message;
        const auto key = std::make_pair (m.getChannel(), m.getNoteNumber());
        if (m.isNoteOn())
            ++open[key];
        else if (m.isNoteOff() && open[key] > 0)
            --open[key];
    }
    int hanging = 0;
    for (const auto& entry : open)
        hanging += entry.second;
    return hanging;
}
} // namespace

TEST (MidiExportRecorder, StampsEventsAtTheBeatTheyWerePlayed)
{
    // 120 bpm, 44100 Hz: the block starts at beat 8 and the event sits 22050
    // samples (one beat) in. A reference note at beat 8 makes the file start
    // at that bar, so tick = (beat - 8) x 960.
    constexpr int window = 1323; // 0.06 beats
    struct Case
    {
        const char* name;
        bool melodyStream;
        juce::MidiMessage message;
        int expectedTick;
    };
    const Case cases[] = {
        { "chord note", false, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 960 },
        { "melody note goes back by the window", true, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 902 },
        { "melody aftertouch goes back too", true, juce::MidiMessage::aftertouchChange (1, 64, 10), 902 },
        { "melody controller stays", true, juce::MidiMessage::controllerEvent (1, 7, 90), 960 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Take take (8.0);
        take.chord (juce::MidiMessage::noteOn (2, 36, (juce::uint8) 100), 0);
        take.chord (juce::MidiMessage::noteOff (2, 36), 100);
        if (c.melodyStream)
            take.melodyEvent (c.message, samplesPerBeat);
        else
            take.chord (c.message, samplesPerBeat);
        take.play (2 * samplesPerBeat, window);
        take.playBeats (2.5);

        const auto file = take.recorder.createMidiFile();
        int tick = -1;
        for (const auto* holder : onlyTrack (file))
            if (holder->message.getRawData()[0] == c.message.getRawData()[0]
                && holder->message.getRawData()[1] == c.message.getRawData()[1])
                tick = juce::roundToInt (holder->message.getTimeStamp());
        EXPECT_EQ (tick, c.expectedTick);
    }
}

// The capture reads the position the road converted for the engines: a field
// the host leaves out must record as the value it stands for.
TEST (MidiExportRecorder, AFieldTheHostLeavesOutRecordsAsItsDefault)
{
    struct Case
    {
        const char* name;
        std::optional<double> bpm;
        bool hasBeat;
        bool playing;
        double meantBpm; // what the missing or nonsense tempo stands for
    };
    const Case cases[] = {
        { "all given", 100.0, true, true, 100.0 },
        { "no tempo", std::nullopt, true, true, 120.0 },
        { "tempo zero", 0.0, true, true, 120.0 },
        { "no beat", 90.0, false, true, 90.0 },
        { "stopped", 120.0, true, false, 120.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MidiExportRecorder partial, full;
        partial.prepare (sampleRate);
        full.prepare (sampleRate);

        auto beat = 1.0;
        for (int block = 0; block < 80; ++block)
        {
            // The host's position through the road's conversion, against
            // the values it stands for, set by hand.
            juce::AudioPlayHead::PositionInfo given;
            juce::AudioPlayHead::CurrentPositionInfo meant;
            if (c.bpm)
                given.setBpm (*c.bpm);
            meant.bpm = c.meantBpm;
            if (c.hasBeat)
                given.setPpqPosition (beat);
            meant.ppqPosition = c.hasBeat ? beat : 0.0;
            given.setIsPlaying (c.playing);
            meant.isPlaying = c.playing;

            juce::MidiBuffer chords, melody;
            chords.addEvent (juce::MidiMessage::noteOn (1, 48 + block % 12, (juce::uint8) 100), block % 7);
            chords.addEvent (juce::MidiMessage::noteOff (1, 48 + block % 12), 4000);
            melody.addEvent (juce::MidiMessage::noteOn (2, 72, (juce::uint8) 90), 300);
            melody.addEvent (juce::MidiMessage::noteOff (2, 72), 9000);
            partial.recordBlock (positionOf (given), chords, melody, 11025, 256);
            full.recordBlock (meant, chords, melody, 11025, 256);
            if (c.playing)
                beat += 11025.0 * c.meantBpm / (60.0 * sampleRate);
        }

        EXPECT_EQ (partial.getNumCompleteBars(), full.getNumCompleteBars());
        EXPECT_EQ (partial.getExportWindow().end, full.getExportWindow().end);
        EXPECT_EQ (describe (partial.createMidiFile()), describe (full.createMidiFile()));
        if (c.playing)
        {
            EXPECT_GT (full.getNumCompleteBars(), 0);
        }
    }

    // No position at all: stopped at beat 0, nothing kept.
    MidiExportRecorder recorder;
    recorder.prepare (sampleRate);
    juce::MidiBuffer chords, none;
    chords.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 0);
    for (int block = 0; block < 200; ++block)
        recorder.recordBlock (positionOf (MidiRoad::Position {}), chords, none, 11025, 0);
    EXPECT_EQ (recorder.getNumCompleteBars(), 0);
}

TEST (MidiExportRecorder, WindowCoversTheLastCompleteBars)
{
    struct Case
    {
        double startBeat, playedBeats, start, end;
        int bars;
    };
    const Case cases[] = {
        { 0.0, 70.5, 0.0, 68.0, 17 },
        { 0.0, 200.0, 72.0, 200.0, 32 }, // only the last 32 bars
        { 0.0, 3.5, 0.0, 0.0, 0 },
        { 0.0, 4.0, 0.0, 4.0, 1 },
        { 16.0, 10.0, 0.0, 24.0, 2 },    // counted from where the take began
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.playedBeats);
        Take take (c.startBeat);
        take.playBeats (c.playedBeats);
        const auto window = take.recorder.getExportWindow();
        EXPECT_DOUBLE_EQ (window.start, c.start);
        EXPECT_DOUBLE_EQ (window.end, c.end);
        EXPECT_EQ (take.recorder.getNumCompleteBars(), c.bars);
    }
}

TEST (MidiExportRecorder, ABarEndingWithABlockCountsAtOnce)
{
    // Block lengths whose beats do not add up exactly in floating point: the
    // sum of 882 blocks of 100 samples falls short of beat 4.
    struct Case
    {
        int blockSize, bars;
    };
    const Case cases[] = { { 100, 1 }, { 175, 1 }, { 450, 1 }, { 100, 32 }, { 441, 32 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.blockSize) + " x " + juce::String (c.bars) + " bars");
        Take take;
        const auto blocks = c.bars * 4 * samplesPerBeat / c.blockSize;
        for (int b = 0; b < blocks; ++b)
        {
            if (b == blocks - 1) // the bar's last note, in its last block
                take.chord (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
            take.play (c.blockSize);
        }

        EXPECT_EQ (take.recorder.getNumCompleteBars(), c.bars);
        EXPECT_DOUBLE_EQ (take.recorder.getExportWindow().end, 4.0 * c.bars);
        const auto lines = describe (take.recorder.createMidiFile());
        // The file starts at the bar of its first event: the last bar here.
        const auto lastTick = juce::roundToInt ((4.0 - (double) c.blockSize / samplesPerBeat) * ticksPerBeat);
        EXPECT_NE (std::find (lines.begin(), lines.end(), std::to_string (lastTick) + " on 1 60"), lines.end());
    }
}

TEST (MidiExportRecorder, ClosesNotesHeldAcrossTheWindowEnd)
{
    Take take;
    take.playBeats (61.0);
    take.chord (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100)); // beat 61, never released
    take.playBeats (3.0);
    take.chord (juce::MidiMessage::noteOn (1, 50, (juce::uint8) 100)); // beat 64 to 66
    take.playBeats (2.0);
    take.chord (juce::MidiMessage::noteOff (1, 50));
    take.playBeats (2.0);
    take.chord (juce::MidiMessage::noteOn (1, 52, (juce::uint8) 100)); // beat 68: the window's end
    take.playBeats (2.5);

    // Window [0, 68]; the first event's bar (beat 60) moves to tick 0.
    const std::vector<std::string> expected {
        "0 ff 20 01 00", // channel prefix
        "960 on 1 48",
        "3840 on 1 50",
        "5760 off 1 50",
        "7680 off 1 48",
        "7680 end",
    };
    const auto file = take.recorder.createMidiFile();
    EXPECT_EQ (file.getTimeFormat(), ticksPerBeat);
    EXPECT_EQ (describe (file), expected);
}

TEST (MidiExportRecorder, ExportingTwiceGivesTheSameFile)
{
    Take take;
    for (int beat = 0; beat < 10; ++beat)
    {
        take.chord (juce::MidiMessage::noteOn (1, 40 + beat, (juce::uint8) 90));
        take.melodyEvent (juce::MidiMessage::noteOn (1, 70 + beat, (juce::uint8) 90), 100);
        take.play (samplesPerBeat, 50);
    }

    const auto first = writeFormatZero (take.recorder.createMidiFile());
    const auto second = writeFormatZero (take.recorder.createMidiFile());
    EXPECT_GT (first.getSize(), 40u);
    EXPECT_EQ (first, second);
}

TEST (MidiExportRecorder, NothingRecordedGivesAFileWithoutTracks)
{
    Take take;
    take.head.playing = false;
    take.chord (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 90));
    take.playBeats (8.0);
    EXPECT_EQ (take.recorder.createMidiFile().getNumTracks(), 0);
    EXPECT_EQ (take.recorder.getNumCompleteBars(), 0);
}

TEST (MidiExportRecorder, FullRingDropsTheOldestEvents)
{
    // 360 blocks of a tenth of a beat, 200 short notes each: 144000 events,
    // 12928 more than the ring holds, so the first 6464 notes are gone.
    constexpr int notesPerBlock = 200;
    constexpr int blockSamples = samplesPerBeat / 10;
    constexpr int blocks = 360;
    Take take;
    for (int block = 0; block < blocks; ++block)
    {
        for (int n = 0; n < notesPerBlock; ++n)
        {
            take.chord (juce::MidiMessage::noteOn (1, 36 + n % 24, (juce::uint8) 90), n * 11);
            take.chord (juce::MidiMessage::noteOff (1, 36 + n % 24), n * 11 + 5);
        }
        take.play (blockSamples);
    }
    take.playBeats (4.5);

    const auto file = take.recorder.createMidiFile();
    const auto& track = onlyTrack (file);
    int noteOns = 0;
    for (const auto* holder : track)
        noteOns += holder->message.isNoteOn() ? 1 : 0;

    constexpr int lostNotes = (blocks * notesPerBlock * 2 - MidiExportRecorder::ringCapacity) / 2;
    EXPECT_EQ (noteOns, blocks * notesPerBlock - lostNotes);
    EXPECT_EQ (countHangingNotes (track), 0);

    // The oldest note left is the first one after the lost ones, in bar 0.
    ASSERT_GT (track.getNumEvents(), 1);
    const auto firstSample = (lostNotes / notesPerBlock) * blockSamples + (lostNotes % notesPerBlock) * 11;
    EXPECT_NEAR (track.getEventPointer (1)->message.getTimeStamp(), (double) firstSample / samplesPerBeat * ticksPerBeat, 1.0);
}

TEST (MidiExportRecorder, LongMessagesSurviveAndTheOldestAreForgottenWhole)
{
    const auto sysex = [] (int index)
    {
        juce::uint8 bytes[100];
        for (auto& b : bytes)
            b = (juce::uint8) (index % 128);
        return juce::MidiMessage::createSysExMessage (bytes, (int) sizeof (bytes));
    };

    // 1000 messages of 102 bytes overflow the 64 KB byte ring; those whose
    // bytes were overwritten are left out, the rest come back intact.
    Take take;
    for (int i = 0; i < 1000; ++i)
        take.chord (sysex (i), i * 20);
    take.play (samplesPerBeat);
    take.playBeats (4.0);

    int exported = 0;
    int lastIndex = -1;
    const auto file = take.recorder.createMidiFile();
    for (const auto* holder : onlyTrack (file))
    {
        const auto& m = holder->message;
        if (! m.isSysEx())
            continue;
        ++exported;
        const auto index = (int) m.getSysExData()[0];
        ASSERT_EQ (m.getSysExDataSize(), 100);
        for (int b = 0; b < 100; ++b)
            ASSERT_EQ (m.getSysExData()[b], index);
        lastIndex = index;
    }
    EXPECT_EQ (exported, MidiExportRecorder::longMessageBytes / 102);
    EXPECT_EQ (lastIndex, 999 % 128);
}

TEST (MidiExportRecorder, TransportStartTempoChangeAndPrepareBeginANewTake)
{
    struct Case
    {
        const char* name;
        std::function<void (Take&)> between;
        bool keptTheTake;
    };
    const Case cases[] = {
        { "stop", [] (Take& t) { t.head.playing = false; t.playBeats (1.0); }, true },
        { "stop and start", [] (Take& t) { t.head.playing = false; t.playBeats (1.0); t.head.playing = true; t.playBeats (1.0); }, false },
        { "tempo change", [] (Take& t) { t.head.bpm = 121.0; t.playBeats (1.0); }, false },
        { "prepare", [] (Take& t) { t.recorder.prepare (sampleRate); t.playBeats (1.0); }, false },
        { "no position", [] (Take& t) { juce::MidiBuffer none; t.recorder.recordBlock (positionOf (MidiRoad::Position {}), none, none, 512, 0); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Take take;
        take.chord (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 90));
        take.chord (juce::MidiMessage::noteOff (1, 40), 1000);
        take.playBeats (4.5);
        c.between (take);

        EXPECT_EQ (take.recorder.createMidiFile().getNumTracks() == 1, c.keptTheTake);
    }
}

TEST (MidiExportRecorder, ResetAlsoDropsWhatWaitsInTheStagingArea)
{
    const auto notesIn = [] (const juce::MidiFile& file)
    {
        juce::Array<int> notes;
        for (const auto* holder : onlyTrack (file))
            if (holder->message.isNoteOn())
                notes.add (holder->message.getNoteNumber());
        return notes;
    };
    const auto playNote = [] (Take& take, int note)
    {
        take.chord (juce::MidiMessage::noteOn (1, note, (juce::uint8) 90));
        take.chord (juce::MidiMessage::noteOff (1, note), 1000);
        take.play (samplesPerBeat / 2);
    };

    Take take;
    playNote (take, 40); // into the ring
    {
        const MidiExportRecorderFlagHolder exporting (take.recorder);
        playNote (take, 41); // staged: the flag is busy
    }
    take.recorder.reset();
    take.playBeats (4.5);
    EXPECT_EQ (take.recorder.createMidiFile().getNumTracks(), 0);

    // What is played after the reset is kept, staged or not.
    playNote (take, 42);
    {
        const MidiExportRecorderFlagHolder exporting (take.recorder);
        playNote (take, 43);
    }
    take.playBeats (4.5);
    EXPECT_EQ (notesIn (take.recorder.createMidiFile()), (juce::Array<int> { 42, 43 }));
}

// The walk that stores a block hands its events on too (the output keyboard
// follows them there): every event once, chords first, whether the block is
// stored, staged while an export holds the flag, or not captured at all.
TEST (MidiExportRecorder, HandsOnEveryEventOnceHoweverTheBlockIsCaptured)
{
    enum class Way { stored, staged, stopped, noWindow };
    for (const auto way : { Way::stored, Way::staged, Way::stopped, Way::noWindow })
    {
        SCOPED_TRACE ((int) way);
        Take take;
        take.head.playing = way != Way::stopped;
        take.chord (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 90), 3);
        take.chord (juce::MidiMessage::controllerEvent (1, 7, 64), 9);
        take.melodyEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 80), 0);
        take.melodyEvent (juce::MidiMessage::noteOff (1, 72), 20);

        std::vector<std::pair<int, juce::MidiMessage>> handed;
        {
            std::optional<MidiExportRecorderFlagHolder> exporting;
            if (way == Way::staged)
                exporting.emplace (take.recorder);
            take.recorder.recordBlock (positionOf (take.head), take.chords, take.melody, 512, way == Way::noWindow ? 0 : 256,
                                       [&handed] (int stream, const std::uint8_t* bytes, int numBytes)
                                       { handed.emplace_back (stream, juce::MidiMessage (bytes, numBytes)); });
        }

        ASSERT_EQ (handed.size(), 4u);
        EXPECT_EQ (handed[0].first, 0);
        EXPECT_EQ (handed[0].second.getNoteNumber(), 40);
        EXPECT_TRUE (handed[1].second.isControllerOfType (7));
        EXPECT_EQ (handed[2].first, 1);
        EXPECT_TRUE (handed[2].second.isNoteOn());
        EXPECT_EQ (handed[3].first, 1);
        EXPECT_TRUE (handed[3].second.isNoteOff());

        // What was handed on is captured as before: the melody's keys at the
        // beat they were played, the window before they left.
        take.advance (512);
        take.playBeats (8.0);
        if (way == Way::stopped)
            continue;
        const auto file = take.recorder.createMidiFile();
        std::map<int, int> noteOns;
        for (const auto* holder : onlyTrack (file))
            if (holder->message.isNoteOn())
                ++noteOns[holder->message.getNoteNumber()];
        EXPECT_EQ (noteOns[40], 1);
        EXPECT_EQ (noteOns[72], way == Way::noWindow ? 1 : 0); // 256 samples early: before the take began
    }
}

TEST (MidiExportRecorder, KeepsItsTimeBaseWhileSwitchedOff)
{
    Take take;
    take.chord (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 90));
    take.chord (juce::MidiMessage::noteOff (1, 40), 1000);
    take.playBeats (2.0);
    take.skipBeats (4.0); // plug-in off for four beats
    take.chord (juce::MidiMessage::noteOn (1, 41, (juce::uint8) 90));
    take.chord (juce::MidiMessage::noteOff (1, 41), 1000);
    take.playBeats (2.5);

    int tick = -1;
    const auto file = take.recorder.createMidiFile();
    for (const auto* holder : onlyTrack (file))
        if (holder->message.isNoteOn() && holder->message.getNoteNumber() == 41)
            tick = juce::roundToInt (holder->message.getTimeStamp());
    EXPECT_EQ (tick, 6 * ticksPerBeat);
    EXPECT_EQ (take.recorder.getNumCompleteBars(), 2);
}

TEST (MidiExportRecorder, RecordsWithoutAllocating)
{
    Take take;
    juce::MidiBuffer chords, melody;
    chords.ensureSize (4096);
    melody.ensureSize (4096);
    for (int i = 0; i < 16; ++i)
    {
        chords.addEvent (juce::MidiMessage::noteOn (1, 40 + i, (juce::uint8) 90), i * 8);
        melody.addEvent (juce::MidiMessage::noteOff (1, 70 + i), i * 8);
    }
    const juce::uint8 bytes[200] = {};
    chords.addEvent (juce::MidiMessage::createSysExMessage (bytes, (int) sizeof (bytes)), 300);

    testing_support::ScopedAllocationGuard counter;
    for (int block = 0; block < 5000; ++block) // fills the ring and the byte ring past full
        take.recorder.recordBlock (positionOf (take.head), chords, melody, 512, 256);
    take.recorder.skipBlock (positionOf (take.head), 512);
    EXPECT_EQ (counter.getCount(), 0u);
}

TEST (MidiExportRecorder, ExportWhileRecordingGivesWholeFiles)
{
    Take take;
    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        juce::MidiBuffer chords, melody;
        for (int n = 0; n < 4; ++n)
        {
            chords.addEvent (juce::MidiMessage::noteOn (1, 40 + n, (juce::uint8) 90), n * 100);
            chords.addEvent (juce::MidiMessage::noteOff (1, 40 + n), n * 100 + 50);
        }
        while (! stop)
            take.recorder.recordBlock (positionOf (take.head), chords, melody, 512, 0);
    });

    for (int i = 0; i < 20; ++i)
    {
        const auto file = take.recorder.createMidiFile();
        EXPECT_EQ (countHangingNotes (onlyTrack (file)), 0);
    }
    stop = true;
    audio.join();
}

// An independent reader (Debian's python3-mido) checks the written file: 40
// bars played give 32 bars, one track of format 0 at 960 ticks per quarter
// note, and no note left sounding.
TEST (MidiExportRecorder, IndependentReaderSeesTheLast32Bars)
{
    Take take;
    for (int beat = 0; beat < 40 * 4; ++beat)
    {
        for (int note : { 48, 52, 55 })
        {
            take.chord (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
            if (beat != 40 * 4 - 1) // the last chord is held past the end
                take.chord (juce::MidiMessage::noteOff (1, note), samplesPerBeat * 3 / 4);
        }
        take.melodyEvent (juce::MidiMessage::noteOn (1, 72 + beat % 5, (juce::uint8) 80), 600);
        take.melodyEvent (juce::MidiMessage::noteOn (1, 72 + (beat + 4) % 5, (juce::uint8) 0), 600);
        take.play (samplesPerBeat, 441);
    }
    ASSERT_EQ (take.recorder.getNumCompleteBars(), 32);

    const auto midiFile = testing_support::getSandboxFolder().getChildFile ("tmp/last-32-bars.mid");
    midiFile.deleteFile();
    {
        juce::FileOutputStream out (midiFile);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (take.recorder.createMidiFile().writeTo (out, 0));
    }

    juce::ChildProcess reader;
    ASSERT_TRUE (reader.start (juce::StringArray { QUORVANE_TEST_PYTHON, QUORVANE_MIDI_CHECK_SCRIPT,
                                                   midiFile.getFullPathName(), "--bars", "32", "--ticks", "960" }));
    const auto output = reader.readAllProcessOutput();
    ASSERT_TRUE (reader.waitForProcessToFinish (30000)); // the exit code is only known then
    EXPECT_EQ (reader.getExitCode(), 0u) << output << "(the check needs Debian's python3-mido)";
}

// The audio side only tries the flag: blocks recorded while an export copies
// the ring wait in the staging area, so exports taken all along change nothing
// in what the recording holds.
TEST (MidiExportRecorderThreads, ExportsDuringRecordingLoseNoEvent)
{
    const auto render = [] (const juce::MidiFile& file)
    {
        juce::MemoryOutputStream out;
        file.writeTo (out);
        return out.getMemoryBlock();
    };
    const auto playTake = [] (Take& take, int beat)
    {
        take.chord (juce::MidiMessage::noteOn (1, 40 + beat % 12, (juce::uint8) 90), 10);
        take.chord (juce::MidiMessage::noteOff (1, 40 + beat % 12), samplesPerBeat / 2);
        take.melodyEvent (juce::MidiMessage::noteOn (1, 72 + beat % 5, (juce::uint8) 80), 300);
        take.melodyEvent (juce::MidiMessage::noteOff (1, 72 + beat % 5), samplesPerBeat - 300);
        take.playBeats (1.0);
    };

    Take reference, take;
    std::atomic<bool> stop { false };
    std::atomic<int> exports { 0 };
    std::thread exporter ([&]
    {
        while (! stop)
        {
            const auto file = take.recorder.createMidiFile();
            ++exports;
        }
    });

    while (exports.load() == 0)
        std::this_thread::yield();
    const auto exportsBefore = exports.load();
    for (int beat = 0; beat < 4 * 24 || (exports.load() < exportsBefore + 5 && beat < 3000); ++beat)
    {
        playTake (reference, beat);
        playTake (take, beat);
    }
    stop = true;
    exporter.join();

    // (At most 3000 beats: more than the staging area could ever be asked to
    // hold back while one export copies.) One more block hands on whatever
    // is still staged.
    reference.play (512);
    take.play (512);
    EXPECT_GT (exports.load(), 0);
    EXPECT_EQ (render (take.recorder.createMidiFile()), render (reference.recorder.createMidiFile()));
}
