#include "engine/MelodyEngine.h"

#include "engine/ChordEngine.h"
#include "engine/SharedChord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{
struct NoSignals : MelodyEngine::Signals
{
    void keyNotesPending() noexcept override {}
};

// An engine on its own chord: C major's tones from C3, or none.
struct EngineParts
{
    explicit EngineParts (bool withChord)
    {
        if (withChord)
            chord.setChordWithKey ({ 48, 50, 52, 53, 55, 57, 59, 62, 65, 69 }, 4, 0);
    }

    PlaybackTiming timing;
    SharedChord chord;
    NoSignals signals;
    MelodyEngine engine { &timing, chord, signals, 0 };
};

std::vector<int> noteOnsOf (const juce::MidiBuffer& midi)
{
    std::vector<int> notes;
    for (const auto metadata : midi)
        if (const auto m = metadata.getMessage(); m.isNoteOn())
            notes.push_back (m.getNoteNumber());
    return notes;
}

// One block that lets go of the key and plays it again: the note-ons.
std::vector<int> replayKey (MelodyEngine& engine, int key)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOff (1, key), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 90), 10);
    engine.runBlock ({}, midi, 512, 0, false);
    return noteOnsOf (midi);
}
} // namespace

TEST (MelodyEngine, MapsKeysThroughTheSongItIsGiven)
{
    EngineParts parts { true };
    auto& engine = parts.engine;

    std::atomic<float> mapping { 2.0f }; // the scale mode
    MelodyEngine::Parameters p;
    p.mapping = &mapping;
    engine.setParameters (p);

    struct Case { int key, whiteKey, pitchClass; };
    const Case cases[] = { { 0, 0, 0 }, { 0, 2, 4 }, { 7, 0, 7 }, { 7, 3, 0 }, { 2, 2, 6 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key * 10 + c.whiteKey);
        SongView song;
        song.key = c.key;
        const auto n = engine.mapInputNote (song, c.whiteKey, 5, 0);
        EXPECT_EQ ((n % 12 + 12) % 12, c.pitchClass);
    }
}

TEST (MelodyArpPatterns, OrderTheOrientedListAsTheWorkedExamplesDo)
{
    const auto letters = [] (const juce::Array<ArpNote>& list)
    {
        std::string s;
        for (const auto& e : list)
            s += (char) ('A' + e.note);
        return s;
    };
    const auto make = [] (int n)
    {
        juce::Array<ArpNote> list;
        for (int i = 0; i < n; ++i)
            list.add ({ i, i });
        return list;
    };

    struct Case { int algorithm; int size; const char* expected; };
    const Case cases[] = {
        { 12, 4, "ABCD" },        { 1, 4, "ABCD" },
        { 11, 4, "ADACAB" },      { 2, 4, "ADACAB" },
        { 10, 4, "ABACAD" },      { 3, 4, "ABACAD" },
        { 9, 4, "ABCBCDCDADAB" }, { 4, 4, "ABCBCDCDADAB" },
        { 8, 4, "ACBDCADB" },     { 5, 4, "ACBDCADB" },
        { 6, 4, "BCADDACB" },     { 7, 4, "ADBCCBDA" },
        { 6, 5, "CDBEAAEBDC" },   { 7, 5, "ABECDDCEBA" },
        { 11, 1, "" },            { 10, 1, "" },
        { 0, 4, "" },             { 13, 4, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.algorithm) + "/" + std::to_string (c.size));
        juce::Array<ArpNote> result;
        MelodyEngine::applyArpPattern (c.algorithm, make (c.size), result);
        EXPECT_EQ (letters (result), c.expected);
    }

    // A list of equal notes ends the stutter and zigzag patterns at once, not after 40 rounds.
    juce::Array<ArpNote> same;
    same.add ({ 0, 5 });
    same.add ({ 1, 5 });
    juce::Array<ArpNote> result;
    MelodyEngine::applyArpPattern (9, same, result);
    EXPECT_LE (result.size(), 3);
}

