/*
 * Checks that a chord engine turns trigger keys and song changes into the right chord, through a
 * rig that feeds it MIDI blocks and reads the result back. A trigger goes in as a note-on, and the
 * engine rewrites the same buffer with the notes of the chord. The chord also lands in the shared
 * chord, where the rebuild tests read it. A song is set before the block that should use it runs.
 * Allocation guards enclose engine calls and leave out the tests' own containers.
 */
#include "engine/ChordEngine.h"

#include "engine/SharedChord.h"
#include "engine/theory/ScaleTable.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace
{
/** A chord engine on a parameter view of plain atomics: no model, no host
    parameters. Tones 1, 3 and 5 sound, keys map to themselves. */
struct EngineRig : ChordEngine::Signals
{
    // The engine is handed addresses of the rig's atomics rather than values, so a test can change
    // one between blocks, as the sequencer test does with sequencerOn.
    EngineRig()
    {
        timing.bpm = 120.0;
        timing.sampleRate = 48000.0;
        position.resetToDefault();
        position.bpm = 120.0;

        ChordEngine::Parameters p;
        for (size_t k = 0; k < keys.size(); ++k)
        {
            keys[k] = (float) k;
            p.keyMapping[k] = &keys[k];
        }
        for (auto& chordNumber : p.steps)
            for (const auto tone : { 0, 2, 4 })
                chordNumber.active[(size_t) tone] = &on;
        p.outputOctave = &outputOctave;
        p.sequencerOn = &sequencerOn;
        engine.setParameters (p, 0);
    }

    void chordKeyPending() noexcept override { ++signals; }

    std::vector<int> trigger (const SongView& song, int note)
    {
        juce::MidiBuffer midi;
        // Room is reserved up front because the engine writes the chord into this buffer under the
        // guard below; growing it there would allocate.
        midi.ensureSize (4096);
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        engine.setSong (song);
        {
            const testing_support::ScopedAllocationGuard guard;
            engine.runBlock (position, midi, 512);
        }
        std::vector<int> notes;
        for (const auto metadata : midi)
            if (metadata.getMessage().isNoteOn())
                notes.push_back (metadata.getMessage().getNoteNumber());
        return notes;
    }

    // Folds notes to semitones above the root, octaves dropped. The + 12 is needed because the C++
    // remainder keeps the sign: note 0 over root 2 gives -2, then 10.
    static std::set<int> pitchClassesAbove (const std::vector<int>& notes, int root)
    {
        std::set<int> classes;
        for (auto n : notes)
            classes.insert (((n - root) % 12 + 12) % 12);
        return classes;
    }

    PlaybackTiming timing;
    juce::AudioPlayHead::CurrentPositionInfo position;
    SharedChord chord;
    std::array<std::atomic<float>, 12> keys {};
    std::atomic<float> on { 1.0f };
    std::atomic<float> outputOctave { 5.0f };
    std::atomic<float> sequencerOn { 0.0f };
    int signals = 0;
    // Declared last: members are constructed in order of declaration, so timing and chord exist
    // when the engine is given them, and the engine is destroyed before they are.
    ChordEngine engine { &timing, chord, *this, 0 };
};
} // namespace

TEST (ChordEngine, PlaysTheChordOfTheSongItIsGivenWithoutAllocating)
{
    struct Case { int key, trigger, root; std::set<int> intervals; };
    const Case cases[] = {
        { 0, 48, 0, { 0, 4, 7 } }, // C major: C plays C major
        { 0, 50, 2, { 0, 3, 7 } }, // D plays D minor
        { 2, 48, 2, { 0, 4, 7 } }, // D major: C plays D major
        { 7, 55, 2, { 0, 4, 7 } }, // G major: G plays D major, the fifth degree
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key * 100 + c.trigger);
        EngineRig rig;
        SongView song;
        song.key = c.key;
        const auto notes = rig.trigger (song, c.trigger);
        ASSERT_EQ (notes.size(), 3u);
        EXPECT_EQ (((notes.front() % 12) + 12) % 12, c.root);
        EXPECT_EQ (EngineRig::pitchClassesAbove (notes, c.root), c.intervals);
    }
}

