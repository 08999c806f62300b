#!/usr/bin/env bash
# Checks the dynamic symbol table of libivs_qr.so: exactly the public names
# are defined, and MPI_SYS_Mmap/MPI_SYS_Munmap are undefined references.
set -euo pipefail
lib="$1"
expected="MPI_SYS_Mmap MPI_SYS_Munmap detect_proc g_gf_exp16 g_gf_exp256 g_gf_log16 g_gf_log256 \
g_qr_version_db ivs_qr_deinit ivs_qr_detect ivs_qr_detect_buf_size ivs_qr_get_buf_size ivs_qr_init \
ivs_qr_proc ivs_qr_proc_ex korvel_ivs_qr_deinit korvel_ivs_qr_get_buf_size korvel_ivs_qr_init korvel_ivs_qr_proc"
extra="${IVS_QR_EXTRA_EXPORTS:-}"
defined=$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | sort -u)
want=$(printf '%s\n' $expected $extra | grep -v '^MPI_SYS_' | sort -u)
if [ "$defined" != "$want" ]; then
  echo "defined symbols differ from the public set:"
  diff <(echo "$want") <(echo "$defined") || true
  exit 1
fi
undefined=$(nm -D --undefined-only "$lib" | awk '{print $2}' | sed 's/@.*//')
for s in MPI_SYS_Mmap MPI_SYS_Munmap; do
  if ! grep -qx "$s" <<<"$undefined"; then
    echo "$s is not an undefined reference"
    exit 1
  fi
done
echo "exports ok"
