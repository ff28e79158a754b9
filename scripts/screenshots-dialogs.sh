#!/usr/bin/env bash
# Pictures of every state of the updater's dialogs, taken under Wine in a virtual desktop
# (so that captions show) with the CJK font substitutes of the project's prefix:
#   scripts/screenshots-dialogs.sh [--dpi N] [output folder]
# The default folder is docs/dialogs, or docs/dialogs/<N>dpi with --dpi N (the prefix's
# LogPixels, the screen's dots per inch: 96, 120, 144...). Each state is shown by the
# dialog_gallery test program, which ends by itself.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${QUELO_BUILD_DIR:-$ROOT/build}"
DPI=""
if [ "${1:-}" = "--dpi" ]; then DPI="$2"; shift 2; fi
if [ -n "$DPI" ]; then OUT="${1:-$ROOT/docs/dialogs/${DPI}dpi}"; else OUT="${1:-$ROOT/docs/dialogs}"; fi
bash "$ROOT/scripts/build.sh" "$BUILD" >/dev/null
source "$ROOT/scripts/wine-env.sh"

# A display of the virtual desktop's size, so the picture is the desktop and nothing else.
fdfile="$(mktemp)"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
XVFB_PID=$!
for _ in $(seq 100); do [ -s "$fdfile" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$fdfile")"
rm -f "$fdfile"
QUELO_NO_XVFB=1 quelo_wine_up "$BUILD/screenshots"
cleanup() { quelo_wine_down; kill "$XVFB_PID" 2>/dev/null || true; wait "$XVFB_PID" 2>/dev/null || true; }
trap cleanup EXIT
if [ -n "$DPI" ]; then
    # Wine reads the dots per inch when a process starts: set before the first dialog.
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$DPI" /f >/dev/null 2>&1
    wine reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' /v LogPixels \
        /t REG_DWORD /d "$DPI" /f >/dev/null 2>&1
fi

mkdir -p "$OUT"
states=(checking new-version downloading quit-question download-failed-200 download-failed-203 check-failed latest
        install-progress install-done install-failed retry low-version reminder reminder-close-hint reminder-option
        reminder-notice)
gallery="$(winepath -w "$BUILD/bin/dialog_gallery.exe")"
for state in "${states[@]}"; do
    wine explorer /desktop=QueloDialogs,800x600 "$gallery" "$state" 5 </dev/null >/dev/null 2>&1 &
    pid=$!
    sleep 3
    import -window root "$OUT/$state.png"
    # The desktop ends with its last program; wait until it has gone before the next one.
    wait "$pid" 2>/dev/null || true
    echo "screenshots: $OUT/$state.png"
done
