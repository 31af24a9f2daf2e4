#!/usr/bin/env bash
# Instructions per 512-sample block of QuorvaneBench's hosted scenarios, counted
# by callgrind (steadier than times on a shared machine), with the plug-in's own
# work split into its stages:
#   block      TestHost::processBlock: host, wrapper and plug-in together
#   plug-in    the plug-in's processBlock
#   chords     ChordGenerator::runBlock
#   melody     MelodyLock::runBlock
#   road       the plug-in's processBlock without the two engines (split,
#              dispatch, merge, keyboard states, capture, look-ahead)
# Each figure is the inclusive cost over all blocks a scenario ran, divided by
# the number of blocks. The Script scenarios play one script at about 3.4, 8,
# 64 and 256 events a block: (plug-in minus pass-through block) / events is
# the cost per event, which stays level while the work is linear in the events.
#
#   bench/callgrind.sh [build-dir] [scenario-regex]
#
# QUORVANE_CALLGRIND_BLOCKS (300) is the number of blocks each scenario plays,
# one instance each: the same blocks in every run, so two builds' figures
# compare (a minimum time would let the load choose how many blocks, and
# under callgrind the first block's code translation alone can exceed it).
#
# The build needs QuorvaneBench (cmake --build build --target QuorvaneBench).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
filter="${2:-.}"
bench="$build/bench/QuorvaneBench"
[ -x "$bench" ] || { echo "no $bench: build the QuorvaneBench target first" >&2; exit 1; }
command -v valgrind > /dev/null || { echo "valgrind is missing" >&2; exit 1; }

scenarios=(
    BM_PassThroughVst3 BM_QuorvaneVst3
    BM_PassThroughVst2 BM_QuorvaneVst2
    BM_PassThroughVst3DenseChords BM_QuorvaneVst3DenseChords
    BM_PassThroughVst2DenseChords BM_QuorvaneVst2DenseChords
    BM_PassThroughVst3DenseMelodyAndChords BM_QuorvaneVst3DenseMelodyAndChords
    BM_PassThroughVst2DenseMelodyAndChords BM_QuorvaneVst2DenseMelodyAndChords
    BM_PassThroughVst3Idle BM_EmptyParametersVst3Idle BM_QuorvaneVst3Idle
    BM_PassThroughVst2Idle BM_EmptyParametersVst2Idle BM_QuorvaneVst2Idle
    BM_PassThroughVst3Script BM_QuorvaneVst3Script
    BM_PassThroughVst2Script BM_QuorvaneVst2Script
    BM_PassThroughVst3Script8 BM_QuorvaneVst3Script8
    BM_PassThroughVst3Script64 BM_QuorvaneVst3Script64
    BM_PassThroughVst3Script256 BM_QuorvaneVst3Script256
    BM_PassThroughVst2Script8 BM_QuorvaneVst2Script8
    BM_PassThroughVst2Script64 BM_QuorvaneVst2Script64
    BM_PassThroughVst2Script256 BM_QuorvaneVst2Script256
)

out="$(mktemp -d /tmp/quorvane-callgrind-XXXXXX)"
echo "callgrind files: $out"
printf '%-40s %8s %9s %9s %9s %9s %9s\n' scenario blocks block plug-in chords melody road

for scenario in "${scenarios[@]}"; do
    [[ "$scenario" =~ $filter ]] || continue
    file="$out/$scenario.callgrind"
    QUORVANE_BENCH_BLOCKS="${QUORVANE_CALLGRIND_BLOCKS:-300}" valgrind --tool=callgrind --callgrind-out-file="$file" \
        "$bench" --benchmark_filter="^${scenario}(/.*)?\$" > "$out/$scenario.log" 2>&1 \
        || { echo "$scenario failed, see $out/$scenario.log" >&2; continue; }

    python3 - "$file" "$scenario" << 'EOF'
import re, sys
from collections import defaultdict

# Inclusive cost and call count of every call arc, summed per called function.
names, cost, calls = {}, defaultdict(int), defaultdict(int)
callee, pending = None, None
with open(sys.argv[1]) as f:
    for line in f:
        if line.startswith("cfn="):
            m = re.match(r"cfn=\((\d+)\)(?: (.*))?", line.rstrip("\n"))
            if m.group(2):
                names[m.group(1)] = m.group(2)
            callee = names.get(m.group(1), "")
        elif line.startswith("fn="):
            m = re.match(r"fn=\((\d+)\)(?: (.*))?", line.rstrip("\n"))
            if m and m.group(2):
                names[m.group(1)] = m.group(2)
        elif line.startswith("calls="):
            pending = int(line.split()[0][6:])
        elif pending is not None:
            fields = line.split()
            calls[callee] += pending
            cost[callee] += int(fields[1]) if len(fields) > 1 else 0
            pending = None

def total(prefix):
    return sum(cost[n] for n in cost if n.startswith(prefix)), sum(calls[n] for n in calls if n.startswith(prefix))

block, blocks = total("TestHost::processBlock(")
plugin, _ = total("QuorvaneAudioProcessor::processBlock(")
if plugin == 0:
    plugin, _ = total("PassThroughProcessor::processBlock(")
if plugin == 0:
    plugin, _ = total("EmptyParametersProcessor::processBlock(")
chords, _ = total("ChordGenerator::runBlock(")
melody, _ = total("MelodyLock::runBlock(")
per = lambda x: round(x / blocks) if blocks else 0
print("%-40s %8d %9d %9d %9d %9d %9d" % (sys.argv[2], blocks, per(block), per(plugin), per(chords), per(melody),
                                         per(plugin - chords - melody)))
EOF
done
