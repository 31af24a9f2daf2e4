#!/usr/bin/env python3
"""Reads an exported MIDI file with mido, a reader independent of ours, and
checks what the export promises: format 0, one track, the given resolution,
exactly the given number of 4-beat bars, notes in the first and the last bar,
and no note left sounding at the end. Exit code 0 when all hold."""

import argparse
import sys

import mido


def check(path, bars, ticks):
    problems = []
    midi = mido.MidiFile(path)
    if midi.type != 0:
        problems.append(f"format {midi.type}, expected 0")
    if midi.ticks_per_beat != ticks:
        problems.append(f"{midi.ticks_per_beat} ticks per quarter note, expected {ticks}")
    if len(midi.tracks) != 1:
        problems.append(f"{len(midi.tracks)} tracks, expected 1")
        return problems

    bar_ticks = 4 * ticks
    tick = 0
    end_tick = None
    note_on_ticks = []
    sounding = {}
    for message in midi.tracks[0]:
        tick += message.time
        if end_tick is not None:
            problems.append(f"{message.type} after the end of the track")
        if message.type == "note_on" and message.velocity > 0:
            key = (message.channel, message.note)
            sounding[key] = sounding.get(key, 0) + 1
            note_on_ticks.append(tick)
        elif message.type in ("note_on", "note_off"):
            key = (message.channel, message.note)
            if sounding.get(key, 0) > 0:
                sounding[key] -= 1
        elif message.type == "end_of_track":
            end_tick = tick

    hanging = sorted(key for key, count in sounding.items() if count > 0)
    if hanging:
        problems.append(f"notes left sounding (channel, note): {hanging}")
    if end_tick != bars * bar_ticks:
        problems.append(f"track ends at tick {end_tick}, expected {bars * bar_ticks} ({bars} bars)")
    if not note_on_ticks:
        problems.append("no notes")
    else:
        if note_on_ticks[0] // bar_ticks != 0:
            problems.append(f"first note in bar {note_on_ticks[0] // bar_ticks + 1}, expected bar 1")
        if note_on_ticks[-1] // bar_ticks != bars - 1:
            problems.append(f"last note in bar {note_on_ticks[-1] // bar_ticks + 1}, expected bar {bars}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("file")
    parser.add_argument("--bars", type=int, required=True)
    parser.add_argument("--ticks", type=int, default=960)
    args = parser.parse_args()

    problems = check(args.file, args.bars, args.ticks)
    for problem in problems:
        print(problem)
    print("ok" if not problems else f"{len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
