#!/usr/bin/env bash
# The firmware build as a camera's build system makes it: the library alone,
# cross-compiled for the 32-bit Arm target (cmake/arm-linux-gnueabihf.cmake)
# in a clean tree with nothing but CMake and the compiler (any search for a
# package, library, header or program fails the configuration, see
# compiler_only.cmake), and its device component installed into a staging
# tree; once as libivs_qr.so and once as the static libivs_qr.a.
#
# Each staging tree must hold exactly the device component's files, the
# library must be 32-bit Arm code that defines exactly the public names, and
# tests/consumer (a device application with its own platform library) must
# build against the staging tree alone, with find_package and with
# pkg-config, and run (under qemu-arm, when it is installed).
#   run.sh SOURCE_DIR WORK_DIR VERSION [GENERATOR]
set -euo pipefail
src=$1 work=$2 version=$3 generator=${4:-Ninja}
toolchain="$src/cmake/arm-linux-gnueabihf.cmake"
triple=arm-linux-gnueabihf
jobs=4  # it runs beside other tests: at most 4, fewer when JOBS says so
if [ -n "${JOBS:-}" ] && [ "$JOBS" -lt 4 ]; then jobs=$JOBS; fi
rm -rf "$work"
mkdir -p "$work"

quiet() {  # quiet LOG COMMAND...: the output goes to LOG, shown on failure
  local log=$1
  shift
  "$@" >>"$log" 2>&1 || { echo "failed: $*"; cat "$log"; exit 1; }
}

for kind in shared static; do
  echo "== firmware build, $kind"
  build="$work/$kind-build" stage="$work/$kind-stage" log="$work/$kind.log"
  shared=ON
  [ "$kind" = static ] && shared=OFF
  quiet "$log" cmake -S "$src" -B "$build" -G "$generator" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DIVS_QR_WERROR=ON -DBUILD_SHARED_LIBS=$shared \
    -DIVS_QR_BUILD_TESTS=OFF -DIVS_QR_BUILD_BENCH=OFF -DIVS_QR_BUILD_TOOLS=OFF \
    -DCMAKE_PROJECT_INCLUDE="$src/tests/firmware/compiler_only.cmake"
  quiet "$log" cmake --build "$build" -j "$jobs"
  quiet "$log" cmake --install "$build" --component device --prefix "$stage"

  libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
  "$src/tests/consumer/check_device_tree.sh" "$stage" "$libdir" "$kind" "$version" Release
  lib="$stage/$libdir/libivs_qr.so"
  [ "$kind" = static ] && lib="$stage/$libdir/libivs_qr.a"
  if ! readelf -h "$lib" | grep -q 'Machine: *ARM$'; then
    echo "$lib does not hold 32-bit Arm code:"
    readelf -h "$lib" | grep Machine
    exit 1
  fi
  "$src/tests/api/check_exports.sh" "$lib" "$triple-nm"

  for how in cmake pkg-config; do
    consumer="$work/$kind-consumer-by-$how"
    options=()
    [ "$how" = pkg-config ] && options+=(-DUSE_PKG_CONFIG=ON)
    [ "$how" = pkg-config ] && [ "$kind" = static ] && options+=(-DLINK_STATIC=ON)
    quiet "$consumer.log" cmake -S "$src/tests/consumer" -B "$consumer" -G "$generator" \
      -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$stage" \
      -DCMAKE_BUILD_RPATH="$stage/$libdir" "${options[@]}"
    quiet "$consumer.log" cmake --build "$consumer"
    if [ "$kind" = static ] && readelf -d "$consumer/consumer" | grep -q 'NEEDED.*libivs_qr'; then
      echo "$consumer/consumer needs libivs_qr.so, it was to link the archive"
      exit 1
    fi
    if command -v qemu-arm >/dev/null; then
      echo "-- consumer, $kind, by $how"
      qemu-arm -L / "$consumer/consumer"
    fi
  done
done
