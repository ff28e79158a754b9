#!/usr/bin/env python3
"""Checks that #include lines follow the one-way layering of the source tree.

Usage: check-includes.py [source root]. Prints every include that points the wrong way and
exits 1 when there is one. Rules (a room may include itself and what is listed):
  common, xml            nothing of ours
  installstate           common, xml (the install's shared state files)
  diffengine             common
  uitoolkit/core         common
  uitoolkit/scene        core (items, painting and the event dispatch, which must know the items)
  uitoolkit/layout       scene, core
  uitoolkit/animation    scene, core
  uitoolkit/resources    animation, scene, core
  uitoolkit/widgets      resources, animation, layout, scene, core
  uitoolkit/host         widgets and every toolkit room below them
  uitoolkit/testing      scene, core (the toolkit's test canvases, for tests and benchmarks only)
  uitoolkit/demo         the toolkit's rooms core to host
  uitoolkit/bench        the toolkit's rooms core to host (and, as benchmarks, testing)
  productlauncher        common, xml, installstate
  uninstaller            common, the toolkit's rooms core to host
  updater/base           common, xml, diffengine
  updater/http           base (the HTTP client every worker that speaks HTTP uses)
  updater worker rooms   http, base (check, download, report, install, dialogs; never each other)
  updater/state          the worker rooms, http, base
  updater/control        state, base (the workers and the dialogs only through the core's room)
  testsupport            every product room
  tools                  every product room, testsupport
Every updater room may also use common, xml, diffengine and installstate. Files under a `tests/` or `bench/` folder may
also include testsupport, the publishing tools (to build fixtures), uitoolkit/testing and the test headers of the rooms their room may use; test headers
of a room are never included from product code. Every toolkit room may also use common, and every
source file under uitoolkit/ belongs to a row: a new toolkit folder needs a row of its own.

A room's private headers may be included from that room only (its tests too): every header under
an `internal/` or `detail/` folder of a room, and the headers listed in PRIVATE (written before that
rule; they keep their place so that work in parallel branches merges).
"""
import os
import re
import sys

WORKERS = ["updater/check", "updater/download", "updater/report", "updater/install", "updater/dialogs"]
# The toolkit's rooms from the bottom up; each may use common and the rooms before it as
# TOOLKIT_BELOW lists them.
TOOLKIT = ["uitoolkit/core", "uitoolkit/scene", "uitoolkit/layout", "uitoolkit/animation", "uitoolkit/resources",
           "uitoolkit/widgets", "uitoolkit/host"]
TOOLKIT_BELOW = {
    "uitoolkit/core": [],
    "uitoolkit/scene": ["uitoolkit/core"],
    "uitoolkit/layout": ["uitoolkit/core", "uitoolkit/scene"],
    "uitoolkit/animation": ["uitoolkit/core", "uitoolkit/scene"],
    "uitoolkit/resources": ["uitoolkit/core", "uitoolkit/scene", "uitoolkit/animation"],
    "uitoolkit/widgets": ["uitoolkit/core", "uitoolkit/scene", "uitoolkit/layout", "uitoolkit/animation",
                          "uitoolkit/resources"],
    "uitoolkit/host": TOOLKIT[:-1],
    # Off-screen canvases and reference images for the toolkit's tests; no product room uses it.
    "uitoolkit/testing": ["uitoolkit/core", "uitoolkit/scene"],
    "uitoolkit/demo": TOOLKIT,
    # Benchmarks are test paths: they may also use uitoolkit/testing.
    "uitoolkit/bench": TOOLKIT,
}
# Every source file below these folders must belong to a row.
ROW_REQUIRED = ("uitoolkit/",)
# Rooms that only tests and benchmarks may include.
TEST_SUPPORT = ("testsupport", "tools", "uitoolkit/testing")

PRODUCT = ["common", "xml", "installstate", "diffengine", "productlauncher", "uninstaller",
           "updater/base", "updater/http", "updater/state", "updater/control"] + WORKERS + TOOLKIT
SHARED = ["common", "xml", "diffengine", "installstate"]

