#!/usr/bin/python3
"""Runs test modules of this folder with their test classes, and the tests inside each class, in
a random order (the seed is printed; QUELO_TEST_SEED repeats one):
    /usr/bin/python3 server/tests/run.py test_rules test_app"""
import os
import random
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))


def main(names):
    seed = int(os.environ.get("QUELO_TEST_SEED", random.randrange(1 << 30)))
    print("test order seed %d" % seed)
    rnd = random.Random(seed)
    loader = unittest.TestLoader()
    classes = {}
    for name in names:
        for test in _flatten(loader.loadTestsFromName(name)):
            classes.setdefault(type(test), []).append(test)
    groups = list(classes.values())
    rnd.shuffle(groups)
    suite = unittest.TestSuite()
    for tests in groups:
        rnd.shuffle(tests)
        suite.addTests(tests)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


def _flatten(suite):
    for t in suite:
        if isinstance(t, unittest.TestSuite):
            yield from _flatten(t)
        else:
            yield t


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
