# Sourced by the test and demo scripts: a Wine prefix of the project's own, a virtual X display
# and a persistent wineserver for the length of one run.
#   quelo_wine_up <run-dir>   clone the template prefix into <run-dir>/wineprefix, start Xvfb
#                             and the wineserver, export WINEPREFIX, DISPLAY and the quiet flags
#   quelo_wine_down           stop the wineserver and the display started by quelo_wine_up

QUELO_CACHE="${QUELO_CACHE:-$HOME/.cache/quelo}"
QUELO_WINE_TEMPLATE="$QUELO_CACHE/wine-template"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win32
# WinINet honours http_proxy; everything of ours talks to 127.0.0.1 only.
export no_proxy="127.0.0.1,localhost"
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY

_quelo_reg() { WINEPREFIX="$1" wine reg add "$2" /v "$3" /t "$4" /d "$5" /f >/dev/null 2>&1; }

quelo_wine_template() {
    [ -f "$QUELO_WINE_TEMPLATE/.quelo-ready" ] && return 0
    echo "wine: creating the template prefix (once)"
    rm -rf "$QUELO_WINE_TEMPLATE"; mkdir -p "$QUELO_CACHE"
    local p="$QUELO_WINE_TEMPLATE"
    ( export WINEPREFIX="$p"; unset DISPLAY
      wineboot -i </dev/null >/dev/null 2>&1
      wineserver -w
      # A crash must end the process, not wait on a dialog.
      _quelo_reg "$p" 'HKCU\Software\Wine\WineDbg' ShowCrashDialog REG_DWORD 0
      # CJK text in dialogs: substitute the dialog fonts and link a CJK fallback.
      local subst='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'
      for f in "MS Shell Dlg" "MS Shell Dlg 2" "SimSun" "宋体" "Microsoft YaHei" "微软雅黑"; do
          _quelo_reg "$p" "$subst" "$f" REG_SZ "WenQuanYi Micro Hei"
      done
      local link='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink'
      for f in "Tahoma" "Segoe UI" "Arial" "Microsoft Sans Serif" "MS Sans Serif" "Lucida Sans Unicode"; do
          _quelo_reg "$p" "$link" "$f" REG_MULTI_SZ 'wqy-microhei.ttc,WenQuanYi Micro Hei'
      done
      for f in marlett symbol wingding; do
          [ -f /usr/share/wine/fonts/$f.ttf ] && cp /usr/share/wine/fonts/$f.ttf "$p/drive_c/windows/Fonts/"
      done
      wineserver -w )
    touch "$QUELO_WINE_TEMPLATE/.quelo-ready"
}

quelo_wine_up() {
    local run="$1"
    quelo_wine_template
    mkdir -p "$run"
    export WINEPREFIX="$run/wineprefix"
    if [ -n "$(ls -A "$WINEPREFIX" 2>/dev/null)" ]; then
        WINEPREFIX="$WINEPREFIX" wineserver -k >/dev/null 2>&1 || true
        rm -rf "$WINEPREFIX"
    fi
    # Hard links make the clone instant; the registry files are rewritten in place by the
    # wineserver, so those must be real copies.
    cp -al "$QUELO_WINE_TEMPLATE" "$WINEPREFIX"
    for f in system.reg user.reg userdef.reg; do
        rm -f "$WINEPREFIX/$f"; cp "$QUELO_WINE_TEMPLATE/$f" "$WINEPREFIX/$f"
    done
    # Wine links the user's shell folders (Desktop, Documents...) to the real home folder; tests
    # create and delete files there, so each run gets empty folders of its own instead.
    local link
    for link in "$WINEPREFIX"/drive_c/users/*/*; do
        if [ -L "$link" ]; then rm -f "$link"; mkdir -p "$link"; fi
    done
    if [ -z "${QUELO_NO_XVFB:-}" ]; then
        local fdfile; fdfile="$(mktemp)"
        Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
        QUELO_XVFB_PID=$!
        for _ in $(seq 100); do [ -s "$fdfile" ] && break; sleep 0.05; done
        export DISPLAY=":$(head -n1 "$fdfile")"
        rm -f "$fdfile"
    fi
    wineserver -p </dev/null >/dev/null 2>&1
    wine wineboot </dev/null >/dev/null 2>&1 || true
}

quelo_wine_down() {
    [ -n "${WINEPREFIX:-}" ] && wineserver -k >/dev/null 2>&1 || true
    if [ -n "${QUELO_XVFB_PID:-}" ]; then kill "$QUELO_XVFB_PID" 2>/dev/null || true; wait "$QUELO_XVFB_PID" 2>/dev/null || true; fi
    QUELO_XVFB_PID=""
}
