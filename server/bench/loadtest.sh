#!/usr/bin/env bash
# The update server's load test on loopback, with SQLite and with PostgreSQL (Debian's package,
# started here in a folder of its own, not as root): for each store
#   1. check4update through nginx and gunicorn (4 workers) with wrk for DURATION seconds over
#      CONNECTIONS connections, requests spread over 1,000 clients with valid verify keys;
#      asks for >= 2,000 requests/s and a 99th percentile <= 20 ms;
#   2. REPORTS reports (result and experience, half each) sent once each by report_flood.py;
#      asks for exactly REPORTS rows stored, each serial once.
# The per-address rate limit is raised for the run. Bounded: wrk runs for DURATION seconds, the
# reports stop after 300 s. Exit code 0 when every figure is met.
#   server/bench/loadtest.sh [--only sqlite|postgresql] [--out FOLDER]
# Environment: DURATION (10), CONNECTIONS (32), REPORTS (100000), FLOOD_CONNECTIONS (16),
#   SQLITE_SYNCHRONOUS (the server's default, NORMAL; FULL syncs every commit)
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
SERVER="$(dirname "$HERE")"
ROOT="$(dirname "$SERVER")"
PY=/usr/bin/python3
ONLY=""; OUT="$ROOT/build/server-load"
while [ $# -gt 0 ]; do
    case "$1" in --only) ONLY="$2"; shift 2 ;; --out) OUT="$2"; shift 2 ;; *) echo "unknown argument $1" >&2; exit 1 ;; esac
