#!/usr/bin/env python3
"""Runs check-releases.py on small trees and checks which release calls it refuses."""
import os
import sys

import treecheck

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-releases.py")

OWNER = "struct KernelHandleTraits { static bool close(HANDLE v) { return ::CloseHandle(v) != FALSE; } };\n"

# (name, files of the tree, the places the check must refuse; empty when the tree is sound)
CASES = [
    ("sound", {
        "common/Handle.h": OWNER,
        "updater/base/Run.cpp": "void run() { ScopedHandle h(::CreateEventW(nullptr, TRUE, FALSE, nullptr)); }\n",
        # Named in comments and strings only, and a member of the same name: no call of the API.
        "updater/base/Notes.cpp": "// CloseHandle(h) is done by the owner\n/* ::RegCloseKey(key); */\n"
                                  "const char* text = \"FreeLibrary(m)\";\nvoid f(Owner& o) { o.CloseHandle(); }\n",
        # An allowed exception of the check's own list.
        "xml/XmlDocument.cpp": "void f(HANDLE h) { ::CloseHandle(h); }\n",
        "xml/bench/XmlBench.cpp": "void g(HANDLE h) { CloseHandle(h); }\n",
    }, []),
    ("hand-written releases in product code and tests", {
        "common/Handle.h": OWNER,
        "updater/control/Start.cpp": "void f(PROCESS_INFORMATION pi)\n{\n    ::CloseHandle(pi.hThread);\n}\n",
        "uninstaller/tests/Keys.h": "inline void g(HKEY k) { RegCloseKey (k); }\n",
        "uitoolkit/host/Paint.cpp": "void p(HWND w, HDC dc) { ::ReleaseDC(w, dc); }\nvoid q() { ::CoUninitialize(); }\n",
        # The allowance is for one call in one file only.
        "xml/XmlDocument.cpp": "void f(HANDLE h, HMODULE m) { ::CloseHandle(h); ::FreeLibrary(m); }\n",
    }, ["uitoolkit/host/Paint.cpp:1", "uitoolkit/host/Paint.cpp:2", "uninstaller/tests/Keys.h:1",
        "updater/control/Start.cpp:3", "xml/XmlDocument.cpp:1"]),
    ("an allowance whose call has gone", {
        "common/Handle.h": OWNER,
        "xml/XmlDocument.cpp": "void f() {}\n",
    }, ["xml/XmlDocument.cpp"]),
]


if __name__ == "__main__":
    sys.exit(treecheck.main(SCRIPT, CASES))
