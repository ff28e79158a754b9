#!/usr/bin/env python3
"""Checks that no Win32 resource is released by a hand-written call.

Usage: check-releases.py [source root]. Every kind of resource the programs release has one
owner on the one template of common/Handle.h (ScopedHandle, ScopedProcessInfo, ScopedRegKey,
ScopedWindowDC, ScopedComInit, ...); a release call written anywhere else, product code, tests
and tools alike, is a fault: a path that returns early leaks, a path that closes twice closes
whatever took the number meanwhile. Prints each such call and exits 1 when there is one.

The few deliberate exceptions are listed in ALLOWED with the reason. An entry that no longer
matches a call in its file (the file is there, the call has gone) is reported too, so that the
list stays as short as the code allows.
"""
import os
import re
import sys

OWNER = "common/Handle.h"

RELEASES = [
    "CloseHandle", "RegCloseKey", "DeleteObject", "ReleaseDC", "DeleteDC", "FreeLibrary",
    "InternetCloseHandle", "CoUninitialize", "OleUninitialize", "DestroyIcon", "FindClose",
    "UnmapViewOfFile", "LocalFree", "GlobalFree", "EndPaint", "CryptReleaseContext",
]
CALL = re.compile(r"(?<![\w.>])(?:::)?(" + "|".join(RELEASES) + r")\s*\(")

# (file, call): why the call is written by hand there.
ALLOWED = {
    ("xml/XmlDocument.cpp", "CloseHandle"):
        "the XML room uses nothing of ours (include_rules), so common/Handle.h is out of its reach; "
        "the handle is handed to the C runtime by _open_osfhandle, and closed here only when that fails",
    ("xml/bench/XmlBench.cpp", "CloseHandle"):
        "the XML room's benchmark, like the room, uses nothing of common/ (include_rules)",
}

SKIP_DIRS = {".git", "cmake", "docs"}


def code_of(text):
    """The text with comments and string and character literals blanked (lines kept)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (min(j, n) - i - 1) + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def check(root):
    faults = []
    used = set()
    for folder, dirs, files in os.walk(root):
        rel_folder = os.path.relpath(folder, root).replace(os.sep, "/")
        if rel_folder == ".":
            rel_folder = ""
            dirs[:] = [d for d in dirs if d not in SKIP_DIRS and not d.startswith("build")]
        dirs.sort()
        for name in sorted(files):
            if not name.endswith((".h", ".hpp", ".cpp", ".c")):
                continue
            source = f"{rel_folder}/{name}" if rel_folder else name
            if source == OWNER:
                continue
            with open(os.path.join(root, source), encoding="utf-8", errors="replace") as f:
                code = code_of(f.read())
            for number, line in enumerate(code.split("\n"), 1):
                for m in CALL.finditer(line):
                    call = m.group(1)
                    if (source, call) in ALLOWED:
                        used.add((source, call))
                        continue
                    faults.append(f"{source}:{number}: {call} written by hand: release it through an owner of "
                                  f"{OWNER}")
    for (source, call), reason in sorted(ALLOWED.items()):
        if (source, call) not in used and os.path.exists(os.path.join(root, source)):
            faults.append(f"{source}: allowed {call} is no longer there: remove the entry")
    return faults


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} release(s) outside {OWNER}")
        return 1
    print(f"every release goes through {OWNER}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
