#!/usr/bin/env bash
# Builds the release kind (scripts/build.sh --release) and runs the download benchmark under Wine:
# a package from the test server on loopback, through the downloader and through curl, with the
# peak memory of the downloader's process; one process per size (default 200 MiB, then 1 GiB,
# which must download and verify too).
# With --signed the package also carries its SHA-256, as in a signed release, and must match both
# digests (each computed on a thread of its own).
# Usage: scripts/bench-download.sh [--signed] [size in MiB...]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$ROOT/build-release"
bash "$ROOT/scripts/build.sh" --release
source "$ROOT/scripts/wine-env.sh"
QUELO_NO_XVFB=1 quelo_wine_up "$BUILD/run"
trap quelo_wine_down EXIT
mode=()
if [ "${1:-}" = "--signed" ]; then mode=(signed); shift; fi
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(200 1024)
rc=0
for size in "${sizes[@]}"; do
    echo "== $size MiB"
    wine "$BUILD/bin/download_bench.exe" "$size" ${mode[@]+"${mode[@]}"} || rc=1
done
exit $rc