TEST (ChordEngine, ATriggerIsQueuedForTheMessageThreadAndRequestsItsChordKey)
{
    EngineRig rig;
    rig.trigger ({}, 52);

    EXPECT_GT (rig.signals, 0);
    EXPECT_EQ (rig.chord.getRequestedChordKey(), 4);
    EXPECT_EQ (rig.chord.getCurrentChordKey(), 0) << "the current key is the owner's, on the message thread";

    std::vector<std::pair<int, bool>> queued;
    rig.engine.getKeyNotes().drain ([&] (int note, bool isOn) { queued.emplace_back (note, isOn); });
    EXPECT_EQ (queued, (std::vector<std::pair<int, bool>> { { 52, true } }));
}

TEST (ChordEngine, ARebuildRequestInTheSongBuildsTheChordForTheNewKey)
{
    EngineRig rig;
    SongView song;
    rig.trigger (song, 48);

    juce::Array<int> notes;
    int octave = 0, chordKey = 0;
    rig.chord.getChordWithKey (notes, octave, chordKey);
    const auto before = notes.getFirst();

    // The same count again asks for nothing: the chord stays as it is.
    song.key = 5;
    rig.engine.setSong (song);
    // With no note in the buffer, a rebuild request is the one thing left that could change the
    // chord.
    juce::MidiBuffer empty;
    rig.engine.runBlock (rig.position, empty, 512);
    rig.chord.getChordWithKey (notes, octave, chordKey);
    EXPECT_EQ (notes.getFirst(), before);

    // The count now differs from the one last seen, so the key set above takes effect: chord key 0
    // in key 5 gives a chord on pitch class 5.
    song.chordRebuildCount = 1;
    rig.engine.setSong (song);
    rig.engine.runBlock (rig.position, empty, 512);
    rig.chord.getChordWithKey (notes, octave, chordKey);
    EXPECT_EQ (((notes.getFirst() % 12) + 12) % 12, 5);
    EXPECT_EQ (octave, 4);
    EXPECT_EQ (chordKey, 0);
}

// A request whose inputs did not move publishes nothing; one after another
// writer replaced the chord builds it again, the song unchanged.
TEST (ChordEngine, ARebuildWithUnmovedInputsPublishesNothingButOneAfterAnotherWriterRebuilds)
{
    EngineRig rig;
    SongView song;
    song.key = 5;
    juce::MidiBuffer empty;
    // Raises the count on each call, so the engine sees a fresh request even when nothing else in
    // the song changed.
    const auto rebuild = [&]
    {
        ++song.chordRebuildCount;
        rig.engine.setSong (song);
        const testing_support::ScopedAllocationGuard guard;
        rig.engine.runBlock (rig.position, empty, 512);
    };

    rebuild();
    ChordStore::ChordCopy built;
    // refreshChord fills the copy and returns true when a chord was published since the copy was
    // taken, which lets the test tell a skipped publication from a repeated identical one.
    ASSERT_TRUE (rig.chord.refreshChord (built));
    EXPECT_EQ (built.octave, 4);
    EXPECT_EQ (((built.notes[0] % 12) + 12) % 12, 5);

    rebuild();
    EXPECT_FALSE (rig.chord.refreshChord (built)) << "nothing moved: no publication";

    // The other writer keeps the same chord key, so neither the song nor the key has moved and
    // only the replaced chord can cause the rebuild.
    rig.chord.setChordWithKey ({ 1, 2, 3 }, 2, built.chordKey);
    rebuild();
    ChordStore::ChordCopy again;
    rig.chord.refreshChord (again);
    EXPECT_EQ (again.octave, 4);
    EXPECT_EQ (std::vector<int> (again.notes.begin(), again.notes.begin() + again.size),
               std::vector<int> (built.notes.begin(), built.notes.begin() + built.size));
    EXPECT_EQ (again.chordKey, built.chordKey);
    EXPECT_FALSE (rig.chord.refreshChord (again));

    song.scale = 1;
    rebuild();
    EXPECT_TRUE (rig.chord.refreshChord (again)) << "a new scale builds another chord";
}

