#!/bin/bash
# Instructions (callgrind, counted inside each call) of the exact mode, the
# robust mode, the multi-symbol reader (scan) and zxing-cpp fast on fixed
# frames, one row per frame.
#
#   bench/cost_frames.sh [--cache] [--readers LIST] COST_FRAMES FILE|DIR...
#
# COST_FRAMES is the cost_frames program of a build.  --cache adds the
# target's cache model (32 KiB 4-way L1D, 512 KiB 8-way last level, 64-byte
# lines) and the last-level misses of each call (instruction and data, read
# and write: ILmr + DLmr + DLmw).  --readers as cost_frames' (default
# exact,robust,zxing; scan added by name).  Four frames run at a time (JOBS=N: N).  Prints a Markdown table,
# in millions: per frame each reader's instructions (and misses, in
# thousands), the robust passes (robust - exact) and robust / exact, and
# scan / robust; then the medians and the largest ratios.  To count another build of the library with
# the same program: LD_LIBRARY_PATH=DIR_OF_THE_LIBRARY.
set -euo pipefail
cache=()
readers=exact,robust,zxing
while [ $# -gt 0 ]; do
  case "$1" in
    --cache) cache=(--cache-sim=yes --D1=32768,4,64 --LL=524288,8,64); shift ;;
    --readers) readers=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -ge 2 ] || { sed -n 2,16p "$0" >&2; exit 2; }
prog=$(realpath "$1"); shift
files=()
for a in "$@"; do
  if [ -d "$a" ]; then
    while IFS= read -r f; do files+=("$f"); done < <(find -L "$a" -maxdepth 1 -type f \( -name '*.pgm' -o -name '*.png' -o -name '*.jpg' -o -name '*.jpeg' \) | sort)
  else
    files+=("$a")
  fi
done
[ ${#files[@]} -gt 0 ] || { echo "cost_frames.sh: no frames" >&2; exit 2; }
work=$(mktemp -d); trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
realpath -z "${files[@]}" | xargs -0 -P "${JOBS:-4}" -n 1 valgrind --tool=callgrind --collect-atstart=no "${cache[@]}" \
  --log-file="$work/log.%p" --callgrind-out-file="$work/cg.%p" "$prog" --readers "$readers" >/dev/null \
  || { echo "cost_frames.sh: a run failed (logs in $work)" >&2; KEEP=1; }
python3 - "$work" "$readers" "${#cache[@]}" <<'PY'
import glob, statistics, sys
work, readers, cache = sys.argv[1], sys.argv[2].split(","), int(sys.argv[3]) > 0
rows = {}
for path in glob.glob(f"{work}/cg.*"):
    desc, events, totals = None, [], None
    for line in open(path):
        if line.startswith("desc: Trigger: Client Request: "):
            desc = line[len("desc: Trigger: Client Request: "):].split()
        elif line.startswith("events: "):
            events = line.split()[1:]
        elif line.startswith(("summary: ", "totals: ")):
            totals = [int(v) for v in line.split()[1:]]
    if not desc or totals is None:
        continue
    reader, name, read = desc[0], desc[1], desc[2] == "read"
    ev = dict(zip(events, totals + [0] * (len(events) - len(totals))))
    ll = ev.get("ILmr", 0) + ev.get("DLmr", 0) + ev.get("DLmw", 0)
    rows.setdefault(name, {})[reader] = (ev.get("Ir", 0) / 1e6, ll / 1e3, read)
head = "| frame |" + "".join(f" {r} M |" + (f" {r} LL k |" if cache else "") for r in readers)
both = "exact" in readers and "robust" in readers
if both:
    head += " passes M | robust / exact |"
if "zxing" in readers and "robust" in readers:
    head += " robust / zxing |" + (" LL robust / zxing |" if cache else "")
scan = "scan" in readers and "robust" in readers
if scan:
    head += " scan / robust |"
print(head)
print("|---|" + "---:|" * (head.count("|") - 2))
ratio, zratio, llratio, llexact, sratio = [], [], [], [], []
for name in sorted(rows):
    r = rows[name]
    if any(x not in r for x in readers):
        continue
    line = f"| {name} |"
    for x in readers:
        ir, ll, read = r[x]
        line += f" {ir:.1f}{' (read)' if read else ''} |" + (f" {ll:.1f} |" if cache else "")
    if both:
        line += f" {r['robust'][0] - r['exact'][0]:.1f} | {r['robust'][0] / r['exact'][0]:.2f} |"
        ratio.append((r["robust"][0] / r["exact"][0], name))
        if cache:
            llexact.append((r["robust"][1] / max(r["exact"][1], 1e-9), name))
    if "zxing" in readers and "robust" in readers:
        zr = r["robust"][0] / max(r["zxing"][0], 1e-9)
        zratio.append((zr, name))
        line += f" {zr:.2f} |"
        if cache:
            lr = r["robust"][1] / max(r["zxing"][1], 1e-9)
            llratio.append((lr, name))
            line += f" {lr:.2f} |"
    if scan:
        sr = r["scan"][0] / max(r["robust"][0], 1e-9)
        sratio.append((sr, name))
        line += f" {sr:.2f} |"
    print(line)
print()
for x in readers:
    print(f"median {x}: {statistics.median(r[x][0] for r in rows.values() if x in r):.1f} M instructions"
          + (f", {statistics.median(r[x][1] for r in rows.values() if x in r):.1f} k LL misses" if cache else ""))
for label, v in (("robust / exact", ratio), ("robust / zxing instructions", zratio), ("robust / zxing LL misses", llratio),
                 ("robust / exact LL misses", llexact), ("scan / robust instructions", sratio)):
    if v:
        print(f"{label}: median {statistics.median(a for a, _ in v):.2f}, largest {max(v)[0]:.2f} ({max(v)[1]})")
PY
