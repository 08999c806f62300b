#!/usr/bin/env bash
# Installs the build tree's components into fresh prefixes and builds the
# consumer against them as an application would:
#  - the device component alone (checked file by file): the consumer with
#    its own platform library, found with find_package and with pkg-config;
#  - the desktop component on top: the consumer with libivs_qr_host (the
#    package's `host` component, ivs_qr_host.pc) and the installed qrscan;
#  - a plain install holds exactly what the two components hold together.
#   run.sh BUILD_DIR WORK_DIR SOURCE_DIR VERSION LIBDIR CONFIG SHARED|STATIC
set -euo pipefail
build=$1 work=$2 src=$3 version=$4 libdir_rel=$5 config=$6
kind=$(tr '[:upper:]' '[:lower:]' <<<"$7")
rm -rf "$work"
mkdir -p "$work"
install_into() {  # install_into PREFIX [--component NAME]
  local prefix=$1
  shift
  cmake --install "$build" --prefix "$prefix" --config "$config" "$@" >>"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; exit 1; }
}
consumer() {  # consumer NAME PREFIX [cmake options...]: configure, build, run
  local name=$1 prefix=$2
  shift 2
  PKG_CONFIG_PATH="$prefix/$libdir_rel/pkgconfig" cmake -S "$src/tests/consumer" -B "$work/$name" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_RPATH="$prefix/$libdir_rel" "$@" >"$work/$name.log" 2>&1 &&
    cmake --build "$work/$name" >>"$work/$name.log" 2>&1 ||
    { cat "$work/$name.log"; exit 1; }
  echo "== $name"
  "$work/$name/consumer"
}

prefix="$work/prefix"
install_into "$prefix" --component device
"$src/tests/consumer/check_device_tree.sh" "$prefix" "$libdir_rel" "$kind" "$version" "$config"
static=()
[ "$kind" = static ] && static=(-DLINK_STATIC=ON)
consumer device-by-cmake "$prefix"
consumer device-by-pkg-config "$prefix" -DUSE_PKG_CONFIG=ON "${static[@]}"

install_into "$prefix" --component desktop
consumer desktop-by-cmake "$prefix" -DUSE_HOST=ON
consumer desktop-by-pkg-config "$prefix" -DUSE_HOST=ON -DUSE_PKG_CONFIG=ON "${static[@]}"
# The installed tool runs from its prefix (its libraries found beside it).
"$prefix/bin/qrscan" "$src/samples/sample.pgm"

# Every installed file belongs to one of the two components.
install_into "$work/all"
listing() { (cd "$1" && find . \( -type f -o -type l \) -printf '%P\n' | sort); }
if [ "$(listing "$prefix")" != "$(listing "$work/all")" ]; then
  echo "a plain install differs from device + desktop (< components, > plain):"
  diff <(listing "$prefix") <(listing "$work/all") || true
  exit 1
fi