done
DURATION="${DURATION:-10}"; CONNECTIONS="${CONNECTIONS:-32}"; REPORTS="${REPORTS:-100000}"
FLOOD_CONNECTIONS="${FLOOD_CONNECTIONS:-16}"
command -v wrk >/dev/null || { echo "loadtest: wrk is missing (scripts/setup.sh installs it)" >&2; exit 1; }
free_port() { "$PY" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

SRV=""; PG=""
cleanup() {
    [ -n "$SRV" ] && bash "$SERVER/run.sh" stop "$SRV" || true
    [ -n "$PG" ] && bash "$SERVER/postgres.sh" stop "$PG" || true
}
trap cleanup EXIT
status=0
summary=()

run_one() { # store kind
    local kind="$1" db=""
    rm -rf "$OUT/$kind"; mkdir -p "$OUT/$kind"
    if [ "$kind" = postgresql ]; then
        PG="$OUT/$kind/pg"
        db="$(bash "$SERVER/postgres.sh" start "$PG" "$(free_port)")"
    fi
    SRV="$OUT/$kind/server"
    local port; port="$(free_port)"
    "$PY" "$SERVER/quelopub" -C "$SRV" init --port "$port" --app-port "$(free_port)" --workers 4 \
        --rate 10000000 --burst 10000000 ${db:+--database "$db"} \
        ${SQLITE_SYNCHRONOUS:+--sqlite-synchronous "$SQLITE_SYNCHRONOUS"} >/dev/null
    SERVER_DIR="$SERVER" "$PY" - "$SRV" "$OUT/$kind/release" "$OUT/$kind/check.lua" <<'PYEOF'
import os, sys
sys.path.insert(0, os.path.join(os.environ["SERVER_DIR"], "tests"))
import support
srv, rel, lua = sys.argv[1:]
support.setup_folder(srv)
support.make_release(rel, "05010000", "5.1.0.0")
support.quelopub(srv, "publish", rel, "--product", "quelo", "--rollout", "50")
t = support.stamp()
with open(lua, "w") as f:
    f.write("local urls = {\n")
    for uid in range(1, 1001):
        f.write('  "/check4update?pid=quelo&t=%s&sv=04000100&f=0&n=%s&uid=%d&cid=45",\n'
                % (t, support.verify_key("quelo", "04000100", t), uid))
    f.write("}\nlocal i = 0\nrequest = function()\n  i = i % #urls + 1\n  return wrk.format(\"GET\", urls[i])\nend\n"
            "response = function(status, headers, body)\n  if status ~= 200 and status ~= 204 then wrk.thread:stop() end\nend\n")
PYEOF
    bash "$SERVER/run.sh" start "$SRV" >/dev/null
    echo "== $kind: check4update, wrk -t4 -c$CONNECTIONS -d${DURATION}s on 127.0.0.1:$port (4 gunicorn workers)"
    wrk -t4 -c"$CONNECTIONS" -d"${DURATION}s" --latency -s "$OUT/$kind/check.lua" "http://127.0.0.1:$port" \
        | tee "$OUT/$kind/wrk.txt" | sed 's/^/  /'
    local rps p99 errors
    rps="$(awk '/^Requests\/sec:/ {print $2}' "$OUT/$kind/wrk.txt")"
    p99="$(awk '$1 == "99%" {print $2}' "$OUT/$kind/wrk.txt")"
    errors="$(grep -c 'Non-2xx\|Socket errors' "$OUT/$kind/wrk.txt" || true)"
    local p99ms; p99ms="$("$PY" -c 'import sys; v=sys.argv[1]; print(float(v[:-2]) if v.endswith("ms") else float(v[:-2])/1000 if v.endswith("us") else float(v[:-1])*1000)' "$p99")"
    local ok_check=OK
    "$PY" -c 'import sys; sys.exit(0 if float(sys.argv[1]) >= 2000 and float(sys.argv[2]) <= 20 and sys.argv[3] == "0" else 1)' \
        "$rps" "$p99ms" "$errors" || { ok_check=FAILED; status=1; }
    echo "  check4update: $rps requests/s, p99 $p99ms ms, error lines $errors: $ok_check"

    echo "== $kind: $REPORTS reports over $FLOOD_CONNECTIONS connections"
    local tag="load$$"
    local flood; flood="$("$PY" "$HERE/report_flood.py" --host "127.0.0.1:$port" --count "$REPORTS" \
        --connections "$FLOOD_CONNECTIONS" --tag "$tag" --max-seconds 300)" || true
    echo "  $flood"
    local stored
    stored="$(cd "$SERVER" && "$PY" - "$SRV" "$tag" <<'PYEOF'
import sys
from queloserver.config import ServerConfig
from queloserver.store import Store
s = Store(ServerConfig(sys.argv[1]).database)
like = sys.argv[2] + "-%"
rows = 0; distinct = 0
for table in ("result_reports", "experience_reports"):
    rows += int(s.query("SELECT COUNT(*) FROM %s WHERE n LIKE ?" % table, (like,))[0][0])
    distinct += int(s.query("SELECT COUNT(DISTINCT n) FROM %s WHERE n LIKE ?" % table, (like,))[0][0])
print(rows, distinct)
PYEOF
)"
    local rows distinct; read -r rows distinct <<<"$stored"
    local ok_rep=OK
    [ "$rows" = "$REPORTS" ] && [ "$distinct" = "$REPORTS" ] && grep -q " ok $REPORTS failed 0 " <<<"$flood" || { ok_rep=FAILED; status=1; }
    echo "  stored: $rows rows, $distinct distinct serials: $ok_rep"
    summary+=("$kind: check4update $rps req/s, p99 $p99ms ms ($ok_check); reports: $flood; stored $rows, distinct $distinct ($ok_rep)")
    bash "$SERVER/run.sh" stop "$SRV"; SRV=""
    if [ -n "$PG" ]; then bash "$SERVER/postgres.sh" stop "$PG"; PG=""; fi
}

for kind in sqlite postgresql; do
    [ -z "$ONLY" ] || [ "$ONLY" = "$kind" ] || continue
    run_one "$kind"
done
echo; echo "== summary"; printf '  %s\n' "${summary[@]}"
exit $status
