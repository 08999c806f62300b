#!/usr/bin/env bash
# The comparison program and qrscan agree on how many frames this library
# reads: compare writes its small corpus as PGM, qrscan reads the folder
# through ivs_qr_proc (--exact), each picture as one frame (--camera).
#   compare_matches_qrscan.sh COMPARE QRSCAN WORKDIR
set -euo pipefail
compare=$1 qrscan=$2 dir=$3
rm -rf "$dir"
mkdir -p "$dir"
"$compare" --small --seed 3 --write-corpus "$dir/frames" >"$dir/table.txt"
line=$(grep '^decoded luma ' "$dir/table.txt")
ours=$(echo "$line" | awk '{print $3}')
total=$(echo "$line" | awk '{print $5}')
set +e
"$qrscan" --exact --camera --json "$dir/frames" >"$dir/qrscan.json" 2>"$dir/qrscan.err"
rc=$?
set -e
if [ "$rc" -gt 1 ]; then
  echo "qrscan failed with exit status $rc"; cat "$dir/qrscan.err"; exit 1
fi
inputs=$(grep -c '^{' "$dir/qrscan.json" || true)
read_by_qrscan=$(grep -c '"decoded":true' "$dir/qrscan.json" || true)
echo "compare: $ours of $total frames; qrscan: $read_by_qrscan of $inputs"
if [ "$inputs" != "$total" ] || [ "$ours" != "$read_by_qrscan" ]; then
  echo "MISMATCH"; exit 1
fi
if [ "$ours" -eq 0 ]; then
  echo "no frame was read at all"; exit 1
fi
