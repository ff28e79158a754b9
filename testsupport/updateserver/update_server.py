#!/usr/bin/env python3
"""A scriptable stand-in for the update server and the download hosts, for tests on 127.0.0.1.

Started with a work folder (see README.md). It binds 127.0.0.1 on a free port, also holds a
second port bound but not listening (connections to it are refused), and writes
"<port> <refusing port> <pid>" to <work>/port once it accepts requests.

Behaviour comes from <work>/script.json, read again whenever the file changes, so a test may
change it between requests. Every request line is appended to <work>/requests.log before the
answer is sent. The server ends when the test program's lifeline connection ("GET /__lifeline", held open
and never answered or recorded) closes, which happens when the program ends in any way; when
<work>/stop appears; or after --max-seconds.
"""
import argparse
import json
import os
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

STOPPING = threading.Event()


class Script:
    """The routes of script.json and how often each has been used."""

    def __init__(self, work):
        self.path = os.path.join(work, "script.json")
        self.lock = threading.Lock()
        self.stamp = None
        self.routes = []
        self.default_dir = None
        self.uses = []

    def _reload(self):
        try:
            st = os.stat(self.path)
            stamp = (st.st_mtime_ns, st.st_size, st.st_ino)
        except OSError:
            stamp = None
        if stamp == self.stamp:
            return
        data = {}
        if stamp is not None:
            try:
                with open(self.path, "r", encoding="utf-8") as f:
                    data = json.load(f)
            except (OSError, ValueError) as e:
                sys.stderr.write("update_server: bad script: %s\n" % e)
                data = {}
        self.stamp = stamp
        self.routes = data.get("routes", [])
        self.default_dir = data.get("dir")
        self.uses = [0] * len(self.routes)

    def match(self, path, query):
        """The first route for this path whose use count is not spent (a copy), or None."""
        with self.lock:
            self._reload()
            for i, r in enumerate(self.routes):
                want = r.get("path", "*")
                if want.endswith("*"):
                    if not path.startswith(want[:-1]):
                        continue
                elif path != want:
                    continue
                if r.get("query") and r["query"] not in query:
                    continue
                times = r.get("times", 0)
                if times and self.uses[i] >= times:
                    continue
                self.uses[i] += 1
                route = dict(r)
                if want.endswith("*"):
                    route["_rest"] = path[len(want) - 1:]
                return route
            return {"dir": self.default_dir, "_rest": path} if self.default_dir else None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "QueloTestServer/1"

    def log_message(self, fmt, *args):
        pass

    def _record(self):
        line = self.requestline + "\n"
        with self.server.log_lock:
            with open(self.server.log_path, "a", encoding="utf-8", newline="\n") as f:
                f.write(line)
                f.flush()

    def do_GET(self):
        if self.path == "/__lifeline":
            # The test program holds this connection open for as long as it runs; when it
            # closes (stop(), or the process ending in any way) the server ends.
            try:
                while self.rfile.read(1):
                    pass
            except OSError:
                pass
            self.close_connection = True
            STOPPING.set()
            threading.Thread(target=self.server.shutdown, daemon=True).start()
            return
        self._record()
        target = self.path
        path, _, query = target.partition("?")
        route = self.server.script.match(path, query)
        if route is None:
            return self._send(404, b"not found\n")
        delay = route.get("delay_ms", 0)
        if delay:
            end = time.time() + delay / 1000.0
            while time.time() < end and not STOPPING.is_set():
                time.sleep(min(0.02, max(0.0, end - time.time())))
        if route.get("silent"):
            # Take the request and never answer; the connection stays open.
            while not STOPPING.is_set():
                time.sleep(0.05)
            self.close_connection = True
            return
        if route.get("endless"):
            return self._send_endless(route)
        if route.get("close"):
            # Drop the connection without an answer.
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return
        status = route.get("status", 200)
        body = None
        if "body" in route:
            body = route["body"].encode("utf-8") if isinstance(route["body"], str) else bytes(route["body"])
        elif "body_hex" in route:
            body = bytes.fromhex(route["body_hex"])
        elif route.get("dir"):
            rest = route.get("file") or route.get("_rest", "")
            full = os.path.normpath(os.path.join(route["dir"], rest.lstrip("/")))
            root = os.path.normpath(route["dir"])
            if not (full == root or full.startswith(root + os.sep)) or not os.path.isfile(full):
                return self._send(404, b"not found\n")
            if route.get("corrupt") or route.get("stall_after") is not None or route.get("no_length"):
                with open(full, "rb") as f:
                    body = f.read()
            else:
                return self._send_file(status, full, route)
        else:
            body = b""
        if route.get("corrupt") and body:
            body = bytes([body[0] ^ 0xFF]) + body[1:]
        self._send(status, body, route)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        if length:
            self.rfile.read(length)
        self.do_GET()

    def _headers(self, status, length, route):
        self.send_response(status)
        for k, v in (route or {}).get("headers", {}).items():
            self.send_header(k, v)
        if length is not None:
            self.send_header("Content-Length", str(length))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()

    def _send(self, status, body, route=None):
        route = route or {}
        no_body = status in (204, 304) or 100 <= status < 200
        if no_body:
            self.send_response(status)
            for k, v in route.get("headers", {}).items():
                self.send_header(k, v)
            self.end_headers()
            return
        length = None if route.get("no_length") else len(body)
        self._headers(status, length, route)
        stall = route.get("stall_after")
        if stall is not None:
            self.wfile.write(body[:stall])
            self.wfile.flush()
            end = time.time() + route.get("stall_seconds", 60)
            while time.time() < end and not STOPPING.is_set():
                time.sleep(0.05)
            if route.get("resume"):
                self.wfile.write(body[stall:])
                return
            self.close_connection = True
            return
        self.wfile.write(body)
        if length is None:
            self.wfile.flush()

    def _send_endless(self, route):
        # A body without Content-Length that never ends: pieces until the client closes.
        self._headers(route.get("status", 200), None, route)
        piece = b"e" * max(1, int(route.get("endless_piece", 65536)))
        interval = route.get("endless_interval_ms", 0) / 1000.0
        try:
            while not STOPPING.is_set():
                self.wfile.write(piece)
                self.wfile.flush()
                if interval:
                    time.sleep(interval)
        except OSError:
            pass
        self.close_connection = True

    def _send_file(self, status, full, route):
        size = os.path.getsize(full)
        self._headers(status, size, route)
        with open(full, "rb") as f:
            while True:
                chunk = f.read(1 << 20)
                if not chunk:
                    break
                self.wfile.write(chunk)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False

    def handle_error(self, request, client_address):
        # A client that closes its end mid-answer (a cancelled download) is expected.
        pass


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("work", help="work folder: script.json, requests.log, port, stop")
    ap.add_argument("--max-seconds", type=float, default=600.0)
    args = ap.parse_args()
    work = args.work

    refusing = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    refusing.bind(("127.0.0.1", 0))  # bound, never listening: connections are refused

    server = Server(("127.0.0.1", 0), Handler)
    server.script = Script(work)
    server.log_path = os.path.join(work, "requests.log")
    server.log_lock = threading.Lock()
    open(server.log_path, "a").close()

    port_file = os.path.join(work, "port")
    with open(port_file + ".tmp", "w") as f:
        f.write("%d %d %d\n" % (server.server_address[1], refusing.getsockname()[1], os.getpid()))
    os.replace(port_file + ".tmp", port_file)

    def watch():
        end = time.time() + args.max_seconds
        stop_file = os.path.join(work, "stop")
        while True:
            if STOPPING.is_set() or os.path.exists(stop_file) or time.time() > end:
                break
            time.sleep(0.1)
        STOPPING.set()
        server.shutdown()

    threading.Thread(target=watch, daemon=True).start()
    try:
        server.serve_forever(poll_interval=0.1)
    finally:
        server.server_close()
        refusing.close()
        with open(os.path.join(work, "stopped"), "w") as f:
            f.write("stopped\n")


if __name__ == "__main__":
    main()
