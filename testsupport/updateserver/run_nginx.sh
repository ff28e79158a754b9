#!/bin/sh
# run_nginx.sh <work folder>: runs nginx in the foreground with <work>/nginx.conf (its pid file,
# logs and temporary folders all in <work>), and ends it by its PID when the process that
# started this script ends. Writes <work>/nginx.stopped once nginx has ended.
work="$1"
parent=$PPID
nginx="${QUELO_NGINX:-/usr/sbin/nginx}"
"$nginx" -p "$work/" -e "$work/error.log" -c "$work/nginx.conf" &
pid=$!
echo "$pid" > "$work/nginx.started"
while kill -0 "$pid" 2>/dev/null; do
    if ! kill -0 "$parent" 2>/dev/null; then
        kill -TERM "$pid"
        break
    fi
    sleep 0.2
done
wait "$pid" 2>/dev/null
echo stopped > "$work/nginx.stopped"
