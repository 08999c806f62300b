#!/usr/bin/env bash
# The robust mode sits on top of the exact detection: src/robust may include
# src/detect and src/decode, but nothing in src/detect, src/decode or
# src/api includes src/robust, except the entry point that calls the robust
# driver when the caller asks for the robust mode.
#
#   check_layers.sh SOURCE_DIR
set -euo pipefail
src="$1/src"
entry="$src/api/entry_points.cpp"
[ -d "$src/detect" ] && [ -d "$src/decode" ] && [ -d "$src/api" ] || { echo "no source tree at $1"; exit 2; }
# Any quoted include whose path names the robust directory or one of its
# headers, however it is reached.
robust_headers=$(cd "$src/robust" && find . -name '*.h' -exec basename {} \; | sed 's/\./\\./g' | paste -sd'|' -)
pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]([^\">]*/)?(robust/[^\">]*${robust_headers:+|$robust_headers})[\">]"
found=$(grep -rnE "$pattern" "$src/detect" "$src/decode" "$src/api" | grep -v "^$entry:" || true)
if [ -n "$found" ]; then
  echo "the exact stages include the robust mode:"
  echo "$found"
  exit 1
fi
# The entry point includes the robust driver's header and nothing else of it.
others=$(grep -nE "$pattern" "$entry" | grep -v 'robust/driver\.h' || true)
if [ -n "$others" ]; then
  echo "the entry point includes more of the robust mode than its driver:"
  echo "$others"
  exit 1
fi
# The multi-symbol reader's decoding core (src/multi, its subfolders apart)
# reads module matrices only: it may use src/decode's constant pieces,
# never the detector, the robust passes, the reader's detection side
# (src/multi/scan) or the entry points; and the exact stages never include
# any of it.
if [ -d "$src/multi" ]; then
  found=$(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(detect|robust|api|multi/scan)/' "$src/multi"/*.h "$src/multi"/*.cpp || true)
  if [ -n "$found" ]; then
    echo "the multi decoder includes the detector, the robust mode or the entry points:"
    echo "$found"
    exit 1
  fi
  found=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"multi/' "$src/detect" "$src/decode" || true)
  if [ -n "$found" ]; then
    echo "the exact stages include the multi decoder:"
    echo "$found"
    exit 1
  fi
fi
echo "layers ok"