// The keys come in the block, or from the input, which a block with no
// notes of its own keeps as it is for the queue: some input blocks here
// carry a note too, so that kept input meets the other paths.
TEST (MelodyEngine, EveryEventLeavesTheWindowItCameInWithLate)
{
    struct Block { int size, window; };
    // Block sizes vary, and the window shrinks midway, so that later keys
    // are due before earlier ones; or a window of a block, all due in the
    // next, shrinks below one.
    const std::vector<Block> scenarios[] = {
        { { 512, 700 }, { 100, 700 }, { 333, 700 }, { 512, 700 }, { 64, 700 }, { 512, 150 },
          { 512, 150 }, { 1000, 150 }, { 512, 150 }, { 512, 150 }, { 512, 150 }, { 512, 150 } },
        { { 512, 512 }, { 512, 512 }, { 512, 512 }, { 512, 512 }, { 512, 150 }, { 256, 512 },
          { 512, 700 }, { 512, 512 }, { 512, 512 }, { 512, 512 }, { 512, 512 }, { 512, 512 } },
    };
    for (const auto& blocks : scenarios)
        for (const auto viaInput : { false, true })
        {
            SCOPED_TRACE (viaInput);
            EngineParts parts { true };
            auto& engine = parts.engine;
            engine.setParameters ({});

            std::vector<std::pair<juce::int64, bool>> expected, played; // (sample, note-on)
            juce::int64 start = 0;
            for (int b = 0; b < (int) blocks.size(); ++b)
            {
                const auto [n, window] = blocks[(size_t) b];
                juce::MidiBuffer midi;
                if (b < 8)
                    for (int t = 0; t < n; t += 90)
                    {
                        const auto note = 60 + (t / 90) % 12;
                        const auto isOn = (t / 90 + b) % 2 == 0;
                        const auto m = isOn ? juce::MidiMessage::noteOn (1, note, (juce::uint8) 90) : juce::MidiMessage::noteOff (1, note);
                        if (viaInput && ! (b % 3 == 2 && t == 0))
                            engine.addInputEvent (m, t);
                        else
                            midi.addEvent (m, t);
                        expected.push_back ({ start + t + window, isOn });
                    }

                engine.runBlock ({}, midi, n, window, false);
                for (const auto metadata : midi)
                    if (const auto m = metadata.getMessage(); m.isNoteOnOrOff())
                        played.push_back ({ start + metadata.samplePosition, m.isNoteOn() });
                start += n;
            }

            // A note-off of a key that sounds nothing plays nothing.
            expected.erase (std::remove_if (expected.begin(), expected.end(), [] (auto& e) { return ! e.second; }), expected.end());
            played.erase (std::remove_if (played.begin(), played.end(), [] (auto& e) { return ! e.second; }), played.end());
            std::sort (expected.begin(), expected.end());
            std::sort (played.begin(), played.end());
            EXPECT_EQ (played, expected);
        }
}

// Queued keys, kept as input records or in the queue, go with the notes
// that endAllNotes ends: none of them plays afterwards.
TEST (MelodyEngine, EndingAllNotesDropsWhatIsQueued)
{
    for (const auto viaInput : { false, true })
    {
        SCOPED_TRACE (viaInput);
        EngineParts parts { true };
        auto& engine = parts.engine;
        engine.setParameters ({});

        juce::MidiBuffer midi;
        const auto key = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90);
        if (viaInput)
            engine.addInputEvent (key, 10);
        else
            midi.addEvent (key, 10);
        engine.runBlock ({}, midi, 512, 512, false);
        ASSERT_TRUE (noteOnsOf (midi).empty());

        juce::MidiBuffer ended;
        engine.endAllNotes ({}, ended, 512);
        midi.clear();
        engine.runBlock ({}, midi, 512, 512, false);
        EXPECT_TRUE (noteOnsOf (ended).empty());
        EXPECT_TRUE (noteOnsOf (midi).empty());
    }
}

// The keys come in the block or from the input (which the stages take apart
// from the block while the hold only follows): the same either way.
TEST (MelodyEngine, ADueEventGoesAfterThePassingEventsAtItsSample)
{
    for (const auto fromInput : { false, true })
    {
        SCOPED_TRACE (fromInput ? "input" : "block");
        EngineParts parts { true };
        auto& engine = parts.engine;
        engine.setParameters ({});

        juce::MidiBuffer midi;
        const auto key = [&] (int note, int t)
        {
            const auto m = juce::MidiMessage::noteOn (1, note, (juce::uint8) 90);
            if (fromInput)
                engine.addInputEvent (m, t);
            else
                midi.addEvent (m, t);
        };
        key (60, 0);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 0), 20);
        key (62, 50);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 2, 0), 100);
        key (64, 100); // after the block's event at its sample (notes as mapped to the chord)
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 3, 0), 200);
        engine.runBlock ({}, midi, 512, 100, false);

        std::vector<std::string> events;
        for (const auto metadata : midi)
        {
            const auto m = metadata.getMessage();
            events.push_back (std::to_string (metadata.samplePosition)
                              + (m.isNoteOn() ? " on " + std::to_string (m.getNoteNumber()) : " cc " + std::to_string (m.getControllerNumber())));
        }
        EXPECT_EQ (events, (std::vector<std::string> { "20 cc 1", "100 cc 2", "100 on 0", "150 on 4", "200 cc 3", "200 on 7" }));
    }
}

