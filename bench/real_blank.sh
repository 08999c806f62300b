#!/bin/bash
# Real scenes without a symbol: the frames of ../shared/realqr-dev with
# their symbols painted out (bench/paint_out.cpp says how), written as
# OUT_DIR/real_blank-NNN.pgm.
#
#   bench/real_blank.sh PAINT_OUT OUT_DIR [REALQR_DIR]
#
# PAINT_OUT is the paint_out program of a build; REALQR_DIR defaults to
# ../shared/realqr-dev from the project root.  Then, for instance:
#   robust_bench --dir OUT_DIR real_blank         (times beside zxing-cpp fast)
#   compare OUT_DIR/*.pgm                          (every reader: no read expected)
#   bench/cost_frames.sh --cache cost_frames OUT_DIR
set -euo pipefail
[ $# -ge 2 ] || { sed -n 2,13p "$0" >&2; exit 2; }
prog=$(realpath "$1"); out=$2
real=${3:-$(dirname "$0")/../../shared/realqr-dev}
list=$(mktemp); trap 'rm -f "$list"' EXIT
python3 - "$real/manifest.json" >"$list" <<'PY'
import json, sys
for f in json.load(open(sys.argv[1]))["frames"]:
    print(f["file"], *[e["hex"] for e in f["expected"]])
PY
"$prog" "$list" "$real" "$out"
