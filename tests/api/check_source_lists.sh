#!/usr/bin/env bash
# The build names its sources one by one: every source file of the library,
# every test file and every benchmark must appear in its CMakeLists.txt, or a
# new file would silently go unbuilt.
#   check_source_lists.sh PROJECT_DIR
set -euo pipefail
top=$1
missing=0
check() {  # check LISTFILE PATH_AS_LISTED
  if ! grep -q -F "$2" "$1"; then
    echo "not in $1: $2"
    missing=1
  fi
}
cd "$top"
for f in src/api/*.cpp src/detect/*.cpp src/decode/*.cpp src/robust/*.cpp src/robust/*/*.cpp src/multi/*.cpp src/multi/*/*.cpp src/platform/*.cpp; do
  check CMakeLists.txt "$f"
done
for f in tests/unit/*_test.cpp tests/api/*_test.cpp; do
  check tests/CMakeLists.txt "${f#tests/}"
done
for f in bench/*_bench.cpp; do
  check bench/CMakeLists.txt "${f#bench/}"
done
exit "$missing"
