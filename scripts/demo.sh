#!/usr/bin/env bash
# The main job, end to end: starts the update server of server/ (nginx, gunicorn, SQLite) on
# 127.0.0.1, makes a demo publisher key, builds everything as a release build whose settings are
# the demo's (its update host is that server, its verify key the server's, its publisher key the
# demo key: what ships reads no environment), lays out an installed version 4.0 of the stand-in
# client in a fresh install root, builds version 5.1 as a release signed with the demo key and
# publishes it on the server, runs the client's timer check (which verifies the signature and
# downloads 5.1 silently), then starts the product launcher "Quelo.exe", which hands the silent
# install over to the updater. Prints what happened and the server's figures for the update, and
# ends with exit code 0 only when 5.1 is the current version in "Launcher.xml", the product was
# started from it and the server recorded the offer and the successful install.
#   QUELO_DEMO_BUILD_DIR  the demo's release build folder (default: build-demo/; not
#                         build-release/, whose settings stay the shipping ones)
#   QUELO_DEMO_DIR   where the install root, the release and the server live (default: <build>/demo-run)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
# The demo runs what ships: a release build, with the demo's own settings.
BUILD="${QUELO_DEMO_BUILD_DIR:-$ROOT/build-demo}"
DEMO="${QUELO_DEMO_DIR:-$BUILD/demo-run}"
PYTHON=/usr/bin/python3 # Debian's, with python3-nacl for the signing

say() { printf '\n== %s\n' "$*"; }
fail() { printf '\ndemo: FAILED: %s\n' "$*" >&2; exit 1; }

rm -rf "$DEMO"; mkdir -p "$DEMO"
SERVER_WORK="$DEMO/server"
SERVER_UP=0
trap '[ "$SERVER_UP" = 1 ] && bash "$ROOT/server/run.sh" stop "$SERVER_WORK"' EXIT

