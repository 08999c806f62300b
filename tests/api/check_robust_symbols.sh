#!/usr/bin/env bash
# Whether libivs_qr.so holds the robust mode's code: its symbol table (local
# symbols included) names the robust namespace when it was built with
# IVS_QR_ROBUST=ON, and names nothing of it when it was built OFF.
#
#   check_robust_symbols.sh LIB present|absent
set -euo pipefail
lib="$1"
want="$2"
symbols=$(nm -C "$lib")
# A library without its symbol table would pass the absent check blindly.
grep -q ' ivs_qr_detect$' <<<"$symbols" || { echo "$lib has no symbol table to read"; exit 2; }
robust=$(grep -E 'ivsqr::robust::|robust_' <<<"$symbols" || true)
case "$want" in
  present)
    [ -n "$robust" ] || { echo "$lib holds no robust-mode code"; exit 1; } ;;
  absent)
    if [ -n "$robust" ]; then
      echo "$lib holds robust-mode code:"
      echo "$robust"
      exit 1
    fi ;;
  *) echo "usage: $0 LIB present|absent"; exit 2 ;;
esac
echo "robust-mode code $want"