TEST (MelodyEngine, InputEventsJoinTheBlockAfterItsEventsAtTheirSample)
{
    EngineParts parts { false };
    auto& engine = parts.engine;

    for (const auto inOrder : { true, false })
    {
        SCOPED_TRACE (inOrder);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 0), 100);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 2, 0), 300);
        engine.addInputEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), inOrder ? 100 : 400);
        engine.addInputEvent (juce::MidiMessage::noteOn (1, 61, (juce::uint8) 90), inOrder ? 400 : 100);
        engine.takeInputEvents (midi);

        std::vector<std::string> events;
        for (const auto metadata : midi)
        {
            const auto m = metadata.getMessage();
            events.push_back (std::to_string (metadata.samplePosition) + (m.isNoteOn() ? " on " + std::to_string (m.getNoteNumber()) : " cc"));
        }
        EXPECT_EQ (events, (std::vector<std::string> { "100 cc", inOrder ? "100 on 60" : "100 on 61", "300 cc", inOrder ? "400 on 61" : "400 on 60" }));
    }
}

// Notes in time order take a path of their own: every input record must
// still read as MelodyEvent normalises it, and the keys left held must be
// the ones endAllNotes releases.
TEST (MelodyEngine, InputEventsAreNormalisedAndHeldKeysFollowed)
{
    EngineParts parts { false };
    auto& engine = parts.engine;

    struct Case { std::vector<juce::uint8> bytes; int position; };
    const Case cases[] = {
        { { 0x90, 60, 90 }, 10 },   // held, channel 1
        { { 0x94, 62, 0xff }, 20 }, // held, channel 5, velocity capped
        { { 0x90, 64, 0 }, 30 },    // a note-off
        { { 0x85, 65, 40 }, 40 },   // a note-off's velocity goes
        { { 0x92, 67, 80 }, 50 },   // held, then let go at 60
        { { 0x82, 67, 0 }, 60 },
        { { 0xa0, 60, 30 }, 70 },   // pressure
        { { 0x91, 69, 70 }, 15 },   // earlier than the last: held, channel 2
        { { 0x90, 71 }, 80 },       // cut short: a note-off
        { { 0x90, 0xc8, 90 }, 90 }, // a data byte out of range
    };

    std::vector<MelodyEvent> expected;
    for (const auto& c : cases)
    {
        engine.addInputEvent (c.bytes.data(), (int) c.bytes.size(), c.position);
        expected.push_back (MelodyEvent::fromBytes (c.bytes.data(), (int) c.bytes.size(), c.position));
    }
    std::stable_sort (expected.begin(), expected.end(),
                      [] (const MelodyEvent& a, const MelodyEvent& b) { return a.samplePosition < b.samplePosition; });

    juce::MidiBuffer midi;
    engine.takeInputEvents (midi);
    std::vector<std::vector<int>> read, wanted;
    for (const auto metadata : midi)
        read.push_back ({ metadata.samplePosition, metadata.numBytes, metadata.data[0], metadata.data[1], metadata.data[2] });
    for (const auto& e : expected)
        wanted.push_back ({ e.samplePosition, 3, e.bytes[0], e.bytes[1], e.bytes[2] });
    EXPECT_EQ (read, wanted);

    // endAllNotes lets go of every key still down (its key notes show them),
    // once per channel.
    engine.getKeyNotes().drain ([] (int, bool) {});
    juce::MidiBuffer released;
    engine.endAllNotes ({}, released, 512);
    std::vector<int> letGo;
    engine.getKeyNotes().drain ([&letGo] (int note, bool isOn) { letGo.push_back (isOn ? -note : note); });
    std::sort (letGo.begin(), letGo.end());
    EXPECT_EQ (letGo, (std::vector<int> { 60, 62, 69 }));
}

