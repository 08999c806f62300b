#!/usr/bin/env bash
# The multi-symbol decoder keeps no process-wide state that a call could
# write: its objects define no data or bss symbols (constant tables are
# read-only data), so callers run in parallel without locks.
#
#   check_multi_state.sh NM OBJECT...   (the objects of src/multi are checked)
set -euo pipefail
nm=$1
shift
checked=0
found=""
for obj in "$@"; do
  case "$obj" in
    */src/multi/*) ;;
    *) continue ;;
  esac
  checked=$((checked + 1))
  writable=$("$nm" -C "$obj" | awk '$2 ~ /^[bBdDgGsS]$/' || true)
  if [ -n "$writable" ]; then
    found+="$obj:"$'\n'"$writable"$'\n'
  fi
done
if [ "$checked" -eq 0 ]; then
  echo "no object of src/multi given"
  exit 2
fi
if [ -n "$found" ]; then
  echo "writable state in the multi decoder:"
  echo "$found"
  exit 1
fi
echo "multi decoder: $checked objects, no writable state"
