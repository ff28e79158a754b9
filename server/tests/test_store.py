"""The same requests give the same stored rows and figures in SQLite and in PostgreSQL (Debian's
server, started for this test in a temporary folder, not as root)."""
import datetime
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
import support  # noqa: E402
from queloserver import app as appmod, config, figures  # noqa: E402
from queloserver.store import Store  # noqa: E402

NOW = datetime.datetime.now()
T = NOW.strftime("%Y%m%d%H%M%S")


class BothStoresTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="queloserver-store-")
        os.chmod(cls.dir, 0o755)   # the postgres user reaches its folder inside
        cls.pg = os.path.join(cls.dir, "pg")
        try:
            cls.pg_url = support.start_postgres(cls.pg)
        except AssertionError:
            shutil.rmtree(cls.dir, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        support.stop_postgres(cls.pg)
        shutil.rmtree(cls.dir, ignore_errors=True)

    def run_requests(self, name, database):
        srv = os.path.join(self.dir, name)
        support.setup_folder(srv, port=9999, **({"database": database} if database else {}))
        support.quelopub(srv, "publish", support.make_release(os.path.join(self.dir, name + "-r"), "05010000", "5.1"),
                         "--product", "quelo", "--rollout", "100")
        app = appmod.Application(srv, local_now=lambda: NOW)
        answers = []

        def get(path, qs):
            got = []
            b"".join(app({"REQUEST_METHOD": "GET", "PATH_INFO": path, "QUERY_STRING": qs},
                         lambda status, headers: got.append(status)))
            answers.append(got[0])
        n = support.verify_key("quelo", "04000100", T)
        for uid in range(20):
            get("/check4update", "pid=quelo&t=%s&sv=04000100&f=0&n=%s&uid=%d" % (T, n, uid))
        get("/report", "r=stable.05010000&n=1&s=1&sv=04000100&tv=05010000&scode=0&guid=ab")
        get("/report", "r=stable.05010000&n=2&s=0&sv=04000100&tv=05010000&scode=301&detail=it%27s%20%22x%22%3B--")
        get("/report", "r=1&n=3&s=0&sv=04000100&tv=07070000&scode=302")
        get("/ci/report", "ci=2501&r=stable.05010000&n=4&sv=04000100&tv=05010000&detail=%7B%22install%22%3A77%7D")
        get("/check4install", "r=stable.05010000&pid=quelo&t=%s&n=5&sv=04000100&tv=05010000&f=0" % T)
        app.flush()
        app.flush()   # nothing new: adds nothing
        get("/check4update", "pid=quelo&t=%s&sv=04000100&f=0&n=%s&uid=1" % (T, n))
        app.close()
        store = Store(config.ServerConfig(srv).database)
        rows = store.query("SELECT success, scode, r, n, tv, detail, product, release_known FROM result_reports "
                           "ORDER BY n")
        exp = store.query("SELECT ci, routine, duration_ms FROM experience_reports")
        figs = figures.product_figures(store, "quelo")
        changes = [c[2] for c in store.changes()]
        return answers, [tuple(r) for r in rows], [tuple(e) for e in exp], figs, changes, store.flagged_count()

    def test_sqlite_and_postgresql_store_the_same(self):
        lite = self.run_requests("lite", "")
        pg = self.run_requests("pg", self.pg_url)
        self.assertEqual(lite, pg)
        answers, rows, exp, figs, changes, flagged = pg
        self.assertEqual(rows[1], (0, 301, "stable.05010000", "2", "05010000", "it's \"x\";--", "quelo", 1))
        self.assertEqual(exp, [(2501, "install", 77)])
        row = figs[("05010000", datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d"))]
        self.assertEqual((row["checks"], row["offers"], row["installed"], row["failed"], row["install_go"]),
                         (21, 21, 1, 1, 1))
        self.assertEqual(changes, ["init", "product", "publish"])
        self.assertEqual(flagged, 1)


if __name__ == "__main__":
    unittest.main()
