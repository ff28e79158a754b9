"""The server's state: reports, counters and the change log, in SQLite (one file, WAL) or in
PostgreSQL (a connection string). Every statement takes outside values as SQL parameters; the
statements are written once with "?" and turned into "%s" for psycopg2."""
import datetime
import sqlite3
import threading

SCHEMA = [
    """CREATE TABLE IF NOT EXISTS result_reports (
        id {serial}, received_at TEXT NOT NULL, day TEXT NOT NULL,
        success INTEGER NOT NULL, scode INTEGER NOT NULL, r TEXT NOT NULL, n TEXT NOT NULL,
        sv TEXT NOT NULL, tv TEXT NOT NULL, guid TEXT NOT NULL, pid TEXT NOT NULL, t TEXT NOT NULL,
        uid BIGINT NOT NULL, um INTEGER NOT NULL, detail TEXT NOT NULL,
        product TEXT NOT NULL, release_known INTEGER NOT NULL)""",
    """CREATE TABLE IF NOT EXISTS experience_reports (
        id {serial}, received_at TEXT NOT NULL, day TEXT NOT NULL,
        ci INTEGER NOT NULL, r TEXT NOT NULL, n TEXT NOT NULL, sv TEXT NOT NULL, tv TEXT NOT NULL,
        uid BIGINT NOT NULL, um INTEGER NOT NULL, detail TEXT NOT NULL,
        routine TEXT, duration_ms BIGINT, product TEXT NOT NULL, release_known INTEGER NOT NULL)""",
    """CREATE TABLE IF NOT EXISTS counters (
        day TEXT NOT NULL, product TEXT NOT NULL, release TEXT NOT NULL, event TEXT NOT NULL,
        count BIGINT NOT NULL, PRIMARY KEY (day, product, release, event))""",
    """CREATE TABLE IF NOT EXISTS changes (
        id {serial}, at TEXT NOT NULL, product TEXT NOT NULL, action TEXT NOT NULL, detail TEXT NOT NULL)""",
    "CREATE INDEX IF NOT EXISTS result_reports_day ON result_reports (tv, day)",
    "CREATE INDEX IF NOT EXISTS experience_reports_day ON experience_reports (tv, day)",
]

RESULT_FIELDS = ("received_at", "day", "success", "scode", "r", "n", "sv", "tv", "guid", "pid", "t",
                 "uid", "um", "detail", "product", "release_known")
EXPERIENCE_FIELDS = ("received_at", "day", "ci", "r", "n", "sv", "tv", "uid", "um", "detail", "routine",
                     "duration_ms", "product", "release_known")


def now_utc():
    return datetime.datetime.now(datetime.timezone.utc)


def redact(url):
    """The connection string without its password, for messages."""
    if "://" in url and "@" in url.split("://", 1)[1]:
        scheme, rest = url.split("://", 1)
        creds, host = rest.rsplit("@", 1)
        return "%s://%s:***@%s" % (scheme, creds.split(":", 1)[0], host)
    return url


