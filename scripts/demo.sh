#!/usr/bin/env bash
# The main job, end to end: starts the test update server on 127.0.0.1, makes a demo publisher
# key, builds everything as a release build whose settings are the demo's (its update host is
# that server, its publisher key the demo key: what ships reads no environment), lays out an
# installed version 4.0 of the stand-in client in a fresh install root, builds version 5.1 as a
# release signed with the demo key, runs the client's timer check (which verifies the signature
# and downloads 5.1 silently), then starts the product launcher "Quelo.exe", which hands the
# silent install over to the updater. Prints what happened and ends with exit code 0 only when
# 5.1 is the current version in "Launcher.xml" and the product was started from it.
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
trap '[ -d "$SERVER_WORK" ] && touch "$SERVER_WORK/stop"' EXIT

say "starting the test update server on 127.0.0.1"
mkdir -p "$SERVER_WORK"
"$PYTHON" "$ROOT/testsupport/updateserver/update_server.py" "$SERVER_WORK" --max-seconds 3600 \
    >"$SERVER_WORK/server.out" 2>&1 &
for _ in $(seq 150); do [ -s "$SERVER_WORK/port" ] && break; sleep 0.1; done
[ -s "$SERVER_WORK/port" ] || fail "the update server did not start"
read -r PORT REFUSING _ <"$SERVER_WORK/port"
HOST="127.0.0.1:$PORT"
echo "  listening at http://$HOST/ (the rule host 127.0.0.1:$REFUSING refuses connections)"

say "making the demo publisher key (quelorelease.py keygen)"
KEY="$DEMO/demo-publisher.key"
PUBLIC="$("$PYTHON" "$ROOT/tools/releasebuilder/quelorelease.py" keygen --out "$KEY")" || fail "keygen"
echo "  secret key $KEY ($(stat -c %a "$KEY")), public key $PUBLIC"

say "building the release build with the demo's settings (scripts/build.sh --release $BUILD)"
mkdir -p "$BUILD"
bash "$ROOT/scripts/build.sh" --release "$BUILD" -- -DQUELO_DEFAULT_UPDATE_HOST="$HOST" \
    -DQUELO_RULE_SERVER_HOST="127.0.0.1:$REFUSING" -DQUELO_PUBLISHER_KEY="$PUBLIC" \
    >"$BUILD/demo-build.log" 2>&1 || { tail -30 "$BUILD/demo-build.log"; fail "the build failed"; }
echo "built: $(ls "$BUILD/bin" | grep -c '\.exe$') programs in $BUILD/bin"

source "$ROOT/scripts/wine-env.sh"
QUELO_NO_XVFB=1 quelo_wine_up "$DEMO"
cleanup() {
    [ -d "$SERVER_WORK" ] && touch "$SERVER_WORK/stop"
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

"$PYTHON" - "$SERVER_WORK/script.json" "$RELEASE" "$HOST" <<'EOF'
import json, os, sys
path, release, host = sys.argv[1:]
script = {"dir": release, "routes": [
    # A new version: the version file's location, the request and serial IDs, silence 1
    # (download and install without asking) and the download host.
    {"path": "/check4update", "status": 200,
     "body": "updateV2.xml\r\nr=20261221\r\nn=4711\r\ns=1\r\ncdnl=%s\r\n" % host},
    {"path": "/check4install", "status": 200, "body": ""},
    {"path": "/report", "status": 200, "body": ""},
    {"path": "/ci/report", "status": 200, "body": ""},
]}
with open(path + ".tmp", "w") as f:
    json.dump(script, f)
os.replace(path + ".tmp", path)
EOF
echo "  serving $RELEASE at http://$HOST/ (check4update answers: new version, silence 1)"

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
echo "  requests the update server received:"
sed -E 's/^/    /' "$SERVER_WORK/requests.log" | cut -c1-220

iconv -f UTF-16 -t UTF-8 "$LOG" | grep -q 'CUpdateChecker::_checkSigningTime, the signature of .* verified' \
    || fail "the check did not verify the signature"
iconv -f UTF-16 -t UTF-8 "$LOG" | grep -q 'CInstaller::validDownload, the kept signed version file verified' \
    || fail "the install run did not verify the signature again"
grep -q '<VersionInfo No="5.1"' "$INSTALL/Launcher.xml" || fail "5.1 is not in Launcher.xml"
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
