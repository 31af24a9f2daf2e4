#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>
#include <vector>

/** Event lists whose output must not depend on when the message thread runs:
    rendered once with it running beside the audio and once with it starved,
    both give the same events. Shared by the in-process and the host-level
    tests; parameters are named as a host sees them. At 48 kHz, 512-sample
    blocks, 120 bpm, playing. */
namespace determinism
{
struct Note
{
    juce::int64 sample;
    juce::MidiMessage message;
};

struct Change
{
    juce::int64 sample;
    const char* parameterName;
    float normalisedValue;
};

struct Scenario
{
    std::string name;
    std::vector<Note> notes;
    std::vector<Change> changes;
    juce::int64 length = 96000;
    bool blackKeysChooseChordGroups = false; // a model setting no host reaches: in-process only

    // Made on the message thread between blocks, as the editor makes them,
    // before the block that holds the sample.
    std::vector<Change> editorChanges {};

    // A second instance beside the first, playing after it in each block.
    std::vector<Note> secondNotes {};
    std::vector<Change> secondChanges {};
};

/** The scenario with its editor changes made as the host's automation,
    each in the block it falls before. */
inline Scenario withEditorChangesAutomated (const Scenario& scenario)
{
    auto automated = scenario;
    automated.changes.insert (automated.changes.end(), scenario.editorChanges.begin(), scenario.editorChanges.end());
    automated.editorChanges.clear();
    return automated;
}

inline Note on (juce::int64 sample, int note) { return { sample, juce::MidiMessage::noteOn (1, note, (juce::uint8) 100) }; }
inline Note off (juce::int64 sample, int note) { return { sample, juce::MidiMessage::noteOff (1, note) }; }

// What a host may change while playing, spread over the chord and melody paths.
inline const std::vector<const char*>& randomlyChangedParameters()
{
    static const std::vector<const char*> names { "Scale", "Key", "Chord Progression", "Mapping", "CG Strum Mode",
                                                  "CG Repeat Rate", "CG Stack Mode", "CG Output Octave",
                                                  "SSMA Stack Mode", "SSMA Output Octave", "SSMA Inversions" };
    return names;
}

inline Scenario randomScenario (int seed)
{
    juce::Random random (seed);
    Scenario s { "seed" + std::to_string (seed), {}, {} };
    std::vector<bool> held (128, false);

    for (juce::int64 t = 0; t < s.length - 12000; t += random.nextInt ({ 300, 3000 }))
    {
        const auto note = random.nextInt ({ 36, 84 }); // both streams, black keys too
        s.notes.push_back (held[(size_t) note] ? off (t, note) : on (t, note));
        held[(size_t) note] = ! held[(size_t) note];

        if (random.nextInt (4) == 0)
        {
            const auto& names = randomlyChangedParameters();
            const auto* name = names[(size_t) random.nextInt ((int) names.size())];
            auto value = random.nextFloat();
            // The random strum direction is drawn from the system's seed by
            // design: up, down and alternate only.
            if (juce::String (name) == "CG Strum Mode")
                value *= 0.85f;
            s.changes.push_back ({ t, name, value });
        }
    }
    for (int note = 0; note < 128; ++note)
        if (held[(size_t) note])
            s.notes.push_back (off (s.length - 10000, note));
    return s;
}

inline std::vector<Scenario> scenarios()
{
    std::vector<Scenario> all;

    // Melody keys struck with (and just after) each chord, locked to its tones.
    all.push_back ({ "chord-tone melody",
                     { on (1000, 48), on (1000, 65), off (9000, 65), on (9100, 67), off (16000, 67), off (16000, 48),
                       on (20000, 50), on (20000, 65), on (20050, 72), off (28000, 65), off (28000, 72), off (30000, 50),
                       on (40000, 52), on (40300, 64), off (47000, 64), on (47000, 69), off (60000, 69), off (60000, 52),
                       on (61000, 53), on (61000, 60), on (61000, 71), off (75000, 60), off (75000, 71), off (76000, 53) },
                     { { 0, "Mapping", 0.0f }, { 0, "Scale", 14.0f / 34.0f }, { 0, "Key", 0.0f } } });

    // Black keys of the chord range shift the scale and key presets at their
    // event, with chords and melody keys next to them.
    all.push_back ({ "black-key shifts",
                     { on (5000, 49), on (6000, 48), on (6000, 64), off (14000, 64), off (14000, 48), off (20000, 49),
                       on (21000, 50), on (21000, 65), off (29000, 65), off (29000, 50),
                       on (31000, 51), on (31000, 55), on (31200, 67), off (40000, 67), off (40000, 55), off (45000, 51),
                       on (51000, 54), on (51000, 57), on (51500, 69), off (60000, 69), off (60000, 57),
                       on (62000, 56), on (62000, 53), on (62000, 72), off (70000, 72), off (70000, 53), off (71000, 56),
                       off (72000, 54), on (73000, 58), on (73000, 59), on (73000, 62), off (80000, 62), off (80000, 59),
                       off (81000, 58) },
                     {} });

    // Black keys choosing chord groups, with chords and melody keys beside them.
    {
        auto groups = all[1];
        groups.name = "black keys choose chord groups";
        groups.blackKeysChooseChordGroups = true;
        all.push_back (groups);
    }

    // "Scale", "Key" and "Chord Progression" automated with chords and melody
    // keys played at the same samples.
    all.push_back ({ "scale, key and progression automation",
                     { on (10000, 48), on (10000, 64), off (18000, 64), off (18000, 48),
                       on (30000, 50), on (30000, 65), off (38000, 65), off (38000, 50),
                       on (50000, 53), on (50000, 67), off (58000, 67), off (58000, 53),
                       on (70000, 55), on (70000, 60), on (70000, 71), off (80000, 60), off (80000, 71), off (80000, 55) },
                     { { 0, "Mapping", 0.0f }, { 10000, "Scale", 0.0f }, { 30000, "Key", 7.0f / 11.0f },
                       { 50000, "Chord Progression", 0.5f }, { 70000, "Scale", 20.0f / 34.0f } } });

    // A black key and a chord key in one block, then the key changed in the
    // editor while the chord is held: the chord is built again for the key
    // that was played, whenever the message thread heard of it.
    {
        Scenario s { "black key and chord key, then an editor key change",
                     { on (5000, 49), on (5100, 52), on (6000, 64), off (9000, 64), on (9500, 67), off (14000, 67),
                       on (24000, 64), off (28000, 64), on (28500, 69), off (34000, 69), off (40000, 52), off (41000, 49),
                       on (50000, 50), on (50200, 65), off (58000, 65), off (58000, 50) },
                     { { 0, "Mapping", 0.0f }, { 0, "CG Stack Mode", 1.0f / 3.0f } } };
        s.editorChanges = { { 20000, "Key", 7.0f / 11.0f } };
        all.push_back (s);
    }

    // A scale chosen in the editor between two chord keys, melody keys
    // locked to the chord before and after it.
    {
        Scenario s { "editor scale change between chord keys",
                     { on (2000, 52), on (3000, 64), off (8000, 64), off (10000, 52),
                       on (15000, 65), off (19000, 65), on (20000, 55), on (20300, 67), off (28000, 67), off (30000, 55) },
                     { { 0, "Mapping", 0.0f }, { 0, "Scale", 0.0f } } };
        s.editorChanges = { { 12000, "Scale", 14.0f / 34.0f } };
        all.push_back (s);
    }

    // Two instances: chords in the first, whose chord group changes in its
    // editor while a chord is held, and melody keys in "Chord Tones" in the
    // second, locked to the chord the two share.
    {
        Scenario s { "chords in one instance, chord-tone melody in another",
                     { on (2000, 52), off (30000, 52), on (34000, 53), off (60000, 53) },
                     {} };
        s.editorChanges = { { 15000, "Chord Group Preset 1", 10.0f / 34.0f }, { 45000, "Chord Group Preset 1", 20.0f / 34.0f } };
        s.secondNotes = { on (4000, 64), off (8000, 64), on (8500, 67), off (12000, 67), on (18000, 64), off (22000, 64),
                          on (22500, 71), off (28000, 71), on (38000, 65), off (42000, 65), on (48000, 69), off (55000, 69) };
        s.secondChanges = { { 0, "Mapping", 0.0f } };
        all.push_back (s);
    }

    for (const auto seed : { 1, 2, 3 })
        all.push_back (randomScenario (seed));
    return all;
}
} // namespace determinism