class Store:
    """One connection to the state database; safe to use from several threads of one process
    (a lock serialises them). Open one per process, after a fork."""

    def __init__(self, url, sqlite_synchronous="NORMAL"):
        self.url = url
        self.lock = threading.Lock()
        if url.startswith("postgresql://") or url.startswith("postgres://"):
            import psycopg2  # Debian's python3-psycopg2
            self.kind = "postgresql"
            self.conn = psycopg2.connect(url)
            self.serial = "BIGSERIAL PRIMARY KEY"
        elif url.startswith("sqlite:///"):
            self.kind = "sqlite"
            path = url[len("sqlite:///") - 1:] if url.startswith("sqlite:////") else url[len("sqlite:///"):]
            self.conn = sqlite3.connect(path, timeout=30, isolation_level=None, check_same_thread=False)
            self.conn.execute("PRAGMA journal_mode=WAL")
            if sqlite_synchronous not in ("OFF", "NORMAL", "FULL", "EXTRA"):
                raise ValueError("sqlite_synchronous must be OFF, NORMAL, FULL or EXTRA")
            self.conn.execute("PRAGMA synchronous=" + sqlite_synchronous)
            self.conn.execute("PRAGMA busy_timeout=30000")
            self.serial = "INTEGER PRIMARY KEY AUTOINCREMENT"
        else:
            raise ValueError("the database must be sqlite:///<file> or postgresql://…")

    def close(self):
        with self.lock:
            self.conn.close()

    def _sql(self, text):
        return text.replace("?", "%s") if self.kind == "postgresql" else text

    def _run(self, statements):
        """Runs (sql, params) pairs in one transaction; returns the rows of the last one."""
        with self.lock:
            if self.kind == "sqlite":
                cur = self.conn.cursor()
                cur.execute("BEGIN IMMEDIATE" if any(not s.lstrip().upper().startswith("SELECT")
                                                     for s, _ in statements) else "BEGIN")
                try:
                    rows = None
                    for sql, params in statements:
                        cur.execute(sql, params)
                        rows = cur.fetchall() if cur.description else None
                    cur.execute("COMMIT")
                    return rows
                except BaseException:
                    cur.execute("ROLLBACK")
                    raise
            try:
                with self.conn.cursor() as cur:
                    rows = None
                    for sql, params in statements:
                        cur.execute(self._sql(sql), params)
                        rows = cur.fetchall() if cur.description else None
                self.conn.commit()
                return rows
            except BaseException:
                self.conn.rollback()
                raise

    def create_schema(self):
        self._run([(s.format(serial=self.serial), ()) for s in SCHEMA])

    def query(self, sql, params=()):
        return self._run([(sql, tuple(params))]) or []

    # -- writes -------------------------------------------------------------------------------
    def add_result_report(self, rec):
        sql = "INSERT INTO result_reports (%s) VALUES (%s)" % (", ".join(RESULT_FIELDS),
                                                               ", ".join("?" * len(RESULT_FIELDS)))
        self._run([(sql, tuple(rec[k] for k in RESULT_FIELDS))])

    def add_experience_report(self, rec):
        sql = "INSERT INTO experience_reports (%s) VALUES (%s)" % (", ".join(EXPERIENCE_FIELDS),
                                                                   ", ".join("?" * len(EXPERIENCE_FIELDS)))
        self._run([(sql, tuple(rec[k] for k in EXPERIENCE_FIELDS))])

    def add_counts(self, counts):
        """counts: {(day, product, release, event): n}; added in one transaction."""
        if not counts:
            return
        sql = ("INSERT INTO counters (day, product, release, event, count) VALUES (?, ?, ?, ?, ?) "
               "ON CONFLICT (day, product, release, event) DO UPDATE SET count = counters.count + excluded.count")
        self._run([(sql, key + (n,)) for key, n in sorted(counts.items())])

    def log_change(self, product, action, detail, at=None):
        at = (at or now_utc()).strftime("%Y-%m-%dT%H:%M:%SZ")
        self._run([("INSERT INTO changes (at, product, action, detail) VALUES (?, ?, ?, ?)",
                    (at, product, action, detail))])
        return at

    # -- reads --------------------------------------------------------------------------------
    def changes(self, product=None):
        if product:
            return self.query("SELECT at, product, action, detail FROM changes WHERE product = ? ORDER BY id",
                              (product,))
        return self.query("SELECT at, product, action, detail FROM changes ORDER BY id")

    def counter_rows(self, product):
        return self.query("SELECT day, release, event, count FROM counters WHERE product = ? "
                          "ORDER BY day, release, event", (product,))

    def result_rows(self, product):
        """(day, tv, success, scode, count) of the product's result reports."""
        return self.query("SELECT day, tv, success, scode, COUNT(*) FROM result_reports WHERE product = ? "
                          "GROUP BY day, tv, success, scode ORDER BY day, tv", (product,))

    def experience_rows(self, product):
        return self.query("SELECT day, tv, ci, routine, COUNT(*), AVG(duration_ms) FROM experience_reports "
                          "WHERE product = ? GROUP BY day, tv, ci, routine ORDER BY day, tv", (product,))

    def flagged_count(self):
        a = self.query("SELECT COUNT(*) FROM result_reports WHERE release_known = 0")[0][0]
        b = self.query("SELECT COUNT(*) FROM experience_reports WHERE release_known = 0")[0][0]
        return int(a) + int(b)
