#!/usr/bin/env bash
# Fetches libmspack's own test cabinets (test/test_files/cabd of its Debian source package)
# into a cache folder outside the source tree and prints that folder. Does nothing but print
# when they are already there.
set -euo pipefail
CACHE="${QUELO_MSPACK_CABS:-$HOME/.cache/quelo/libmspack-cabd}"
if [ ! -f "$CACHE/.complete" ]; then
    WORK="$(mktemp -d "${TMPDIR:-/tmp}/quelo-mspack.XXXXXX")"
    trap 'rm -rf "$WORK"' EXIT
    ( cd "$WORK" && apt-get source -qq --download-only libmspack >/dev/null 2>&1 || \
      (cd "$WORK" && apt-get source --download-only libmspack >/dev/null) )
    tarball="$(ls "$WORK"/libmspack_*.orig.tar.* | head -n1)"
    mkdir -p "$WORK/x"
    tar -xf "$tarball" -C "$WORK/x"
    src="$(find "$WORK/x" -type d -path '*test/test_files/cabd' | head -n1)"
    [ -n "$src" ] || { echo "fetch-mspack-cabinets: no test/test_files/cabd in $tarball" >&2; exit 1; }
    rm -rf "$CACHE"; mkdir -p "$CACHE"
    cp -r "$src"/. "$CACHE"/
    touch "$CACHE/.complete"
fi
echo "$CACHE"
