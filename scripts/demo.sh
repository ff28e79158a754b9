#!/usr/bin/env bash
# The main job: builds the programs and runs the updater under Wine, then shows its log.
# (A check run for now; it becomes an end-to-end update from a local update server as the
# update flows are built.)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
# The demo runs what ships: the release build.
BUILD="${QUELO_RELEASE_BUILD_DIR:-$ROOT/build-release}"
bash "$ROOT/scripts/build.sh" --release "$BUILD" >/dev/null
source "$ROOT/scripts/wine-env.sh"
QUELO_NO_XVFB=1 quelo_wine_up "$BUILD/demo"
trap quelo_wine_down EXIT
echo "demo: running quelolauncher.exe -check -timer -uid123 -sid45"
wine "$BUILD/bin/quelolauncher.exe" -check -timer -uid123 -sid45 </dev/null >/dev/null 2>&1 || true
log_win="$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')\\vornel\\quelo4.0\\update\\Update.log"
log_unix="$(winepath -u "$log_win" 2>/dev/null)"
echo "demo: the update log is $log_win"
echo "      ($log_unix)"
echo "----"
iconv -f UTF-16 -t UTF-8 "$log_unix" | tr -d '\r'
