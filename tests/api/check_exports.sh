#!/usr/bin/env bash
# Checks the exports contract of libivs_qr: exactly the public names are
# defined global symbols, and MPI_SYS_Mmap/MPI_SYS_Munmap are undefined
# references.  For libivs_qr.so that is its dynamic symbol table; for the
# static libivs_qr.a the symbol tables of its members, as a static link sees
# them (every other name must be local there, not merely hidden).
#   check_exports.sh LIBRARY [NM]      (NM: the toolchain's nm, default nm)
set -euo pipefail
lib="$1"
nm="${2:-nm}"
expected="MPI_SYS_Mmap MPI_SYS_Munmap detect_proc g_gf_exp16 g_gf_exp256 g_gf_log16 g_gf_log256 \
g_qr_version_db ivs_qr_deinit ivs_qr_detect ivs_qr_detect_buf_size ivs_qr_get_buf_size ivs_qr_init \
ivs_qr_proc ivs_qr_proc_ex ivs_qr_scan ivs_qr_scan_buf_size korvel_ivs_qr_deinit korvel_ivs_qr_get_buf_size korvel_ivs_qr_init korvel_ivs_qr_proc"
extra="${IVS_QR_EXTRA_EXPORTS:-}"
case "$lib" in
  *.a) table=(--extern-only) ;;
  *) table=(--dynamic) ;;
esac
# POSIX format: "name type [value size]", archive members as "lib.a[member.o]:".
symbols() { "$nm" "${table[@]}" --format=posix "$@" "$lib" | awk 'NF >= 2 && $1 !~ /:$/ {print $1}' | sed 's/@.*//'; }
defined=$(symbols --defined-only | sort -u)
want=$(printf '%s\n' $expected $extra | grep -v '^MPI_SYS_' | sort -u)
if [ "$defined" != "$want" ]; then
  echo "defined symbols of $lib differ from the public set (< public, > defined):"
  diff <(echo "$want") <(echo "$defined") || true
  exit 1
fi
undefined=$(symbols --undefined-only)
for s in MPI_SYS_Mmap MPI_SYS_Munmap; do
  if ! grep -qx "$s" <<<"$undefined"; then
    echo "$s is not an undefined reference"
    exit 1
  fi
done
echo "exports ok: $(wc -l <<<"$defined") public names"
