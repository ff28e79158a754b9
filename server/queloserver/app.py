"""The WSGI application behind nginx: check4update, check4install, report, ci/report, the
download counter that nginx asks before it serves a package, and the dashboard.

A check answers from the product's rules alone (no database round trip): the checks are counted
in memory and added to the database's counters by a thread once per flush interval (and when
the worker ends). A report is stored in one statement before it is answered, so a report that
got 200 is stored and a report that did not is not stored at all."""
import datetime
import json
import os
import re
import secrets
import sys
import threading
import time

from . import config, query, rules
from .store import Store, now_utc

FILE_RE = re.compile(r"^[A-Za-z0-9_-][A-Za-z0-9._-]{0,200}$")
JSON_DETAIL_RE = re.compile(r'^\{"([^"\\]{1,64})":(-?[0-9]{1,12})\}$')


def _reply(start_response, status, body=b"", ctype="text/plain; charset=utf-8", extra=()):
    if isinstance(body, str):
        body = body.encode("utf-8")
    headers = [("Content-Type", ctype), ("Content-Length", str(len(body))), ("Cache-Control", "no-store")]
    headers.extend(extra)
    start_response(status, headers)
    return [body]


STATUS = {200: "200 OK", 204: "204 No Content", 400: "400 Bad Request", 403: "403 Forbidden",
          404: "404 Not Found", 405: "405 Method Not Allowed", 500: "500 Internal Server Error"}


class Counters:
    """Counts per (day, product, release, event), added to the database in one transaction."""

    def __init__(self):
        self.lock = threading.Lock()
        self.counts = {}

    def add(self, product, release, event, n=1):
        key = (now_utc().strftime("%Y-%m-%d"), product, release, event)
        with self.lock:
            self.counts[key] = self.counts.get(key, 0) + n

    def take(self):
        with self.lock:
            out, self.counts = self.counts, {}
        return out

    def give_back(self, counts):
        with self.lock:
            for k, n in counts.items():
                self.counts[k] = self.counts.get(k, 0) + n


