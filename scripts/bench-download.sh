#!/usr/bin/env bash
# Builds the download benchmark in a release build (no checks, -O2) and runs it under Wine:
# a package (default 200 MiB) from the test server on loopback, through the downloader and
# through curl, with the peak memory of the downloader's process.
# Usage: scripts/bench-download.sh [size in MiB]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${QUELO_BENCH_BUILD_DIR:-$ROOT/build-release}"
bash "$ROOT/scripts/setup.sh"
bash "$ROOT/scripts/build-deps.sh"
if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw-i686.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DQUELO_CHECKED=OFF >/dev/null
fi
cmake --build "$BUILD" --target download_bench
source "$ROOT/scripts/wine-env.sh"
QUELO_NO_XVFB=1 quelo_wine_up "$BUILD/run"
trap quelo_wine_down EXIT
wine "$BUILD/bin/download_bench.exe" "${1:-200}"
