#!/bin/bash
# Instruction counts (callgrind) of the exact mode and of the robust passes
# (robust minus exact) per frame, summed up per kind of frame.
#
#   bench/robust_cost.sh ROBUST_BENCH FRAME_DIR [KIND...]
#
# FRAME_DIR holds the frames `robust_bench --write FRAME_DIR` made; the
# kinds (default: the frames without a symbol) run four at a time.  Prints
# one table row per kind, in millions of instructions: median and largest,
# and the frame with the most expensive robust passes.  To count another
# build of the library with the same bench: LD_LIBRARY_PATH=DIR_OF_THE_LIBRARY.
set -euo pipefail
bench=$(realpath "$1"); frames=$(realpath "$2"); shift 2
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(clutter grey texture text hostile finders)
work=$(mktemp -d); [ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
for k in "${kinds[@]}"; do
  mkdir -p "$work/$k"
  echo "valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file=$work/$k/cg $bench --once=$k --dir $frames >$work/$k/log 2>&1"
done | xargs -P 4 -I{} bash -c {}
python3 - "$work" "${kinds[@]}" <<'PY'
import glob, statistics, sys
work, kinds = sys.argv[1], sys.argv[2:]
print("| kind | frames | exact M (median / largest) | robust passes M (median / largest) | largest at |")
print("|---|---:|---:|---:|---|")
for kind in kinds:
    count = {"exact": {}, "robust": {}}
    for path in glob.glob(f"{work}/{kind}/cg.*"):
        desc, total = None, 0
        for line in open(path):
            if line.startswith("desc: Trigger: Client Request: "):
                desc = line[len("desc: Trigger: Client Request: "):].split()
            elif line.startswith(("summary: ", "totals: ")):
                total = int(line.split()[1])
        if desc and desc[0] in count:
            count[desc[0]][" ".join(desc[1:])] = total / 1e6
    frames = sorted(count["exact"])
    groups = [(kind, frames)]
    # The comparison's clutter comes in three sizes: its 1920 x 1080 frames apart.
    full_hd = [f for f in frames if f.endswith("-1920")]
    if full_hd and len(full_hd) < len(frames):
        groups.append((kind + " 1920x1080", full_hd))
    for name, group in groups:
        if not group:
            print(f"| {name} | 0 | - | - | - |")
            continue
        exact = [count["exact"][f] for f in group]
        passes = [count["robust"].get(f, 0) - count["exact"][f] for f in group]
        worst = group[passes.index(max(passes))]
        print(f"| {name} | {len(group)} | {statistics.median(exact):.1f} / {max(exact):.1f} | "
              f"{statistics.median(passes):.1f} / {max(passes):.1f} | {worst} |")
PY
