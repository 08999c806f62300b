#!/bin/bash
# The instructions of this build on the costliest frames the search found
# (bench/data/costly), exact and robust mode, each call counted on its own
# by callgrind: the record of one build, headed by its commit, compiler
# and build type.
#
#   bench/costly_counts.sh BUILD_DIR [FRAME_DIR] > bench/data/costly/counts.md
#
# BUILD_DIR is a configured and built tree (its bench/cost_frames is run).
set -euo pipefail
[ $# -ge 1 ] || { sed -n 2,9p "$0" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "$1")
frames=${2:-$here/data/costly}
cache=$build/CMakeCache.txt
value() { sed -n "s/^$1:[A-Z]*=//p" "$cache"; }
compiler=$(value CMAKE_CXX_COMPILER)
type=$(value CMAKE_BUILD_TYPE)
flags="$(value CMAKE_CXX_FLAGS) $(value "CMAKE_CXX_FLAGS_$(echo "$type" | tr a-z A-Z)")"
commit=$(git -C "$here" describe --always --dirty 2>/dev/null || echo unknown)
# The last commit that changed the library itself.
library=$(git -C "$here/.." log -1 --format=%h -- src include CMakeLists.txt 2>/dev/null || echo unknown)
echo "# Instructions on the costliest frames"
echo
echo "Build $commit ($(git -C "$here" log -1 --format=%cd --date=short 2>/dev/null || echo '?')), $("$compiler" --version | head -1), $type ($flags), $(valgrind --version);"
echo "the library's sources as of $library (the last commit that changed src/, include/ or the top CMakeLists.txt);"
echo "callgrind, counted inside each call (\`bench/costly_counts.sh BUILD_DIR\`), millions of instructions."
echo
"$here/cost_frames.sh" --readers exact,robust "$build/bench/cost_frames" "$frames"