TEST (MelodyEngine, AFullBlockOfInputDropsTheOldestNoteOnAndKeepsNoteOffs)
{
    EngineParts parts { false };
    auto& engine = parts.engine;

    const auto take = [&engine]
    {
        juce::MidiBuffer midi;
        engine.takeInputEvents (midi);
        std::vector<int> notes; // note-offs negative
        for (const auto metadata : midi)
            notes.push_back ((metadata.data[0] & 0xf0) == 0x90 ? metadata.data[1] : -metadata.data[1]);
        return notes;
    };
    const auto push = [&engine] (juce::uint8 status, int note, int position)
    {
        const juce::uint8 bytes[] { status, (juce::uint8) note, 90 };
        engine.addInputEvent (bytes, 3, position);
    };

    // A note-off and then note-ons up to the capacity: one more note-off
    // takes the place of the oldest note-on.
    push (0x80, 1, 0);
    for (int i = 1; i < MelodyEngine::inputCapacity; ++i)
        push (0x90, i % 100 + 10, i);
    push (0x80, 5, 300);
    auto notes = take();
    ASSERT_EQ ((int) notes.size(), MelodyEngine::inputCapacity);
    EXPECT_EQ (notes.front(), -1);
    EXPECT_EQ (notes[1], 12); // the first note-on, 11, made room
    EXPECT_EQ (notes.back(), -5);

    // Nothing but note-offs: a note-on is refused, a note-off replaces the oldest.
    for (int i = 0; i < MelodyEngine::inputCapacity; ++i)
        push (0x80, i % 100, i);
    push (0x90, 120, 400);
    push (0x80, 121, 401);
    notes = take();
    ASSERT_EQ ((int) notes.size(), MelodyEngine::inputCapacity);
    EXPECT_EQ (notes.front(), -1);
    EXPECT_EQ (notes.back(), -121);
    EXPECT_EQ (std::count (notes.begin(), notes.end(), 120), 0);
}

// The chord steps' accidentals are looked up once a block, or kept while
// the steps' version stays: a change between blocks governs the next key,
// whether the steps are raw values, announced ones, or a later generator's,
// which nobody announces.
TEST (MelodyEngine, AChordStepChangedBetweenBlocksGovernsTheNextKey)
{
    struct NoChordSignals : ChordEngine::Signals
    {
        void chordKeyPending() noexcept override {}
    } chordSignals;

    enum class Given { raw, announced, laterGenerator };
    for (const auto given : { Given::raw, Given::announced, Given::laterGenerator })
    {
        SCOPED_TRACE ((int) given);
        EngineParts parts { true };
        ChordEngine second { &parts.timing, parts.chord, chordSignals, 1 }; // generator 1 is walked
        auto& engine = parts.engine;

        std::atomic<float> outputOctave { 5.0f }, rootActive { 0.0f }, laterActive { 0.0f }, rootAccidental { 0.0f };
        std::atomic<juce::uint32> version { 0 };
        MelodyEngine::Parameters p;
        p.outputOctave = &outputOctave;
        p.stepActive[0][0][0] = &rootActive; // generator 0, chord key C, the root
        if (given == Given::laterGenerator)
            p.stepActive[1][0][0] = &laterActive;
        p.accidentals[0][0] = &rootAccidental;
        if (given != Given::raw)
            p.stepsVersion = &version;
        engine.setParameters (p);
        auto& active = given == Given::laterGenerator ? laterActive : rootActive;

        struct Case { float active, code; int played; };
        const Case cases[] = { { 1, 1, 61 }, { 1, 2, 62 }, { 0, 2, 60 }, { 1, 3, 59 } };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.played);
            active = c.active;
            rootAccidental = c.code;
            if (given == Given::announced)
                ++version;
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 10);
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 20); // the same block maps it alike
            engine.runBlock ({}, midi, 512, 0, false);

            EXPECT_EQ (noteOnsOf (midi), (std::vector<int> { c.played, c.played }));
        }
    }
}

