#!/usr/bin/env bash
# A PostgreSQL server of Debian's package in a folder of its own, for the load test and tests:
#   server/postgres.sh start <folder> <port>   initdb (once) and start on 127.0.0.1:<port>;
#                                              prints the connection string of database "quelo"
#   server/postgres.sh stop <folder>
# It never runs as root: when started by root it runs as the system user "postgres", which then
# owns the folder. Trust authentication, loopback only, the socket in the folder.
set -euo pipefail
cmd="${1:-}"; dir="${2:-}"; port="${3:-}"
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start <folder> <port> | stop <folder>" >&2; exit 1; }
BIN="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)"
[ -x "$BIN/initdb" ] || { echo "postgres.sh: PostgreSQL is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
mkdir -p "$dir"; dir="$(cd "$dir" && pwd)"
as_pg() {
    if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
case "$cmd" in
start)
    [ -n "$port" ] || { echo "postgres.sh: a port is needed" >&2; exit 1; }
    [ "$(id -u)" = 0 ] && chown postgres: "$dir"
    if [ ! -s "$dir/data/PG_VERSION" ]; then
        as_pg mkdir -p "$dir/data"
        as_pg "$BIN/initdb" -D "$dir/data" -A trust -U postgres -E UTF8 >"$dir/initdb.log" 2>&1 \
            || { tail -5 "$dir/initdb.log" >&2; exit 1; }
    fi
    as_pg "$BIN/pg_ctl" -D "$dir/data" -w -t 60 -l "$dir/postgres.log" \
        -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c max_connections=100" start >/dev/null \
        || { tail -5 "$dir/postgres.log" >&2; exit 1; }
    as_pg "$BIN/psql" -h 127.0.0.1 -p "$port" -U postgres -d postgres -tAc \
        "SELECT 1 FROM pg_database WHERE datname = 'quelo'" | grep -q 1 \
        || as_pg "$BIN/createdb" -h 127.0.0.1 -p "$port" -U postgres quelo
    echo "postgresql://postgres@127.0.0.1:$port/quelo" ;;
stop)
    [ -s "$dir/data/postmaster.pid" ] && as_pg "$BIN/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null
    true ;;
*) echo "usage: $0 start <folder> <port> | stop <folder>" >&2; exit 1 ;;
esac
