"""The server as it runs: nginx and gunicorn (2 workers) of a server folder on loopback, the
state in SQLite. Static release files (the signature beside the version file too), counted
package downloads, the per-address rate limit, the dashboard in headless Chromium."""
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import support  # noqa: E402


def wait_for(what, predicate, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("waited %d s for %s" % (seconds, what))


class LiveTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="queloserver-live-")
        os.chmod(cls.dir, 0o755)   # nginx's workers, when started by root, read the releases as "nobody"
        cls.srv = os.path.join(cls.dir, "srv")
        support.setup_folder(cls.srv, port=support.free_port(), app_port=support.free_port(), workers=2,
                             rate=5, burst=10, counter_flush_seconds=0.2)
        rel = support.make_release(os.path.join(cls.dir, "r51"), "05010000", "5.1.0.0", payload=b"x" * 100000)
        support.quelopub(cls.srv, "publish", rel, "--product", "quelo", "--rollout", "100")
        support.quelopub(cls.srv, "channel", "quelo", "beta", "--cids", "77")
        rel = support.make_release(os.path.join(cls.dir, "r52"), "05020000", "5.2.0.0")
        support.quelopub(cls.srv, "publish", rel, "--product", "quelo", "--channel", "beta", "--rollout", "10")
        support.quelopub(cls.srv, "rollout", "quelo", "beta", "40")
        cls.server = support.LiveServer(cls.srv).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.dir)

    def db(self, sql, params=()):
        with sqlite3.connect(os.path.join(self.srv, "state.db")) as c:
            return c.execute(sql, params).fetchall()

    def counter(self, event):
        rows = self.db("SELECT SUM(count) FROM counters WHERE event = ?", (event,))
        return rows[0][0] or 0

    def test_a_client_s_road_through_nginx_offer_version_file_signature_package(self):
        t = support.stamp()
        status, body = self.server.get("/check4update?pid=quelo&t=%s&sv=04000100&f=0&n=%s&uid=1&cid=2"
                                       % (t, support.verify_key("quelo", "04000100", t)))
        self.assertEqual(status, 200)
        lines = body.decode().split("\r\n")
        host = lines[4][len("cdnl="):]
        self.assertEqual(host, self.server.host + "/releases/quelo/05010000")
        base = host[len(self.server.host):]
        status, xml = self.server.get(base + "/" + lines[0])
        self.assertEqual(status, 200)
        self.assertIn(b'UniVer="05010000"', xml)
        self.assertEqual(self.server.get(base + "/updateV2.xml.sig"), (200, b"signature bytes"))
        before = self.counter("download")
        self.assertEqual(self.server.get(base + "/packs/a.cab"), (200, b"x" * 100000))
        status, part = self.server.get(base + "/packs/a.cab", {"Range": "bytes=50000-"})
        self.assertEqual((status, len(part)), (206, 50000))
        # one download: the resumed request is not counted again
        wait_for("the download counted", lambda: self.counter("download") == before + 1)
        time.sleep(0.5)   # two more flush intervals: a second count would have arrived
        self.assertEqual(self.counter("download"), before + 1)
        self.assertEqual(self.server.get("/releases/quelo/05010000/packs/missing.cab")[0], 404)
        self.assertEqual(self.server.get("/releases/../server.ini")[0], 404)
        self.assertEqual(self.server.get("/server.ini")[0], 404)
        self.assertEqual(self.server.get("/products/quelo.json")[0], 404)

    def test_past_the_rate_an_address_gets_429_and_nothing_is_stored(self):
        # from an address of its own (127.0.0.2): the other tests' requests do not fill its bucket
        import http.client
        answers = []
        host, port = self.server.host.split(":")
        conn = http.client.HTTPConnection(host, int(port), timeout=20, source_address=("127.0.0.2", 0))
        for i in range(40):
            conn.request("GET", "/report?r=1&n=flood-%d&s=1&sv=04000100&tv=05010000&scode=0" % i)
            resp = conn.getresponse()
            resp.read()
            answers.append(resp.status)
        conn.close()
        self.assertEqual(set(answers), {200, 429})
        self.assertGreaterEqual(answers.count(200), 10)
        self.assertGreaterEqual(answers.count(429), 10)
        stored = self.db("SELECT n FROM result_reports WHERE n LIKE 'flood-%'")
        self.assertEqual(len(stored), answers.count(200))
        self.assertEqual(sorted(int(n[0][6:]) for n in stored), [i for i, s in enumerate(answers) if s == 200])

    def test_an_over_long_request_line_is_refused_by_nginx(self):
        status, _ = self.server.get("/report?r=1&n=2&s=1&sv=1&scode=0&detail=" + "a" * 20000)
        self.assertEqual(status, 414)

    def test_the_dashboard_in_headless_chromium(self):
        for i, (s, code) in enumerate([(1, 0), (1, 0), (1, 0), (0, 301), (0, 305)]):
            q = "r=beta.05020000&n=dash-%d&s=%d&sv=04000100&tv=05020000&scode=%d" % (i, s, code)
            self.assertEqual(self.server.get("/report?" + q)[0], 200)
        shot = os.path.join(self.dir, "dashboard.png")
        url = "http://%s/dashboard?product=quelo" % self.server.host
        r = subprocess.run(["chromium", "--headless=new", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                            "--user-data-dir=" + os.path.join(self.dir, "chromium"), "--screenshot=" + shot,
                            "--window-size=1100,1400", "--virtual-time-budget=10000", url],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        self.assertTrue(os.path.exists(shot), r.stdout.decode(errors="replace")[-2000:])
        # the browser fetched the page and every plot, and each was drawn
        # (each nginx worker writes its own buffer of the log within a second)
        plots = ("activity", "success", "failures", "rollout")
        log = wait_for("the access log", lambda: self._log_with(["/dashboard/plot/%s.png" % p for p in plots]))
        for name in plots:
            self.assertRegex(log, r'"GET /dashboard/plot/%s.png\?product=quelo HTTP/1.1" 200 [1-9][0-9]{3,}' % name)
        from PIL import Image
        img = Image.open(shot).convert("RGB")
        self.assertEqual(img.size, (1100, 1400))
        colours = img.resize((110, 140)).getcolors(110 * 140)
        self.assertGreater(len(colours), 50)   # text, tables and plots, not a blank page
        status, page = self.server.get("/dashboard?product=quelo")
        self.assertEqual(status, 200)
        row = [line for line in page.decode().splitlines() if line.startswith("<tr><td>05020000</td><td>20")]
        self.assertEqual(len(row), 1, page)
        self.assertIn("<td>3</td><td>2</td><td>60.0%</td><td class=l>301: 1, 305: 1</td>", row[0])
        self.assertIn("<td id='rollout-beta'>40%</td>", page.decode())
        keep = os.environ.get("QUELO_DASHBOARD_SHOT")
        if keep:
            shutil.copyfile(shot, keep)

    def _log_with(self, texts):
        path = os.path.join(self.srv, "run", "access.log")
        with open(path, errors="replace") as f:
            data = f.read()
        return data if all(t in data for t in texts) else ""


if __name__ == "__main__":
    unittest.main()