// Chords are kept per key and scale; presets move between more of them than
// are kept, and each trigger and rebuild must still build for the song in force.
TEST (ChordEngine, TriggersAndRebuildsFollowEveryKeyAndScaleAsPresetsSwitchBetweenMany)
{
    EngineRig rig;
    SongView song;
    juce::MidiBuffer empty;
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 11; ++i)
        {
            // Steps of 5 modulo 12 give eleven different keys (0, 5, 10, 3, ...), and round shifts
            // the scale index by one per pass. Triggers are 53 for odd i and 48, 50 or 52 for even
            // i.
            song.key = (i * 5) % 12;
            song.scale = (i * 7 + round) % numScales;
            const auto trigger = 48 + (i % 2 == 0 ? 2 * (i % 3) : 5);
            SCOPED_TRACE (juce::String (song.key) + "/" + juce::String (song.scale) + " " + juce::String (trigger));

            // Taken before the scale moves on, and used again below: the rebuild keeps the degree
            // of the key that was played.
            const auto degree = rig.engine.degreeOf (song, trigger % 12);
            const auto expected = buildDiatonicChord (song.key, song.scale, degree, trigger / 12);
            // Tones 1, 3 and 5 are at indices 0, 2 and 4, and they come out 12 semitones above the
            // chord built at trigger / 12.
            std::vector<int> tones { expected[0] + 12, expected[2] + 12, expected[4] + 12 };
            std::sort (tones.begin(), tones.end());
            tones.erase (std::unique (tones.begin(), tones.end()), tones.end());
            auto played = rig.trigger (song, trigger);
            std::sort (played.begin(), played.end());
            EXPECT_EQ (played, tones);

            // Then the song moves on and a rebuild builds the chord key's
            // chord for it in octave 4.
            song.scale = (song.scale + 3) % numScales;
            ++song.chordRebuildCount;
            rig.engine.setSong (song);
            rig.engine.runBlock (rig.position, empty, 512);
            juce::Array<int> built;
            int octave = 0, chordKey = 0;
            rig.chord.getChordWithKey (built, octave, chordKey);
            const auto rebuilt = buildDiatonicChord (song.key, song.scale, degree, 4);
            EXPECT_EQ (octave, 4);
            EXPECT_EQ (chordKey, trigger % 12);
            EXPECT_EQ (std::vector<int> (built.begin(), built.end()), std::vector<int> (rebuilt.begin(), rebuilt.end()));
        }
}

// The sequencer follows what passes it while it is off; once it runs, what
// it let through unsequenced ends, so a chord held since then ends too.
TEST (ChordEngine, TheStepSequencerComingOnEndsTheChordItLetThroughWhileOff)
{
    // Three offs are the three tones of the held chord; after a release in the first block nothing
    // is left to end.
    struct Case { const char* name; bool releasedWhileOff; int expectedOffsAtStart; };
    const Case cases[] = {
        { "held", false, 3 },
        { "released before", true, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineRig rig;
        rig.position.isPlaying = true;
        rig.engine.setSong ({});

        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 0);
        if (c.releasedWhileOff)
            midi.addEvent (juce::MidiMessage::noteOff (1, 48), 100);
        rig.engine.runBlock (rig.position, midi, 512);

        rig.sequencerOn = 1.0f;
        // Moves on by exactly one block so that the position is continuous: 120 bpm at 48000 Hz is
        // 24000 samples per beat, so 512 samples are about 0.0213 beats.
        rig.position.ppqPosition += 512.0 / 24000.0;
        // clear keeps the storage reserved above, which the guarded block relies on.
        midi.clear();
        {
            const testing_support::ScopedAllocationGuard guard;
            rig.engine.runBlock (rig.position, midi, 512);
        }
        auto offsAtStart = 0;
        for (const auto metadata : midi)
            offsAtStart += metadata.getMessage().isNoteOff() && metadata.samplePosition == 0 ? 1 : 0;
        EXPECT_EQ (offsAtStart, c.expectedOffsAtStart);
    }
}
