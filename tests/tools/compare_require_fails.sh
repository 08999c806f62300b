#!/usr/bin/env bash
# compare --require fails, with a line naming the reader, the category, the
# count and the minimum, when a count is below its minimum; and passes on
# the same corpus when the minimums are met.  A corpus of one small frame
# per category keeps it quick.
#   compare_require_fails.sh COMPARE WORKDIR
set -euo pipefail
compare=$1 dir=$2
rm -rf "$dir"
mkdir -p "$dir"
cats=("clean" "small modules" "large modules" "rotation" "perspective" "blur" "noise" "uneven light"
      "low contrast" "full HD" "no symbol" "mirrored" "light on dark")
write_file() {  # $1: minimum for luma / large modules (the corpus has one such frame)
  {
    echo "seed 11"
    echo "per-category 1"
    echo "frames small"
    for c in "${cats[@]}"; do
      if [ "$c" = "large modules" ]; then echo "luma $c $1"; else echo "luma $c 0"; fi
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
echo "compare --require passes when the minimums are met and fails when one is not"