// Presets that differ in their pattern share the chord's tones while the
// chord stays: each block's arpeggio must still follow its own preset, the
// octaves asked, and a chord changed between blocks.
TEST (MelodyEngine, TheArpeggioFollowsThePresetAndTheChordOfItsBlock)
{
    EngineParts parts { true };
    auto& engine = parts.engine;

    std::atomic<float> outputOctave { 5.0f }, up { 12.0f }, down { 1.0f }, downOctaves { 0.0f };
    std::atomic<juce::uint32> stepsVersion { 0 }; // no step changes: what was kept stays
    MelodyEngine::Parameters p;
    p.outputOctave = &outputOctave;
    p.stepsVersion = &stepsVersion;
    p.slots[0].algorithm = &up;
    p.slots[1].algorithm = &down;
    p.slots[1].octave = &downOctaves;
    engine.setParameters (p);

    const std::vector<int> dMinor { 50, 52, 53, 55, 57, 59, 60, 64, 67, 71 }; // its tones from D3, as the C one
    struct Case { int preset; float octaves; bool toDMinor; int key, played; };
    const Case cases[] = {
        { 0, 0, false, 60, 60 }, // C and G, upwards
        { 1, 0, false, 62, 67 }, // downwards
        { 0, 0, false, 64, 60 }, // upwards again: the shared tones kept their order
        { 0, 0, true, 65, 62 },  // D and A
        { 1, 1, false, 67, 81 }, // D, A, D, A an octave up, downwards
    };
    auto previous = -1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        if (c.toDMinor)
            parts.chord.setChordWithKey (juce::Array<int> (dMinor.data(), (int) dMinor.size()), 4, 2);
        downOctaves = c.octaves;
        SongView song;
        song.arpPreset = c.preset;
        engine.setSong (song);

        juce::MidiBuffer midi;
        if (previous >= 0)
            midi.addEvent (juce::MidiMessage::noteOff (1, previous), 0);
        midi.addEvent (juce::MidiMessage::noteOn (1, c.key, (juce::uint8) 90), 10);
        previous = c.key;
        engine.runBlock ({}, midi, 512, 0, false);

        const auto notes = noteOnsOf (midi);
        ASSERT_FALSE (notes.empty());
        EXPECT_EQ (notes.front(), c.played);
    }
}

// What a key maps to is kept while the chord stays: a chord published again
// plays the same, one that differs in a single tone governs the next key.
TEST (MelodyEngine, AChordPublishedBetweenBlocksGovernsTheNextKey)
{
    EngineParts parts { true };
    auto& engine = parts.engine;

    std::atomic<float> outputOctave { 5.0f };
    std::atomic<juce::uint32> stepsVersion { 0 }; // no step changes: what was mapped stays
    MelodyEngine::Parameters p;
    p.outputOctave = &outputOctave;
    p.stepsVersion = &stepsVersion;
    engine.setParameters (p);

    struct Case { int third; int played; };
    const Case cases[] = { { 52, 64 }, { 52, 64 }, { 51, 63 }, { 52, 64 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.third);
        parts.chord.setChordWithKey ({ 48, 50, c.third, 53, 55, 57, 59, 62, 65, 69 }, 4, 0);
        EXPECT_EQ (replayKey (engine, 62), (std::vector<int> { c.played })); // the chord's third
    }
}

// The mode and the inversions are read with the block's chord and what a key
// maps to is kept under them: either changed between blocks governs the next
// key, also back to a setting mapped before.
TEST (MelodyEngine, AModeOrInversionsChangedBetweenBlocksGovernsTheNextKey)
{
    EngineParts parts { false };
    auto& engine = parts.engine;
    parts.chord.setChordWithKey ({ 55, 57, 59, 60, 62, 64, 65, 69, 72, 76 }, 4, 7); // G's tones from G3

    std::atomic<float> outputOctave { 5.0f }, mapping { 0.0f }, inversions { 0.0f };
    std::atomic<juce::uint32> stepsVersion { 0 }; // no step changes: what was mapped stays
    MelodyEngine::Parameters p;
    p.outputOctave = &outputOctave;
    p.stepsVersion = &stepsVersion;
    p.mapping = &mapping;
    p.inversions = &inversions;
    engine.setParameters (p);

    struct Case { float mode, inversions; int played; };
    const Case cases[] = { { 1, 0, 77 }, { 1, 1, 65 }, { 4, 1, 71 }, { 0, 1, 64 }, { 0, 0, 76 }, { 1, 0, 77 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode * 10 + c.inversions);
        mapping = c.mode;
        inversions = c.inversions;
        EXPECT_EQ (replayKey (engine, 71), (std::vector<int> { c.played })); // B4, the seventh white key
    }
}