ALLOWED = {
    "common": [],
    "xml": [],
    "installstate": ["common", "xml"],
    "diffengine": ["common"],
    "productlauncher": ["common", "xml", "installstate"],
    "uninstaller": ["common"] + TOOLKIT,
    "updater/base": SHARED,
    "updater/http": SHARED + ["updater/base"],
    "updater/state": SHARED + WORKERS + ["updater/base", "updater/http"],
    "updater/control": SHARED + ["updater/base", "updater/state"],
    "testsupport": PRODUCT,
    "tools": PRODUCT + ["testsupport"],
}
for toolkit_room, below in TOOLKIT_BELOW.items():
    ALLOWED[toolkit_room] = ["common"] + below
for worker in WORKERS:
    ALLOWED[worker] = SHARED + ["updater/base", "updater/http"]

# diffengine/Unpack.h is not among them: how the engine unpacks one part is what the package
# writer's tests check its packed forms against.
PRIVATE = {
    "diffengine/PatchApplier.h", "diffengine/PatchFiles.h",
    "updater/install/BinaryPatch.h", "updater/install/CabExtract.h", "updater/install/FilePatch.h",
    "updater/install/VerifyReader.h", "updater/install/VerifyTask.h", "updater/install/WideMspackSystem.h",
    "xml/XmlAttributes.h", "xml/XmlIndexBuilder.h", "xml/XmlNames.h", "xml/XmlRecords.h", "xml/XmlScanner.h",
    "xml/XmlUtf8.h",
}
PRIVATE_FOLDERS = ("internal", "detail")

ROOMS = sorted(ALLOWED, key=len, reverse=True)
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SKIP_DIRS = {".git", "cmake", "scripts", "docs"}


def room_of(relative):
    """The room of a path relative to the source root, or None for files outside every room."""
    for room in ROOMS:
        if relative == room or relative.startswith(room + "/"):
            return room
    return None


def is_private(relative, room):
    """True for a header that only its own room may include."""
    if relative in PRIVATE:
        return True
    below = relative[len(room) + 1:].split("/")[:-1]
    return any(part in PRIVATE_FOLDERS for part in below)


def is_test_path(relative):
    # Benchmarks are built beside the tests and never ship: they may use what tests use.
    return "/tests/" in "/" + relative or "/bench/" in "/" + relative


def check(root):
    faults = []
    unruled = set()  # folders below ROW_REQUIRED without a row
    for folder, dirs, files in os.walk(root):
        rel_folder = os.path.relpath(folder, root).replace(os.sep, "/")
        if rel_folder == ".":
            rel_folder = ""
            dirs[:] = [d for d in dirs if d not in SKIP_DIRS and not d.startswith("build")]
        for name in files:
            if not name.endswith((".h", ".hpp", ".cpp", ".c", ".rc")):
                continue
            source = f"{rel_folder}/{name}" if rel_folder else name
            own = room_of(source)
            if own is None:
                if source.startswith(ROW_REQUIRED):
                    unruled.add("/".join(source.split("/")[:2]))
                continue
            testing = is_test_path(source)
            with open(os.path.join(root, source), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    # A name beside the including file wins, as for the compiler.
                    beside = os.path.normpath(os.path.join(rel_folder, target)).replace(os.sep, "/")
                    if os.path.exists(os.path.join(root, beside)):
                        target = beside
                    elif not os.path.exists(os.path.join(root, target)):
                        continue  # generated or system header
                    other = room_of(target)
                    if other is None:
                        continue
                    allowed = other == own or other in ALLOWED[own]
                    if testing and other in TEST_SUPPORT:
                        allowed = True
                    if is_test_path(target) and not testing and other != "testsupport":
                        allowed = False
                    if not allowed:
                        faults.append(f"{source}:{number}: {own} must not include {target} ({other})")
                    elif other != own and is_private(target, other):
                        faults.append(f"{source}:{number}: {target} is private to {other}")
    faults += [f"{folder}/: a folder without a row in the include rules" for folder in sorted(unruled)]
    return faults


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the layering")
        return 1
    print("includes follow the layering")
    return 0


if __name__ == "__main__":
    sys.exit(main())
