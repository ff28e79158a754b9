#!/usr/bin/env bash
# Starts or stops the update server of a server folder (made by "quelopub -C <folder> init"):
#   server/run.sh start <folder>    nginx on 127.0.0.1:<port> in front of gunicorn on 127.0.0.1:<app_port>
#   server/run.sh stop <folder>     ends both by the process ids in <folder>/run/
#   server/run.sh status <folder>
# Everything the two write (pid files, logs, temporary folders, their configurations) lies in
# <folder>/run/. Python modules come from Debian's packages: /usr/bin/python3 runs the server.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
PY=/usr/bin/python3
cmd="${1:-}"; folder="${2:-}"
[ -n "$cmd" ] && [ -n "$folder" ] || { echo "usage: $0 start|stop|status <server folder>" >&2; exit 1; }
folder="$(cd "$folder" && pwd)"
run="$folder/run"

alive() { [ -s "$1" ] && kill -0 "$(cat "$1")" 2>/dev/null; }

stop_pid() { # the pid file, the name for messages
    if alive "$1"; then
        local pid; pid="$(cat "$1")"
        kill -TERM "$pid"
        for _ in $(seq 150); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        if kill -0 "$pid" 2>/dev/null; then echo "run.sh: $2 ($pid) did not end; killing it" >&2; kill -KILL "$pid"; fi
    fi
    rm -f "$1"
}

case "$cmd" in
start)
    if alive "$run/nginx.pid" || alive "$run/gunicorn.pid"; then echo "run.sh: already running in $folder" >&2; exit 1; fi
    read -r port app_port < <(cd "$HERE" && "$PY" -m queloserver.runconf "$folder")
    (cd "$HERE" && "$PY" -c "import sys; from queloserver.config import ServerConfig; from queloserver.store import Store; Store(ServerConfig(sys.argv[1]).database).create_schema()" "$folder")
    "$PY" -m gunicorn --config "$run/gunicorn.conf.py" --daemon queloserver.wsgi:application
    /usr/sbin/nginx -p "$run/" -e "$run/nginx-error.log" -c "$run/nginx.conf"
    for _ in $(seq 150); do
        if curl -fsS -o /dev/null "http://127.0.0.1:$port/healthz" 2>/dev/null; then
            echo "run.sh: serving http://127.0.0.1:$port/ (gunicorn on 127.0.0.1:$app_port)"; exit 0
        fi
        sleep 0.1
    done
    echo "run.sh: the server did not answer on 127.0.0.1:$port" >&2
    tail -5 "$run/gunicorn.log" "$run/nginx-error.log" >&2 || true
    stop_pid "$run/nginx.pid" nginx; stop_pid "$run/gunicorn.pid" gunicorn
    exit 1 ;;
stop)
    stop_pid "$run/nginx.pid" nginx
    stop_pid "$run/gunicorn.pid" gunicorn ;;
status)
    for p in nginx gunicorn; do
        if alive "$run/$p.pid"; then echo "$p running ($(cat "$run/$p.pid"))"; else echo "$p stopped"; fi
    done ;;
*) echo "usage: $0 start|stop|status <server folder>" >&2; exit 1 ;;
esac
