#!/usr/bin/env bash
# Checks that an installed tree holds exactly the device component: the
# headers, libivs_qr (shared with its version links, or the static archive),
# the CMake package for it and ivs_qr.pc; nothing of the desktop component.
#   check_device_tree.sh PREFIX LIBDIR shared|static VERSION CONFIG
set -euo pipefail
prefix=$1 libdir=$2 kind=$3 version=$4 config=$5
major=${version%%.*}
config=$(tr '[:upper:]' '[:lower:]' <<<"$config")

expected=$(
  echo "include/ivs_qr.h"
  echo "include/ivs_qr_version.h"
  echo "$libdir/cmake/ivs_qr/ivs_qr-config-version.cmake"
  echo "$libdir/cmake/ivs_qr/ivs_qr-config.cmake"
  echo "$libdir/cmake/ivs_qr/ivs_qr-targets-$config.cmake"
  echo "$libdir/cmake/ivs_qr/ivs_qr-targets.cmake"
  echo "$libdir/pkgconfig/ivs_qr.pc"
  if [ "$kind" = shared ]; then
    echo "$libdir/libivs_qr.so -> libivs_qr.so.$major"
    echo "$libdir/libivs_qr.so.$major -> libivs_qr.so.$version"
    echo "$libdir/libivs_qr.so.$version"
  else
    echo "$libdir/libivs_qr.a"
  fi
)
actual=$(cd "$prefix" && { find . -type f -printf '%P\n'; find . -type l -printf '%P -> %l\n'; })
if [ "$(sort <<<"$expected")" != "$(sort <<<"$actual")" ]; then
  echo "the device component in $prefix differs from its file list (< expected, > installed):"
  diff <(sort <<<"$expected") <(sort <<<"$actual") || true
  exit 1
fi
echo "device component: $(wc -l <<<"$actual") files as listed"
