#!/usr/bin/env bash
# compare --require fails, with a line naming the reader, the category, the
# count and the minimum, when a count is below its minimum; and passes on
# the same corpus when the minimums are met.  In a category scored per
# symbol the counts are symbols: the frame's symbol count is the one its
# name gives, and a minimum one above the count read fails.  A corpus of one
# small frame per category keeps it quick.
#   compare_require_fails.sh COMPARE WORKDIR
set -euo pipefail
compare=$1 dir=$2
rm -rf "$dir"
mkdir -p "$dir"
cats=("clean" "small modules" "large modules" "rotation" "perspective" "blur" "noise" "uneven light"
      "low contrast" "full HD" "no symbol" "mirrored" "light on dark" "versions 18-25" "versions 26-40"
      "payloads over 255 bytes" "Micro QR" "several symbols" "symbol in symbol")
write_file() {  # $1: minimum for luma / large modules (the corpus has one such frame), $2 for several symbols
  {
    echo "seed 11"
    echo "per-category 1"
    echo "frames small"
    for c in "${cats[@]}"; do
      case "$c" in
        "large modules") echo "luma $c $1" ;;
        "several symbols") echo "luma $c ${2:-0}" ;;
        *) echo "luma $c 0" ;;
      esac
    done
  } >"$dir/min_reads.txt"
}

write_file 1
if ! "$compare" --require "$dir/min_reads.txt" --readers luma >"$dir/met.txt" 2>&1; then
  echo "compare failed although every minimum is met:"; cat "$dir/met.txt"; exit 1
fi

write_file 2
set +e
"$compare" --require "$dir/min_reads.txt" --readers luma >"$dir/short.txt" 2>&1
rc=$?
set -e
if [ "$rc" -ne 1 ]; then
  echo "compare exited with $rc, not 1, below a minimum:"; cat "$dir/short.txt"; exit 1
fi
if ! grep -q '^compare: FAIL luma / large modules: 1 correct reads, minimum 2 ' "$dir/short.txt"; then
  echo "no line naming the shortfall:"; cat "$dir/short.txt"; exit 1
fi
# The frame of several symbols: its symbols counted one by one.
"$compare" --seed 11 --per-category 1 --small --readers luma --write-corpus "$dir/frames" >"$dir/table.txt"
drawn=$(ls "$dir/frames" | sed -n 's/^[0-9]*_several-symbols_\([0-9]*\)\.pgm$/\1/p')
row=$(grep '^| several symbols | luma |' "$dir/table.txt")
symbols=$(echo "$row" | awk -F'|' '{gsub(/ /, "", $5); print $5}')
read_ok=$(echo "$row" | awk -F'|' '{gsub(/ /, "", $6); print $6}')
if [ -z "$drawn" ] || [ "$symbols" != "$drawn" ] || [ "$drawn" -lt 2 ]; then
  echo "several symbols: $drawn drawn, the table counts $symbols:"; cat "$dir/table.txt"; exit 1
fi
write_file 1 $((read_ok + 1))
set +e
"$compare" --require "$dir/min_reads.txt" --readers luma >"$dir/short_symbols.txt" 2>&1
rc=$?
set -e
if [ "$rc" -ne 1 ] ||
   ! grep -q "^compare: FAIL luma / several symbols: $read_ok correct reads, minimum $((read_ok + 1)) " "$dir/short_symbols.txt"; then
  echo "no failure below a per-symbol minimum:"; cat "$dir/short_symbols.txt"; exit 1
fi
echo "compare --require passes when the minimums are met and fails when one is not, per symbol where frames hold several"
