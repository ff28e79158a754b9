"""Runs a tree check (a script that takes a source root, prints "path:line: ..." for each
fault and exits 1 when there is one) on small trees written for the purpose, and compares what
it refuses with what each case expects."""
import os
import subprocess
import sys
import tempfile


def run(script, files):
    """Exit code and the sorted places ("path:line" or "path") the check refuses in a tree of
    `files` (name: text)."""
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        done = subprocess.run([sys.executable, script, root], capture_output=True, text=True)
        refused = sorted(line.split(": ")[0] for line in done.stdout.splitlines() if ": " in line)
        return done.returncode, refused


def main(script, cases):
    """Runs each (name, files, expected places) case; 1 when any differs (a sound tree must exit 0)."""
    failures = 0
    for name, files, expected in cases:
        code, refused = run(script, files)
        if refused != sorted(expected) or code != (1 if expected else 0):
            print(f"FAIL {name}: exit {code}, refused {refused}, expected {sorted(expected)}")
            failures += 1
        else:
            print(f"ok   {name}")
    return 1 if failures else 0
