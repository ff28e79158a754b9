#!/usr/bin/env python3
"""run_nginx.py <work folder>: runs nginx in the foreground with <work>/nginx.conf (its pid file,
logs and temporary folders all in <work>) for a test program.

Writes "<nginx pid> <lifeline port>" to <work>/nginx.started. The test program connects to the
lifeline port and keeps the connection open; when it closes (the program stops nginx, or ends in
any way) nginx is ended by its PID. Writes <work>/nginx.stopped once nginx has ended.
"""
import os
import select
import signal
import socket
import subprocess
import sys


def main():
    work = sys.argv[1]
    nginx = os.environ.get("QUELO_NGINX", "/usr/sbin/nginx")
    life = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    life.bind(("127.0.0.1", 0))
    life.listen(1)
    proc = subprocess.Popen([nginx, "-p", work + "/", "-e", work + "/error.log", "-c", work + "/nginx.conf"],
                            stdin=subprocess.DEVNULL)
    with open(os.path.join(work, "nginx.started.tmp"), "w") as f:
        f.write("%d %d\n" % (proc.pid, life.getsockname()[1]))
    os.replace(os.path.join(work, "nginx.started.tmp"), os.path.join(work, "nginx.started"))
    conn = None
    try:
        life.settimeout(30)
        conn, _ = life.accept()
        while proc.poll() is None:
            ready, _, _ = select.select([conn], [], [], 0.2)
            if ready and not conn.recv(4096):
                break
    except OSError:
        pass
    finally:
        if proc.poll() is None:
            os.kill(proc.pid, signal.SIGTERM)
            try:
                proc.wait(5)
            except subprocess.TimeoutExpired:
                os.kill(proc.pid, signal.SIGKILL)
                proc.wait()
        if conn:
            conn.close()
        life.close()
        with open(os.path.join(work, "nginx.stopped"), "w") as f:
            f.write("stopped\n")


if __name__ == "__main__":
    main()
