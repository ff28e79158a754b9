#!/usr/bin/env bash
# Configures and builds the project for the target.
# Usage: scripts/build.sh [--release|--checked] [build-dir] [-- cmake options...]
#   --checked (the default)  the build the tests run: libstdc++ assertions and trapping UBSan;
#                            folder build/ (or QUELO_BUILD_DIR)
#   --release                the build that ships, and that the demo and the benchmarks run:
#                            optimised, no sanitizer, no library assertions, debug symbols split
#                            off into <program>.debug; folder build-release/
# Options after "--" go to cmake (e.g. -DCMAKE_BUILD_TYPE=Debug); with options the folder is
# configured again.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
KIND=checked
BUILD=""
OPTIONS=()
while [ $# -gt 0 ]; do
    case "$1" in
        --release) KIND=release ;;
        --checked) KIND=checked ;;
        --) shift; OPTIONS=("$@"); break ;;
        -*) echo "build.sh: unknown option $1" >&2; exit 2 ;;
        *) BUILD="$1" ;;
    esac
    shift
done
if [ -z "$BUILD" ]; then
    if [ "$KIND" = release ]; then BUILD="$ROOT/build-release"; else BUILD="${QUELO_BUILD_DIR:-$ROOT/build}"; fi
fi
RELEASE=OFF; [ "$KIND" = release ] && RELEASE=ON
# The checked build is the one the tests run: it carries the test seams; the release build none.
SEAMS=ON; [ "$KIND" = release ] && SEAMS=OFF
bash "$ROOT/scripts/setup.sh"
bash "$ROOT/scripts/build-deps.sh"
if [ ! -f "$BUILD/build.ninja" ] || [ ${#OPTIONS[@]} -gt 0 ] \
    || ! grep -q "^QUELO_RELEASE:BOOL=$RELEASE\$" "$BUILD/CMakeCache.txt" 2>/dev/null \
    || ! grep -q "^QUELO_TEST_SEAMS:BOOL=$SEAMS\$" "$BUILD/CMakeCache.txt" 2>/dev/null; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw-i686.cmake" \
        -DQUELO_RELEASE=$RELEASE -DQUELO_TEST_SEAMS=$SEAMS ${OPTIONS[@]+"${OPTIONS[@]}"} >/dev/null
fi
cmake --build "$BUILD"
