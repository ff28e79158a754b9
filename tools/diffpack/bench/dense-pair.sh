#!/usr/bin/env bash
# Makes and applies a diff package of a large, densely edited generated pair: a file of
# <MiB> MiB (default 500) of text and random blocks, and its new version with 1 % of its bytes
# changed in scattered runs of 1 to 64 bytes (a tenth of them inserted, the rest overwritten).
# Prints the package size, make and apply times and peak memory (make's against 2.5 times the
# larger input) and checks the applied file against the new one. A benchmark, not a test: it
# writes about three times the size to disk and runs for minutes.
#
# Usage: tools/diffpack/bench/dense-pair.sh [--size MiB] [--work <folder>] [--exe <quelodiff.exe>]
#   --exe  a release quelodiff.exe (default: built in <work>/build-current, release)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../../.." && pwd)"
SIZE=500
WORK=/tmp/quelodiff-dense
EXE=""
while [ $# -gt 0 ]; do
    case "$1" in
        --size) SIZE="$2"; shift 2 ;;
        --work) WORK="$2"; shift 2 ;;
        --exe) EXE="$2"; shift 2 ;;
        *) echo "unknown argument $1" >&2; exit 1 ;;
    esac
done
mkdir -p "$WORK"
[ -x /usr/bin/time ] || { echo "dense-pair.sh needs GNU time (apt-get install time)" >&2; exit 1; }
if [ -z "$EXE" ]; then
    B="$WORK/build-current"
    if [ ! -f "$B/build.ninja" ]; then
        cmake -S "$ROOT" -B "$B" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw-i686.cmake" \
            -DQUELO_CHECKED=OFF -DQUELO_RELEASE=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
    fi
    cmake --build "$B" --target quelodiff >/dev/null
    EXE="$B/bin/quelodiff.exe"
fi

PAIR="$WORK/pair-$SIZE"
if [ ! -f "$PAIR/done" ]; then
    rm -rf "$PAIR"; mkdir -p "$PAIR/old" "$PAIR/new"
    python3 - "$SIZE" "$PAIR/old/data.bin" "$PAIR/new/data.bin" <<'PY'
import random, sys
size = int(sys.argv[1]) << 20
rng = random.Random(500)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz_") for _ in range(rng.randint(2, 12)))
         for _ in range(5000)]
seps = [b" ", b" ", b" ", b"(", b");\n", b", ", b" = ", b".", b"\n    "]
old = bytearray()
while len(old) < size:
    if rng.random() < 0.5:
        old += rng.randbytes(65536)
    else:
        part = []
        n = 0
        while n < 65536:
            w = rng.choice(words) + rng.choice(seps)
            part.append(w)
            n += len(w)
        old += b"".join(part)
del old[size:]
open(sys.argv[2], "wb").write(old)
# 1 % of the bytes changed, in runs at scattered places (not overlapping), the new file written
# piece by piece from the front.
target = size // 100
runs = []
changed = 0
while changed < target:
    n = rng.randint(1, 64)
    runs.append((rng.randrange(size - 64), n, rng.random() < 0.1))
    changed += n
runs.sort()
pieces = []
at = 0
for pos, n, insert in runs:
    if pos < at:
        continue
    pieces.append(old[at:pos])
    pieces.append(rng.randbytes(n))
    at = pos if insert else pos + n
pieces.append(old[at:])
new = b"".join(pieces)
open(sys.argv[3], "wb").write(new)
print(f"pair: {size} bytes old, {len(new)} new, {len(runs)} runs, {changed} bytes changed")
PY
    touch "$PAIR/done"
fi

source "$ROOT/scripts/wine-env.sh"
export QUELO_NO_XVFB=1
quelo_wine_up "$WORK/run" >/dev/null
trap quelo_wine_down EXIT
winpath() { echo "Z:${1//\//\\}"; }
now() { local t=$EPOCHREALTIME; echo "${t/,/.}"; }
timed() { # <label> <command...>: elapsed seconds and peak resident set
    local s e
    s=$(now)
    if ! /usr/bin/time -o "$WORK/time.txt" -f "%M" "${@:2}" >"$WORK/$1.out" 2>&1; then
        echo "$1 failed:"; tail -5 "$WORK/$1.out"; exit 1
    fi
    e=$(now)
    printf '%-6s %8.2f s  peak %7.1f MiB\n' "$1" "$(awk "BEGIN{print $e - $s}")" "$(awk "BEGIN{print $(tail -1 "$WORK/time.txt") / 1024}")"
    PEAK=$(tail -1 "$WORK/time.txt")
}
PKG="$WORK/dense.qdp"
rm -rf "$PKG" "$WORK/applied"
larger=$(( $(stat -c %s "$PAIR/old/data.bin") > $(stat -c %s "$PAIR/new/data.bin") ? $(stat -c %s "$PAIR/old/data.bin") : $(stat -c %s "$PAIR/new/data.bin") ))
timed make wine "$EXE" make "$(winpath "$PAIR/old")" "$(winpath "$PAIR/new")" "$(winpath "$PKG")"
awk "BEGIN{printf \"make peak %.2f x the larger input (bound 2.5)\n\", $PEAK * 1024 / $larger}"
echo "package $(stat -c %s "$PKG") bytes"
timed apply wine "$EXE" apply "$(winpath "$PAIR/old")" "$(winpath "$PKG")" "$(winpath "$WORK/applied")"
if cmp -s "$WORK/applied/data.bin" "$PAIR/new/data.bin"; then echo "applied file matches the new one"; else
    echo "applied file DIFFERS from the new one"; exit 1; fi
