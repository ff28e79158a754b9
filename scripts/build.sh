#!/usr/bin/env bash
# Configures and builds the project for the target. Usage: scripts/build.sh [build-dir]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-${QUELO_BUILD_DIR:-$ROOT/build}}"
bash "$ROOT/scripts/setup.sh"
bash "$ROOT/scripts/build-deps.sh"
if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw-i686.cmake" >/dev/null
fi
cmake --build "$BUILD"
