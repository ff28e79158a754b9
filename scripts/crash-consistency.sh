#!/usr/bin/env bash
# The long crash-consistency run: install runs ended at random moments (500 by default) over
# the cabinet update, the diff update and the conversion of a single-folder install; after each
# kill the first start of Quelo.exe must run a whole version with the test update server online
# and with no server. The last line of the run gives the figures ("crash consistency: ...").
# Usage: scripts/crash-consistency.sh [points] [workers]   (QUELO_CRASH_SEED repeats a run)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${QUELO_BUILD_DIR:-$ROOT/build}"
bash "$ROOT/scripts/build.sh" "$BUILD" >/dev/null
source "$ROOT/scripts/wine-env.sh"
QUELO_NO_XVFB=1 quelo_wine_up "$BUILD/crash-run"
trap quelo_wine_down EXIT
QUELO_CRASH_POINTS="${1:-500}" QUELO_CRASH_WORKERS="${2:-4}" wine "$BUILD/bin/updater_crash_tests.exe" </dev/null
