"""The answer rules: staged rollout by a stable hash, the verify key and its window, channels,
silence per stage, the pull switch, fallback for the clients the rollout does not reach."""
import datetime
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from queloserver import config, rules  # noqa: E402

KEY = "k" * 48


def product(**channel):
    r = config.default_rules("quelo", KEY)
    r["releases"] = {"05000000": {"verno": "5.0"}, "05010000": {"verno": "5.1"}}
    ch = r["channels"]["stable"]
    ch.update(release="05010000", rollout=100, stages=[{"upto": 10, "silence": 0}, {"upto": 50, "silence": 1},
                                                         {"upto": 100, "silence": 2}])
    ch.update(channel)
    r["channels"]["beta"] = dict(config.new_channel(), cids=[45], release="05010000", rollout=100)
    config.check_rules(r)
    return r


class RolloutTest(unittest.TestCase):
    def test_a_client_in_the_rollout_stays_in_as_it_grows(self):
        clients = [(uid, cid) for uid in range(1, 2001) for cid in (0, 45, 9000)]
        previous = set()
        for p in (0, 0.5, 1, 5, 10, 25, 50, 75, 99, 100):
            inside = {c for c in clients if rules.in_rollout(c[0], c[1], p)}
            self.assertTrue(previous <= inside, "a client left the rollout when it grew to %s%%" % p)
            # the share follows the percentage (6,000 clients: within 2 points)
            self.assertAlmostEqual(100.0 * len(inside) / len(clients), p, delta=2.0)
            previous = inside
        self.assertEqual(previous, set(clients))

    def test_the_place_depends_on_uid_and_cid(self):
        self.assertEqual(rules.bucket(123, 45), rules.bucket(123, 45))
        places = {rules.bucket(123, cid) for cid in range(50)} | {rules.bucket(uid, 45) for uid in range(50)}
        self.assertGreater(len(places), 90)

    def test_out_of_the_rollout_no_offer_and_in_it_an_offer(self):
        r = product(rollout=30)
        outcomes = {}
        for uid in range(1, 400):
            d = rules.decide_check(r, "04000100", uid, 0)
            outcomes[rules.in_rollout(uid, 0, 30)] = d.event
            self.assertEqual(d.event, "offer" if rules.in_rollout(uid, 0, 30) else "held")
        self.assertEqual(outcomes, {True: "offer", False: "held"})


class DecisionTest(unittest.TestCase):
    def test_cases(self):
        cases = [
            # (channel settings, sv, cid, event, offer, silence)
            ({}, "04000100", 0, "offer", "05010000", 2),
            ({}, "05010000", 0, "latest", "", None),            # at the newest version: 204
            ({}, "06000000", 0, "latest", "", None),            # newer than the newest
            ({}, "00000000", 0, "offer", "05010000", 2),        # unknown version
            ({"rollout": 0}, "04000100", 45, "offer", "05010000", 1),    # beta channel by cid: its own rollout, stages
            ({"release": ""}, "04000100", 0, "no_release", "", None),
            ({"rollout": 0}, "04000100", 0, "held", "", None),
            ({"rollout": 0, "fallback": "05000000"}, "04000100", 0, "offer", "05000000", 2),
            ({"rollout": 0, "fallback": "05000000"}, "05000000", 0, "held", "", None),
            ({"rollout": 8}, "04000100", 0, None, None, 0),       # stage up to 10: silence 0
            ({"rollout": 40}, "04000100", 0, None, None, 1),
            ({"rollout": 51}, "04000100", 0, None, None, 2),
        ]
        for ch, sv, cid, event, offer, silence in cases:
            with self.subTest(ch=ch, sv=sv, cid=cid):
                r = product(**ch)
                if event is None:   # the silence of the stage: a client inside the rollout
                    uid = next(u for u in range(1, 10000) if rules.in_rollout(u, cid, ch["rollout"]))
                    d = rules.decide_check(r, sv, uid, cid)
                    self.assertEqual((d.event, d.silence), ("offer", silence))
                    continue
                d = rules.decide_check(r, sv, 7, cid)
                self.assertEqual(d.event, event)
                self.assertEqual(d.offer, offer)
                if silence is not None:
                    self.assertEqual(d.silence, silence)

    def test_a_pulled_release_is_not_offered_and_not_installed(self):
        r = product()
        self.assertTrue(rules.install_allowed(r, "05010000"))
        r["releases"]["05010000"]["pulled"] = True
        self.assertEqual(rules.decide_check(r, "04000100", 7, 0).event, "held")
        self.assertFalse(rules.install_allowed(r, "05010000"))
        self.assertFalse(rules.install_allowed(r, "09990000"))   # never published
        r["channels"]["stable"]["fallback"] = "05000000"
        self.assertEqual(rules.decide_check(r, "04000100", 7, 0).offer, "05000000")


class VerifyKeyTest(unittest.TestCase):
    now = datetime.datetime(2026, 12, 21, 15, 30, 0)

    def check(self, t, n=None, key=KEY, window=900):
        r = product()
        r["time_window_minutes"] = window
        n = n if n is not None else rules.verify_key("quelo", "04000100", t, key)
        return rules.key_accepted(r, "quelo", "04000100", t, n, self.now)

    def test_cases(self):
        cases = [
            ("20261221153000", None, KEY, 900, True),
            ("20261221153000", None, "x" * 48, 900, False),      # another key
            ("20261221153000", "0" * 32, KEY, 900, False),
            ("20261221153000", "", KEY, 900, False),
            ("20261222063100", None, KEY, 900, False),           # 15 h 1 min ahead
            ("20261222062900", None, KEY, 900, True),            # 14 h 59 min ahead: a client's time zone
            ("20261221152400", None, KEY, 5, False),             # 6 minutes behind, window 5
            ("20261221152600", None, KEY, 5, True),
            ("2026122115300", None, KEY, 900, False),            # 13 digits
            ("20261341153000", None, KEY, 900, False),           # month 13
        ]
        for t, n, key, window, ok in cases:
            with self.subTest(t=t, key=key[:2], window=window):
                self.assertEqual(self.check(t, n, key, window)[0], ok)

    def test_upper_case_hexadecimal_is_the_same_key(self):
        t = "20261221153000"
        self.assertTrue(self.check(t, rules.verify_key("quelo", "04000100", t, KEY).upper())[0])


class RulesFileTest(unittest.TestCase):
    def test_rules_that_cannot_be_used_are_refused(self):
        bad = [
            lambda r: r.update(product="../x"),
            lambda r: r.update(verify_key=""),
            lambda r: r["channels"]["stable"].update(release="07000000"),   # not published
            lambda r: r["channels"]["stable"].update(rollout=101),
            lambda r: r["channels"]["beta"].update(cids=[45, 1]) or r["channels"]["stable"].update(cids=[1]),
            lambda r: r.update(download_hosts=["host/a=b"]),
            lambda r: r["releases"].update({"../../etc": {}}),
            lambda r: r["channels"]["stable"].update(stages=[{"upto": 50, "silence": 1}, {"upto": 20, "silence": 2}]),
        ]
        for i, change in enumerate(bad):
            with self.subTest(case=i):
                r = product()
                change(r)
                with self.assertRaises(config.ConfigError):
                    config.check_rules(r)


if __name__ == "__main__":
    unittest.main()
