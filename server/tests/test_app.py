"""The application in this process (WSGI calls, a SQLite file in a temporary folder) with the
publisher's command line: what each endpoint answers and stores, bad input, the change log."""
import datetime
import io
import json
import os
import shutil
import sqlite3
import sys
import tempfile
import unittest
from contextlib import redirect_stderr, redirect_stdout

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
import support  # noqa: E402
from queloserver import app as appmod, cli  # noqa: E402

NOW = datetime.datetime(2026, 12, 21, 15, 30, 0)
T = NOW.strftime("%Y%m%d%H%M%S")


def pub(folder, *args):
    out, err = io.StringIO(), io.StringIO()
    with redirect_stdout(out), redirect_stderr(err):
        rc = cli.main(["-C", folder] + list(args))
    return rc, out.getvalue(), err.getvalue()


class AppTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="queloserver-app-")
        self.srv = os.path.join(self.dir, "srv")
        self.assertEqual(pub(self.srv, "init", "--port", "9999")[0], 0)
        with open(os.path.join(self.dir, "key"), "w") as f:
            f.write(support.KEY)
        self.assertEqual(pub(self.srv, "product", "quelo", "--verify-key-file", os.path.join(self.dir, "key"))[0], 0)
        support.make_release(os.path.join(self.dir, "r51"), "05010000", "5.1.0.0")
        rc, _, err = pub(self.srv, "publish", os.path.join(self.dir, "r51"), "--product", "quelo", "--rollout", "100")
        self.assertEqual(rc, 0, err)
        self.app = appmod.Application(self.srv, local_now=lambda: NOW)

    def tearDown(self):
        self.app.close()
        shutil.rmtree(self.dir)

    def get(self, path, qs=""):
        got = {}

        def start(status, headers):
            got["status"] = int(status.split()[0])
        body = b"".join(self.app({"REQUEST_METHOD": "GET", "PATH_INFO": path, "QUERY_STRING": qs}, start))
        return got["status"], body.decode("utf-8")

    def check_qs(self, sv="04000100", uid=123, cid=45, t=T, key=support.KEY, pid="quelo"):
        n = support.verify_key(pid, sv, t, key)
        return "pid=%s&t=%s&sv=%s&f=0&n=%s&uid=%d&cid=%d" % (pid, t, sv, n, uid, cid)

    def db(self, sql):
        self.app.flush()
        with sqlite3.connect(os.path.join(self.srv, "state.db")) as c:
            return c.execute(sql).fetchall()

    def rows(self):
        return self.db("SELECT COUNT(*) FROM result_reports")[0][0] + self.db("SELECT COUNT(*) FROM experience_reports")[0][0]

    def reload(self):
        self.app.products.refresh(force=True)

    def test_an_offer_names_the_version_file_the_ids_the_silence_and_the_download_host(self):
        status, body = self.get("/check4update", self.check_qs())
        self.assertEqual(status, 200)
        lines = body.split("\r\n")
        self.assertEqual(lines[0], "updateV2.xml")
        self.assertEqual(lines[1], "r=stable.05010000")
        self.assertRegex(lines[2], r"^n=[0-9a-f]{16}$")
        self.assertEqual(lines[3], "s=1")
        self.assertEqual(lines[4], "cdnl=127.0.0.1:9999/releases/quelo/05010000")
        self.assertEqual(lines[5:], [""])
        # the client tests each line for "r=", then "n=", then "s=": no later line may hold them
        for i, line in enumerate(lines[2:], 2):
            self.assertNotIn("r=", line)
            if i > 2:
                self.assertNotIn("n=", line)
        # two offers carry two serials
        self.assertNotEqual(self.get("/check4update", self.check_qs())[1].split("\r\n")[2], lines[2])

    def test_check_answers(self):
        cases = [
            (self.check_qs(sv="05010000"), 204),                              # already at the newest
            (self.check_qs(key="x" * 48), 403),                                # wrong verify key
            (self.check_qs(t=(NOW - datetime.timedelta(hours=16)).strftime("%Y%m%d%H%M%S")), 403),
            (self.check_qs(pid="other"), 404),
        ]
        for qs, status in cases:
            with self.subTest(qs=qs):
                got, body = self.get("/check4update", qs)
                self.assertEqual(got, status, body)
                if status != 200:
                    self.assertNotIn("updateV2.xml", body)
        self.assertEqual(self.get("/check4update", self.check_qs())[0], 200)
        events = dict(self.db("SELECT event, count FROM counters"))
        self.assertEqual(events["check_latest"], 1)
        self.assertEqual(events["check_offer"], 1)
        self.assertEqual(events["denied"], 2)

    def test_the_rollout_set_by_the_command_line_decides_who_gets_the_offer(self):
        self.assertEqual(pub(self.srv, "rollout", "quelo", "stable", "20")[0], 0)
        self.reload()
        answers = {uid: self.get("/check4update", self.check_qs(uid=uid, cid=0))[0] for uid in range(1, 200)}
        inside = {u for u, s in answers.items() if s == 200}
        self.assertTrue(0 < len(inside) < 100)
        self.assertEqual(set(answers.values()), {200, 204})
        self.assertEqual(pub(self.srv, "rollout", "quelo", "stable", "60")[0], 0)
        self.reload()
        grown = {u for u in range(1, 200) if self.get("/check4update", self.check_qs(uid=u, cid=0))[0] == 200}
        self.assertTrue(inside < grown)

    def install_qs(self, tv="05010000"):
        return "r=stable.%s&pid=quelo&t=%s&n=abcdef&sv=04000100&tv=%s&f=0&uid=123" % (tv, T, tv)

    def test_a_pulled_release_is_refused_at_check4install_until_restored(self):
        self.assertEqual(self.get("/check4install", self.install_qs())[0], 200)
        self.assertEqual(pub(self.srv, "pull", "quelo", "05010000")[0], 0)
        self.reload()
        self.assertEqual(self.get("/check4install", self.install_qs())[0], 204)
        self.assertEqual(self.get("/check4update", self.check_qs())[0], 204)   # and no longer offered
        self.assertEqual(pub(self.srv, "restore", "quelo", "05010000")[0], 0)
        self.reload()
        self.assertEqual(self.get("/check4install", self.install_qs())[0], 200)
        self.assertEqual(self.get("/check4install", self.install_qs("07000000"))[0], 204)   # never published

    def test_reports_are_stored_decoded(self):
        detail = "CInstaller::_doInstall (extract failed) a=b & c [UE_x] é"
        from urllib.parse import quote
        status, body = self.get("/report", "r=stable.05010000&n=4711&s=0&sv=04000100&tv=05010000&guid=3-%s"
                                "&uid=123&um=1&scode=301&detail=%s" % ("a" * 32, quote(detail, safe="")))
        self.assertEqual((status, body), (200, "stored\n"))
        # a detail the client did not encode: all after "detail=" is the detail
        self.assertEqual(self.get("/report", "r=1&n=2&s=1&sv=04000100&tv=05010000&scode=0&detail=x=1&y=2")[0], 200)
        self.assertEqual(self.get("/ci/report", "ci=2501&r=1&n=2&sv=04000100&tv=05010000&uid=5&um=1"
                                  "&detail=%7B%22download%22%3A1234%7D")[0], 200)
        rows = self.db("SELECT success, scode, r, n, sv, tv, guid, uid, um, detail, product, release_known "
                       "FROM result_reports ORDER BY id")
        self.assertEqual(rows[0], (0, 301, "stable.05010000", "4711", "04000100", "05010000", "3-" + "a" * 32, 123,
                                   1, detail, "quelo", 1))
        self.assertEqual(rows[1][9], "x=1&y=2")
        self.assertEqual(self.db("SELECT ci, uid, routine, duration_ms, product FROM experience_reports"),
                         [(2501, 5, "download", 1234, "quelo")])

    def test_a_report_for_an_unknown_release_is_stored_and_flagged(self):
        status, body = self.get("/report", "r=1&n=2&s=0&sv=04000100&tv=09090000&scode=301")
        self.assertEqual((status, body), (200, "stored, unknown release\n"))
        # a report that names its product (statuses 400..499 do) is flagged in that product's figures
        status, body = self.get("/report", "r=999998&n=2&s=0&sv=04000100&tv=09090000&pid=quelo&t=%s&scode=450" % T)
        self.assertEqual((status, body), (200, "stored, unknown release\n"))
        self.assertEqual(self.db("SELECT tv, product, release_known FROM result_reports ORDER BY id"),
                         [("09090000", "", 0), ("09090000", "quelo", 0)])
        rc, out, _ = pub(self.srv, "figures", "quelo")
        self.assertIn("450:1 (1 unknown release)", out)
        self.assertIn("reports for unknown releases, all products: 2", out)

    def test_bad_input_is_answered_400_and_nothing_is_stored(self):
        good = "r=1&n=2&s=0&sv=04000100&tv=05010000&scode=301"
        cases = [
            ("/report", "r=1&n=2&s=0&sv=04000100"),                 # no scode
            ("/report", good + "&s=1"),                              # s twice
            ("/report", good.replace("s=0", "s=2")),                 # s is 0 or 1
            ("/report", good + "&uid=12x"),
            ("/report", good + "&uid=99999999999"),                  # past 32 bits
            ("/report", good + "&guid=" + "a" * 257),                # over-long value
            ("/report", good + "&detail=" + "b" * 4097),              # over-long detail
            ("/report", good + "&detail=%FF%FE"),                    # not UTF-8
            ("/report", good + "&detail=a%00b"),
            ("/report", good + "&tv=05010000%27%3B"),               # quote and semicolon in an id
            ("/report", "r=1&n=2&&s=0&sv=1&scode=1"),               # an empty pair
            ("/report", "r=1&n=2&s=0&sv=1&scode=1&UID=3"),          # key outside a-z
            ("/ci/report", "ci=2501&r=1&n=2&sv=04000100&detail=not%20json"),
            ("/check4update", "pid=quelo&t=%s&sv=1&f=0" % T),       # no n
            ("/check4install", "r=1&pid=quelo&t=1&n=2&sv=1&f=0"),   # no tv
        ]
        for path, qs in cases:
            with self.subTest(path=path, qs=qs[-40:]):
                status, body = self.get(path, qs)
                self.assertEqual(status, 400, body)
                self.assertTrue(body.startswith("malformed query") or body.startswith("value of"), body)
        self.assertEqual(self.rows(), 0)
        self.assertEqual(self.get("/report", good + "&detail=" + "b" * 4096)[0], 200)
        self.assertEqual(self.rows(), 1)

    def test_every_change_is_logged_with_its_time_and_no_key(self):
        support.make_release(os.path.join(self.dir, "r52"), "05020000", "5.2.0.0")
        self.assertEqual(pub(self.srv, "publish", os.path.join(self.dir, "r52"), "--product", "quelo")[0], 0)
        self.assertEqual(pub(self.srv, "rollout", "quelo", "stable", "5")[0], 0)
        self.assertEqual(pub(self.srv, "pull", "quelo", "05020000")[0], 0)
        self.assertEqual(pub(self.srv, "stages", "quelo", "stable", "5=0", "100=2")[0], 0)
        rc, out, _ = pub(self.srv, "log", "quelo")
        actions = [line.split()[2] for line in out.splitlines()]
        self.assertEqual(actions, ["product", "publish", "publish", "rollout", "pull", "stages"])
        for line in out.splitlines():
            datetime.datetime.strptime(line.split()[0], "%Y-%m-%dT%H:%M:%SZ")
        with open(os.path.join(self.srv, "changes.log")) as f:
            text = f.read()
        self.assertEqual(len(text.splitlines()), 7)   # with init
        self.assertNotIn(support.KEY, text + out)
        # publishing 5.2 while 5.1 was at 100 % keeps 5.1 for the clients 5.2 does not reach yet
        rules = json.load(open(os.path.join(self.srv, "products", "quelo.json")))
        self.assertEqual(rules["channels"]["stable"]["fallback"], "05010000")
        self.reload()
        self.assertEqual(self.get("/check4update", self.check_qs(sv="04000100"))[1].split("\r\n")[1],
                         "r=stable.05010000")

    def test_publish_refuses_a_release_whose_package_does_not_match(self):
        rel = support.make_release(os.path.join(self.dir, "r53"), "05030000", "5.3.0.0")
        with open(os.path.join(rel, "packs", "a.cab"), "ab") as f:
            f.write(b"changed")
        rc, _, err = pub(self.srv, "publish", rel, "--product", "quelo")
        self.assertEqual(rc, 1)
        self.assertIn("differs from its PackMD5", err)
        self.assertFalse(os.path.exists(os.path.join(self.srv, "releases", "quelo", "05030000")))
        rc, _, err = pub(self.srv, "publish", os.path.join(self.dir, "r51"), "--product", "quelo")
        self.assertEqual(rc, 1)
        self.assertIn("published already", err)


if __name__ == "__main__":
    unittest.main()