// The patterns that play the chord's tones from the top read the kept list
// backwards: every step of each pattern, over more than one round, is the
// tone the worked examples give for the tones in that order (A-D: C, E, G,
// B upwards).
// With a tone repeated (A-B-A-D), the stutter and zigzag patterns end where
// the first note returns, found as the steps reach it.
TEST (MelodyEngine, TheArpeggioStepsThroughEachPatternInItsOrientation)
{
    struct Case { float algorithm; const char* steps; bool repeatedTone = false; };
    const Case cases[] = {
        { 12, "ABCD" }, { 1, "DCBA" }, { 2, "ADACAB" }, { 11, "DADBDC" }, { 10, "ABACAD" }, { 3, "DCDBDA" },
        { 9, "ABCBCDCDADAB" }, { 4, "DCBCBABADADC" }, { 8, "ACBDCADB" }, { 5, "DBCABDAC" },
        { 6, "BCADDACB" }, { 7, "ADBCCBDA" },
        { 9, "ABABAD", true }, { 8, "AABD", true }, { 4, "DABABABADADA", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.algorithm) + (c.repeatedTone ? " repeated" : ""));
        EngineParts parts { true };
        if (c.repeatedTone)
            parts.chord.setChordWithKey ({ 48, 50, 52, 53, 48, 57, 59, 62, 65, 69 }, 4, 0);
        auto& engine = parts.engine;
        std::atomic<float> outputOctave { 5.0f }, algorithm { c.algorithm }, fourTones { 2.0f }, fastest { 10.0f }, gate { 50.0f };
        MelodyEngine::Parameters p;
        p.outputOctave = &outputOctave;
        p.slots[0].algorithm = &algorithm;
        p.slots[0].chord = &fourTones;
        p.slots[0].mode = &fastest;
        p.slots[0].gate = &gate;
        engine.setParameters (p);

        const std::string steps (c.steps);
        std::string played;
        for (int block = 0; block < 400 && played.size() < 2 * steps.size() + 1; ++block)
        {
            juce::MidiBuffer midi;
            if (block == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 0);
            engine.runBlock ({}, midi, 512, 0, false);
            for (const auto note : noteOnsOf (midi))
                played += note == 60 ? 'A' : note == 64 ? 'B' : note == 67 ? 'C' : note == 71 ? 'D' : '?';
        }
        EXPECT_EQ (played, (steps + steps + steps).substr (0, played.size()));
        EXPECT_GT (played.size(), 2 * steps.size());
    }
}

// What a held key's steps are chosen from is kept while the chord and the
// preset's settings stay: each changed between blocks governs the steps
// after it, and every step plays a note of the list as it now is.
TEST (MelodyEngine, AChangeWhileTheArpeggioPlaysGovernsItsNextSteps)
{
    EngineParts parts { true };
    auto& engine = parts.engine;

    std::atomic<float> outputOctave { 5.0f }, algorithm { 12.0f }, chordSize { 2.0f }, octaves { 0.0f }, fastest { 10.0f },
        gate { 50.0f };
    std::atomic<juce::uint32> stepsVersion { 0 }; // no step changes: what was kept stays
    MelodyEngine::Parameters p;
    p.outputOctave = &outputOctave;
    p.stepsVersion = &stepsVersion;
    p.slots[0].algorithm = &algorithm;
    p.slots[0].chord = &chordSize;
    p.slots[0].octave = &octaves;
    p.slots[0].mode = &fastest;
    p.slots[0].gate = &gate;
    engine.setParameters (p);

    const juce::Array<int> dMinor { 50, 52, 53, 55, 57, 59, 60, 64, 67, 71 }; // D, F, A, C from D4
    struct Phase { const char* change; std::vector<int> list; };
    const Phase phases[] = {
        { "none", { 60, 64, 67, 71 } },
        { "chord", { 62, 65, 69, 72 } },
        { "octaves", { 62, 65, 69, 72, 74, 77, 81, 84 } },
        { "chord size", { 62, 65, 69 } },
        { "algorithm", { 69, 65, 62 } },
    };

    for (const auto& phase : phases)
    {
        SCOPED_TRACE (phase.change);
        const std::string change (phase.change);
        if (change == "chord")
            parts.chord.setChordWithKey (dMinor, 4, 2);
        octaves = change == "octaves" ? 1.0f : 0.0f;
        if (change == "chord size")
            chordSize = 1.0f;
        if (change == "algorithm")
            algorithm = 1.0f;

        std::vector<int> played;
        for (int block = 0; block < 60; ++block)
        {
            juce::MidiBuffer midi;
            if (change == "none" && block == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 0);
            engine.runBlock ({}, midi, 512, 0, false);
            for (const auto note : noteOnsOf (midi))
                played.push_back (note);
        }

        // The list in order, from wherever the step index stood.
        ASSERT_GT (played.size(), 2 * phase.list.size());
        const auto& list = phase.list;
        const auto start = std::find (list.begin(), list.end(), played.front());
        ASSERT_NE (start, list.end());
        for (size_t i = 0; i < played.size(); ++i)
            EXPECT_EQ (played[i], list[((size_t) (start - list.begin()) + i) % list.size()]) << i;
    }
}