say "starting the update server on 127.0.0.1 (server/: nginx, gunicorn, SQLite)"
free_port() { "$PYTHON" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
PORT="$(free_port)"; REFUSING="$(free_port)"
HOST="127.0.0.1:$PORT"
quelopub() { "$PYTHON" "$ROOT/server/quelopub" -C "$SERVER_WORK" "$@" | sed 's/^/  /'; }
quelopub init --port "$PORT" --app-port "$(free_port)" --workers 2
# The verify key string of the demo's build, shared by the server's rules (made once per build folder).
VERIFY_KEY_FILE="$BUILD/demo-verify-key.txt"
mkdir -p "$BUILD"
if [ ! -s "$VERIFY_KEY_FILE" ]; then
    (umask 077; "$PYTHON" -c 'import secrets, string; print("".join(secrets.choice(string.ascii_letters + string.digits) for _ in range(48)), end="")' >"$VERIFY_KEY_FILE")
fi
quelopub product quelo --verify-key-file "$VERIFY_KEY_FILE"
bash "$ROOT/server/run.sh" start "$SERVER_WORK" | sed 's/^/  /'
SERVER_UP=1
echo "  check4update without a valid verify key: $(curl -s -o /dev/null -w '%{http_code}' "http://$HOST/check4update?pid=quelo&t=0&sv=0&f=0&n=0")"
echo "  the rule host 127.0.0.1:$REFUSING refuses connections"

say "making the demo publisher key (quelorelease.py keygen)"
KEY="$DEMO/demo-publisher.key"
PUBLIC="$("$PYTHON" "$ROOT/tools/releasebuilder/quelorelease.py" keygen --out "$KEY")" || fail "keygen"
echo "  secret key $KEY ($(stat -c %a "$KEY")), public key $PUBLIC"

say "building the release build with the demo's settings (scripts/build.sh --release $BUILD)"
mkdir -p "$BUILD"
bash "$ROOT/scripts/build.sh" --release "$BUILD" -- -DQUELO_DEFAULT_UPDATE_HOST="$HOST" \
    -DQUELO_RULE_SERVER_HOST="127.0.0.1:$REFUSING" -DQUELO_PUBLISHER_KEY="$PUBLIC" \
    -DQUELO_VERIFY_KEY="$(cat "$VERIFY_KEY_FILE")" \
    >"$BUILD/demo-build.log" 2>&1 || { tail -30 "$BUILD/demo-build.log"; fail "the build failed"; }
echo "built: $(ls "$BUILD/bin" | grep -c '\.exe$') programs in $BUILD/bin"

source "$ROOT/scripts/wine-env.sh"
QUELO_NO_XVFB=1 quelo_wine_up "$DEMO"
cleanup() {
    [ "$SERVER_UP" = 1 ] && bash "$ROOT/server/run.sh" stop "$SERVER_WORK"
    quelo_wine_down
}
trap cleanup EXIT

win() { echo "Z:${1//\//\\}"; }
INSTALL="$DEMO/Quelo"
NEXT="$DEMO/next/5.1"
RELEASE="$DEMO/release"

say "laying out an installed Quelo 4.0 in $INSTALL and the next version 5.1 in $NEXT"
wine "$BUILD/bin/quelo_e2e_layout.exe" "$(win "$INSTALL")" "$(win "$NEXT")" </dev/null || fail "layout"
(cd "$INSTALL" && find . -maxdepth 2 | sort | sed 's/^/  /')

say "building the 5.1 release with the release builder, signed with the demo key"
"$PYTHON" "$ROOT/tools/releasebuilder/quelorelease.py" --old "$INSTALL/4.0" --new "$NEXT" --out "$RELEASE" \
    --verno 5.1.0.0 --univer 05010000 --dir 5.1 --from-univer 04000100 --sign-key "$KEY" \
    --quelodiff "$BUILD/bin/quelodiff.exe" --note <(printf 'Quelo 5.1: the demo release\n') || fail "release builder"
sed 's/^/  /' "$RELEASE/updateV2.xml"
echo "  updateV2.xml.sig: $(cat "$RELEASE/updateV2.xml.sig")"

say "publishing 5.1 on the update server (quelopub)"
# 5.1 for every client at once; the stage of 100 % answers silence 1 (download and install
# without asking).
quelopub publish "$RELEASE" --product quelo --channel stable --rollout 100
quelopub stages quelo stable 100=1

APPDATA_WIN="$(wine cmd /c echo %APPDATA% 2>/dev/null </dev/null | tr -d '\r')"
LOG="$(winepath -u "$APPDATA_WIN\\vornel\\quelo4.0\\update\\Update.log" 2>/dev/null)"

say "the client's timer check: quelolauncher.exe -check -timer -uid123 -sid45"
wine "$INSTALL/quelolauncher.exe" -check -timer -uid123 -sid45 </dev/null >/dev/null 2>&1 || true
STATE="$(find "$(dirname "$LOG")" -path '*updatefiles/dlstate.xml' | head -1)"
[ -n "$STATE" ] || fail "no download state after the timer check"
echo "  download state $STATE:"
sed 's/^/    /' "$STATE"; echo
grep -q 'flag="ok"' "$STATE" || fail "the download is not complete"

say "the user starts the client: Quelo.exe (the product launcher hands the silent install over)"
set +e
wine "$INSTALL/Quelo.exe" </dev/null >/dev/null 2>&1
echo "  Quelo.exe exit code $? (1: the updater was started with -quelo)"
set -e
RECORD="$INSTALL/5.1/quelomainframe.record.txt"
for _ in $(seq 600); do
    grep -q '<VersionInfo No="5.1"' "$INSTALL/Launcher.xml" 2>/dev/null && [ -f "$RECORD" ] && grep -q '^return=' "$RECORD" && break
    sleep 0.1
done
sleep 1 # the install run's reports

say "what happened"
echo "  Launcher.xml:"; sed 's/^/    /' "$INSTALL/Launcher.xml"; echo
echo "  the install root now:"; (cd "$INSTALL" && find . -maxdepth 2 | sort | sed 's/^/    /')
echo "  the product was started from: $(grep '^module=' "$RECORD" 2>/dev/null | cut -d= -f2-)"
echo "  the update log ($LOG), main steps:"
iconv -f UTF-16 -t UTF-8 "$LOG" | tr -d '\r' | grep -E 'DoUpdate, CmdLine|ShowCheckRlt|CDownloader::_doDownload, (all|download directory)|CheckDowloadedPackage|CheckForContinue|PrepareInstall, (bPrivileged|Copy)|_doInstall, (Enter|install|Leave)|Extract all file OK|VerifyTask::Run, Leave|SwitchToInstalledVersion|_moveFiles|_startQuelo|SetStatusCode|ReportRlt|CExperienceReport::Report|CleanTask' \
    | sed -E 's/^\[[^]]*\] /    /' | cut -c1-220
echo "  the signature checks in the update log:"
iconv -f UTF-16 -t UTF-8 "$LOG" | tr -d '\r' | grep -E 'CUpdateChecker::_(verifySignature|checkSigningTime)|CInstaller::validDownload, the kept' \
    | sed -E 's/^\[[^]]*\] /    /' | cut -c1-220
curl -s -o "$DEMO/dashboard.html" -w "  the dashboard: http://$HOST/dashboard (%{http_code}, %{size_download} bytes, saved in $DEMO/dashboard.html)\n" "http://$HOST/dashboard?product=quelo"
bash "$ROOT/server/run.sh" stop "$SERVER_WORK"; SERVER_UP=0   # the workers store their counts as they end
echo "  requests the update server received (nginx's access log):"
sed -E 's/^([^ ]+) [^[]*\[[^]]*\] "([^"]*)" ([0-9]+) .*/    \2 -> \3/' "$SERVER_WORK/run/access.log" | grep -v ' /healthz\| /dashboard' | cut -c1-220
echo "  the dashboard's figures (quelopub figures quelo):"
quelopub figures quelo | sed 's/^/  /'

iconv -f UTF-16 -t UTF-8 "$LOG" | grep -q 'CUpdateChecker::_checkSigningTime, the signature of .* verified' \
    || fail "the check did not verify the signature"
iconv -f UTF-16 -t UTF-8 "$LOG" | grep -q 'CInstaller::validDownload, the kept signed version file verified' \
    || fail "the install run did not verify the signature again"
grep -q '<VersionInfo No="5.1"' "$INSTALL/Launcher.xml" || fail "5.1 is not in Launcher.xml"
(cd "$ROOT/server" && "$PYTHON" -c '
import sys
from queloserver.config import ServerConfig
from queloserver.store import Store
s = Store(ServerConfig(sys.argv[1]).database)
ok = s.query("SELECT COUNT(*) FROM result_reports WHERE tv = ? AND success = 1 AND release_known = 1", ("05010000",))[0][0]
offers = s.query("SELECT SUM(count) FROM counters WHERE release = ? AND event = ?", ("05010000", "check_offer"))[0][0]
sys.exit(0 if ok >= 1 and (offers or 0) >= 1 else 1)' "$SERVER_WORK") || fail "the server did not record the offer and the successful install"
CURRENT="$("$PYTHON" - "$INSTALL/Launcher.xml" <<'EOF'
import sys, xml.etree.ElementTree as ET
entries = ET.parse(sys.argv[1]).getroot().findall("VersionInfo")
best = max(entries, key=lambda e: int(e.get("Index", "0")))
print(best.get("No"))
EOF
)"
[ "$CURRENT" = "5.1" ] || fail "the current version is $CURRENT"
grep -q '^return=' "$RECORD" 2>/dev/null || fail "the product was not started from 5.1"
say "demo: OK, the signed version 5.1 is verified, current and running"
