#!/usr/bin/env bash
# Installs the build tree into a fresh prefix, builds the consumer against it
# with find_package and with pkg-config, runs both, and runs the installed
# qrscan on the sample frame.
#   run.sh BUILD_DIR WORK_DIR SOURCE_DIR
set -euo pipefail
build=$1 work=$2 src=$3
rm -rf "$work"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work.install.log" 2>&1 || { cat "$work.install.log"; exit 1; }
for f in include/ivs_qr.h bin/qrscan; do
  [ -e "$prefix/$f" ] || { echo "missing $f"; exit 1; }
done
libdir=$(dirname "$(find "$prefix" -name libivs_qr.so -print -quit)")
for f in libivs_qr.so libivs_qr_host.so pkgconfig/ivs_qr.pc pkgconfig/ivs_qr_host.pc cmake/ivs_qr/ivs_qr-config.cmake \
         cmake/ivs_qr/ivs_qr-config-version.cmake; do
  [ -e "$libdir/$f" ] || { echo "missing $libdir/$f"; exit 1; }
done

cmake -S "$src/tests/consumer" -B "$work/by-cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_RPATH="$libdir"
cmake --build "$work/by-cmake"
"$work/by-cmake/consumer"

PKG_CONFIG_PATH="$libdir/pkgconfig" cmake -S "$src/tests/consumer" -B "$work/by-pkg-config" -DUSE_PKG_CONFIG=ON \
  -DCMAKE_BUILD_RPATH="$libdir"
cmake --build "$work/by-pkg-config"
"$work/by-pkg-config/consumer"

# The installed tool runs from its prefix (its libraries found beside it).
"$prefix/bin/qrscan" "$src/samples/sample.pgm"