class Application:
    def __init__(self, folder, local_now=None):
        self.cfg = config.ServerConfig(folder)
        self.products = config.ProductRules(self.cfg.products_dir, time.monotonic)
        self.local_now = local_now or datetime.datetime.now
        self.counters = Counters()
        self._store = None
        self._store_pid = None
        self._flusher = None
        self._stop = threading.Event()

    # -- the database, one connection per process ----------------------------------------------
    def store(self):
        if self._store is None or self._store_pid != os.getpid():
            self._store = Store(self.cfg.database, self.cfg.sqlite_synchronous)
            self._store_pid = os.getpid()
            self._flusher = threading.Thread(target=self._flush_loop, daemon=True)
            self._flusher.start()
        return self._store

    def _flush_loop(self):
        while not self._stop.wait(self.cfg.counter_flush_seconds):
            self.flush()

    def flush(self):
        counts = self.counters.take()
        if not counts:
            return
        try:
            self.store().add_counts(counts)
        except Exception as e:   # the database is away for a moment: keep the counts for the next try
            self.counters.give_back(counts)
            print("queloserver: counters not stored: %s" % type(e).__name__, file=sys.stderr)

    def close(self):
        self._stop.set()
        if self._store is not None and self._store_pid == os.getpid():
            self.flush()

    # -- WSGI ---------------------------------------------------------------------------------
    def __call__(self, environ, start_response):
        path = environ.get("PATH_INFO", "")
        if environ.get("REQUEST_METHOD") not in ("GET", "HEAD"):
            return _reply(start_response, STATUS[405], "only GET\n", extra=[("Allow", "GET, HEAD")])
        qs = environ.get("QUERY_STRING", "")
        try:
            self.store()
            if path == "/check4update":
                status, body = self.check4update(qs)
            elif path == "/check4install":
                status, body = self.check4install(qs)
            elif path == "/report":
                status, body = self.report(qs)
            elif path == "/ci/report":
                status, body = self.ci_report(qs)
            elif path == "/_download":
                status, body = self.count_download(environ.get("HTTP_X_ORIGINAL_URI", ""),
                                                   environ.get("HTTP_X_ORIGINAL_RANGE", ""))
            elif path == "/healthz":
                status, body = 200, "ok\n"
            elif path == "/dashboard" or path.startswith("/dashboard/"):
                from . import dashboard   # matplotlib is loaded by the first dashboard request only
                return dashboard.serve(self, path, qs, start_response)
            else:
                status, body = 404, "not found\n"
        except query.BadQuery as e:
            status, body = 400, str(e) + "\n"
        return _reply(start_response, STATUS[status], body if status != 204 else b"")

    def _q(self, qs):
        return query.parse(qs, self.cfg.max_value, self.cfg.max_detail)

    # -- the endpoints --------------------------------------------------------------------------
    def check4update(self, qs):
        q = self._q(qs)
        query.need(q, ("pid", "t", "sv", "f", "n"))
        pid, t, sv, n = (query.text(q, k) for k in ("pid", "t", "sv", "n"))
        query.integer(q, "f")
        uid = query.integer(q, "uid", lo=-(1 << 31), hi=(1 << 32) - 1)
        cid = query.integer(q, "cid", lo=-(1 << 31), hi=(1 << 32) - 1)
        query.integer(q, "yid")
        r = self.products.get(pid)
        if r is None:
            return 404, "unknown product\n"
        ok, why = rules.key_accepted(r, pid, sv, t, n, self.local_now())
        if not ok:
            self.counters.add(pid, "", "denied")
            return 403, why + "\n"
        d = rules.decide_check(r, sv, uid, cid)
        self.counters.add(pid, d.offer or r["channels"][d.channel].get("release", ""), "check_" + d.event)
        if not d.offer:
            return 204, ""
        hosts = r.get("download_hosts") or [self.cfg.public_host + "/releases"]
        cdnl = "|".join("%s/%s/%s" % (h.rstrip("/"), pid, d.offer) for h in hosts)
        body = "updateV2.xml\r\nr=%s.%s\r\nn=%s\r\ns=%d\r\ncdnl=%s\r\n" % (
            d.channel, d.offer, secrets.token_hex(8), d.silence, cdnl)
        return 200, body

    def check4install(self, qs):
        q = self._q(qs)
        query.need(q, ("r", "pid", "t", "n", "sv", "tv", "f"))
        pid, tv = query.text(q, "pid"), query.text(q, "tv")
        for k in ("r", "t", "n", "sv"):
            query.text(q, k)
        for k in ("f", "uid", "yid"):
            query.integer(q, k)
        r = self.products.get(pid)
        if r is None:
            return 404, "unknown product\n"
        if rules.install_allowed(r, tv):
            self.counters.add(pid, tv, "install_go")
            return 200, ""
        self.counters.add(pid, tv, "install_stopped")
        return 204, ""

    def _release_of(self, tv, pid, r):
        """(product, known) for a report's target version."""
        self.products.refresh()
        if pid and pid in self.products.rules and tv in self.products.rules[pid]["releases"]:
            return pid, 1
        product = self.products.known_releases.get(tv)
        if product:
            return product, 1
        if not pid and "." in r:   # the rule ID of an offer is "<channel>.<release>"
            product = self.products.known_releases.get(r.rsplit(".", 1)[1], "")
        return pid or product or "", 0

    def report(self, qs):
        q = self._q(qs)
        query.need(q, ("r", "n", "s", "sv", "scode"))
        success = query.integer(q, "s", lo=0, hi=1)
        rec = {k: query.text(q, k) for k in ("r", "n", "sv", "tv", "guid", "pid", "t")}
        rec.update(success=success, scode=query.integer(q, "scode", lo=-(1 << 31), hi=(1 << 32) - 1),
                   uid=query.integer(q, "uid", lo=-(1 << 31), hi=(1 << 32) - 1),
                   um=query.integer(q, "um", lo=-(1 << 31), hi=(1 << 31) - 1), detail=q.get("detail", ""))
        product, known = self._release_of(rec["tv"], rec["pid"], rec["r"])
        now = now_utc()
        rec.update(received_at=now.strftime("%Y-%m-%dT%H:%M:%S.%fZ"), day=now.strftime("%Y-%m-%d"),
                   product=product, release_known=known)
        self.store().add_result_report(rec)
        return 200, "stored\n" if known else "stored, unknown release\n"

    def ci_report(self, qs):
        q = self._q(qs)
        query.need(q, ("ci", "r", "n", "sv"))
        rec = {k: query.text(q, k) for k in ("r", "n", "sv", "tv")}
        rec.update(ci=query.integer(q, "ci", lo=-(1 << 31), hi=(1 << 31) - 1),
                   uid=query.integer(q, "uid", lo=-(1 << 31), hi=(1 << 32) - 1),
                   um=query.integer(q, "um", lo=-(1 << 31), hi=(1 << 31) - 1), detail=q.get("detail", ""))
        m = JSON_DETAIL_RE.match(rec["detail"])
        rec["routine"], rec["duration_ms"] = (m.group(1), int(m.group(2))) if m else (None, None)
        if rec["detail"] and not m:
            try:   # another shape of JSON is kept as it is; what is not JSON is refused
                json.loads(rec["detail"])
            except ValueError:
                raise query.BadQuery("malformed query: detail is not JSON")
        product, known = self._release_of(rec["tv"], "", rec["r"])
        now = now_utc()
        rec.update(received_at=now.strftime("%Y-%m-%dT%H:%M:%S.%fZ"), day=now.strftime("%Y-%m-%d"),
                   product=product, release_known=known)
        self.store().add_experience_report(rec)
        return 200, "stored\n" if known else "stored, unknown release\n"

    def count_download(self, uri, byte_range):
        """nginx asks before it serves a package: a request from the first byte is counted as one
        download of its release (a resumed one is not counted again); the answer is always yes."""
        if byte_range and not byte_range.replace(" ", "").startswith("bytes=0-"):
            return 204, ""
        parts = uri.split("?", 1)[0].split("/")
        # /releases/<product>/<release>/(packs|patch)/<file>: a file that is there
        if len(parts) == 6 and parts[1] == "releases" and parts[4] in ("packs", "patch") \
                and FILE_RE.match(parts[5]):
            product, release = parts[2], parts[3]
            r = self.products.get(product)
            if r is not None and release in r["releases"] and os.path.isfile(
                    os.path.join(self.cfg.releases, product, release, parts[4], parts[5])):
                self.counters.add(product, release, "download")
        return 204, ""


def make_app(folder=None):
    return Application(folder or os.environ["QUELO_SERVER_CONFIG"])
