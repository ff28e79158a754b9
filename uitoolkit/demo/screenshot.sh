#!/usr/bin/env bash
# Builds the widget demo and writes its screenshots: docs/toolkit-widgets.png (the window's
# back buffer, per-pixel alpha) and docs/toolkit-widgets-screen.png (the window as the
# display shows it, composited by xcompmgr over the desktop).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="${QUELO_BUILD_DIR:-$ROOT/build}"
bash "$ROOT/scripts/build.sh" "$BUILD" >/dev/null
source "$ROOT/scripts/wine-env.sh"
quelo_wine_up "$BUILD/shot"
COMP_PID=""
cleanup() {
    [ -n "$COMP_PID" ] && kill "$COMP_PID" 2>/dev/null || true
    quelo_wine_down
}
trap cleanup EXIT
# Layered windows blend their partial alpha only under a compositing manager.
xcompmgr -n >/dev/null 2>&1 &
COMP_PID=$!
mkdir -p "$ROOT/docs"
out_win="$(winepath -w "$ROOT/docs/toolkit-widgets.png")"
wine "$BUILD/bin/lu_widget_demo.exe" --screenshot "$out_win" --hold 3000 &
DEMO_PID=$!
sleep 2
import -window root -crop 540x500+110+70 +repage "$ROOT/docs/toolkit-widgets-screen.png"
wait "$DEMO_PID"
echo "screenshot: docs/toolkit-widgets.png, docs/toolkit-widgets-screen.png"
