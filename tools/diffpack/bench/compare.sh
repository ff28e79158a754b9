#!/usr/bin/env bash
# Compares quelodiff with xdelta3 -9, zstd -19 --long --patch-from and the writer of an earlier
# commit on real release pairs fetched from the npm registry: package size, make and apply
# times (Wine's start-up time measured beside them and subtracted for our programs, a native
# program's start-up for the others), ratios, and peak memory. A benchmark, not a test: it
# downloads about 120 MB and runs for minutes.
#
# Usage: tools/diffpack/bench/compare.sh [--landed <commit>] [--work <folder>] [--runs N]
#                                        [--apply-runs N] [--pairs <folder>] [--only <text>]
#   --landed  the commit whose writer is the comparison column (default 7a28548)
#   --work    where the downloads, builds and packages go (default /tmp/quelodiff-compare)
#   --runs    timed runs per figure; the smallest time is kept (default 1)
#   --apply-runs  timed runs per apply figure (default: as --runs); applies take a fraction of a
#             second and vary most with the machine's load, so more of them cost little
#   --pairs   where the release pairs are fetched to and kept (default <work>/pairs), so that
#             several work folders can share one download
#   --only    runs only the pairs whose name contains this text
#   --landed-exe  a quelodiff.exe already built from the landed commit, used instead of building one
# Peak memory is the largest resident set of the process; for our programs the resident set of
# the Wine start-up floor is also printed and subtracted in the "over floor" figure, which is the
# one compared with the applier's bound.
# Both writers are release builds (assertions and UBSan off, optimised; checked after the build).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../../.." && pwd)"
LANDED=7a28548
WORK=/tmp/quelodiff-compare
RUNS=1
APPLY_RUNS=""
PAIRS_DIR=""
ONLY=""
LANDED_EXE=""
while [ $# -gt 0 ]; do
    case "$1" in
        --landed) LANDED="$2"; shift 2 ;;
        --work) WORK="$2"; shift 2 ;;
        --runs) RUNS="$2"; shift 2 ;;
        --apply-runs) APPLY_RUNS="$2"; shift 2 ;;
        --pairs) PAIRS_DIR="$2"; shift 2 ;;
        --only) ONLY="$2"; shift 2 ;;
        --landed-exe) LANDED_EXE="$2"; shift 2 ;;
        *) echo "unknown argument $1" >&2; exit 1 ;;
    esac
done
mkdir -p "$WORK"
PAIRS_DIR="${PAIRS_DIR:-$WORK/pairs}"
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-4}"

# ---- comparison tools (installed here, not by the project's set-up) ----
need=()
command -v xdelta3 >/dev/null || need+=(xdelta3)
command -v zstd >/dev/null || need+=(zstd)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
    echo "installing ${need[*]}"
    SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
    $SUDO apt-get install -y "${need[@]}" >/dev/null
fi

# ---- the two writers, release builds ----
# Older trees turn the checks off by QUELO_CHECKED, newer ones by QUELO_RELEASE; both are given
# (and checked) so that neither writer is timed with assertions and UBSan in it.
release_build() { # <source> <build folder>
    if [ ! -f "$2/build.ninja" ] || ! grep -q '^QUELO_RELEASE:[A-Z]*=ON$' "$2/CMakeCache.txt"; then
        cmake -S "$1" -B "$2" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$1/cmake/toolchain-mingw-i686.cmake" \
            -DQUELO_CHECKED=OFF -DQUELO_RELEASE=ON -DCMAKE_BUILD_TYPE=Release >/dev/null 2>&1
    fi
    cmake --build "$2" --target quelodiff >/dev/null
    if grep -q -- '-fsanitize=undefined' "$2/build.ninja"; then
        echo "compare.sh: $2 is not a release build (UBSan is on)" >&2
        exit 1
    fi
}
bash "$ROOT/scripts/setup.sh" >/dev/null
bash "$ROOT/scripts/build-deps.sh" >/dev/null
echo "building the current writer (release)"
release_build "$ROOT" "$WORK/build-current"
CUR="$WORK/build-current/bin/quelodiff.exe"
if [ -n "$LANDED_EXE" ]; then
    OLD="$LANDED_EXE"
else
    if [ ! -d "$WORK/landed-src" ]; then
        git -C "$ROOT" worktree add --detach "$WORK/landed-src" "$LANDED" >/dev/null 2>&1
    fi
    echo "building the writer of $LANDED (release)"
    release_build "$WORK/landed-src" "$WORK/build-landed"
    OLD="$WORK/build-landed/bin/quelodiff.exe"
fi

# ---- release pairs ----
fetch() { # <npm package@version> <folder>: the package's files in <folder>
    [ -d "$2" ] && return 0
    local tmp; tmp="$(mktemp -d)"
    (cd "$tmp" && npm pack "$1" --silent >/dev/null && tar xzf ./*.tgz)
    mkdir -p "$(dirname "$2")"; mv "$tmp/package" "$2"; rm -rf "$tmp"
}
PAIRS=(
    "esbuild.exe 11 MB|@esbuild/win32-x64@0.27.5|@esbuild/win32-x64@0.27.7|esbuild.exe"
    "biome.exe 54 MB|@biomejs/cli-win32-x64@2.3.0|@biomejs/cli-win32-x64@2.3.1|biome.exe"
    "typescript folder|typescript@5.8.2|typescript@5.8.3|"
    # Code moved between files: the old tsserver.js became most of the new typescript.js.
    "ts 5.4-5.5 folder|typescript@5.4.5|typescript@5.5.2|"
)
for p in "${PAIRS[@]}"; do
    IFS='|' read -r name a b file <<<"$p"
    key="$(echo "$name" | tr -c 'A-Za-z0-9\n' '_')"
    fetch "$a" "$PAIRS_DIR/$key/old"
    fetch "$b" "$PAIRS_DIR/$key/new"
done

# ---- Wine ----
source "$ROOT/scripts/wine-env.sh"
export QUELO_NO_XVFB=1
quelo_wine_up "$WORK/run" >/dev/null
trap quelo_wine_down EXIT
winpath() { echo "Z:${1//\//\\}"; }

# Elapsed seconds of one run of a command, to the microsecond (GNU time's own figure has only
# hundredths, too coarse for applies of tens of milliseconds); its peak resident set (KiB) is
# left in R. GNU time's start is in the figure: the native floor below takes it out again.
now() { local t=$EPOCHREALTIME; echo "${t/,/.}"; }
run_once() {
    local s e
    s=$(now)
    /usr/bin/time -o "$WORK/time.txt" -f "%M" "$@" >/dev/null 2>&1 || true
    e=$(now)
    R=$(tail -1 "$WORK/time.txt")
    E=$(awk "BEGIN{printf \"%.4f\", $e - $s}")
}
# Runs a command RUNS times (N times when given N=...); sets T (smallest elapsed seconds) and M
# (largest peak RSS, KiB).
measure() {
    T=""; M=0
    local i
    for ((i = 0; i < ${N:-$RUNS}; i++)); do
        ${PRE:-true}
        run_once "$@"
        if [ -z "$T" ] || awk "BEGIN{exit !($E < $T)}"; then T=$E; fi
        if [ "$R" -gt "$M" ]; then M=$R; fi
    done
}
# The floors, the fastest of ten runs each, measured again before each pair since the machine's
# load moves them: for our programs a Wine process that starts and ends at once (the usage text),
# for the native tools a program that does nothing (what starting any program costs here).
measure_floor() {
    floor=""; floorm=0; native=""
    local i
    for i in 1 2 3 4 5 6 7 8 9 10; do
        run_once wine "$CUR"
        if [ -z "$floor" ] || awk "BEGIN{exit !($E < $floor)}"; then floor=$E; fi
        if [ "$R" -gt "$floorm" ]; then floorm=$R; fi
        run_once true
        if [ -z "$native" ] || awk "BEGIN{exit !($E < $native)}"; then native=$E; fi
    done
}
sub() { awk "BEGIN{v=$1-$floor; if (v<0.0001) v=0.0001; printf \"%.4f\", v}"; }
# A native tool's time less the native floor.
nsub() { awk "BEGIN{v=$1-$native; if (v<0.0001) v=0.0001; printf \"%.4f\", v}"; }
ratio() { awk "BEGIN{ if ($2 > 0) printf \"%.2f\", $1/$2; else print \"-\" }"; }
mib() { awk "BEGIN{printf \"%.1f\", $1/1048576}"; }

printf '\n%-18s %-12s %12s %9s %9s %9s\n' pair tool "size (B)" "make s" "apply s" "peak MiB"
for p in "${PAIRS[@]}"; do
    IFS='|' read -r name a b file <<<"$p"
    [ -n "$ONLY" ] && [[ "$name" != *"$ONLY"* ]] && continue
    key="$(echo "$name" | tr -c 'A-Za-z0-9\n' '_')"
    measure_floor
    echo "  (Wine start-up floor for this pair: ${floor} s, $(awk "BEGIN{printf \"%.1f\", $floorm/1024}") MiB resident, subtracted from quelodiff times and the over-floor memory; native start-up ${native} s, subtracted from xdelta3 and zstd times)"
    dir="$PAIRS_DIR/$key"; out="$WORK/out/$key"; rm -rf "$out"; mkdir -p "$out"
    # xdelta3 and zstd work on one file: a single executable as is, a folder as a tar of it.
    if [ -n "$file" ]; then
        oldf="$dir/old/$file"; newf="$dir/new/$file"
    else
        (cd "$dir/old" && tar cf "$out/old.tar" --sort=name .); (cd "$dir/new" && tar cf "$out/new.tar" --sort=name .)
        oldf="$out/old.tar"; newf="$out/new.tar"
    fi
    largest=$(find "$dir/new" -type f -printf '%s\n' | sort -n | tail -1)

    measure xdelta3 -9 -e -f -s "$oldf" "$newf" "$out/x.vcdiff"; xm=$(nsub "$T"); xmm=$M
    N=$APPLY_RUNS measure xdelta3 -d -f -s "$oldf" "$out/x.vcdiff" "$out/x.out"; xa=$(nsub "$T"); xam=$M
    cmp -s "$out/x.out" "$newf" || echo "xdelta3 result differs" >&2
    measure zstd -19 --long=27 -f -q --patch-from="$oldf" "$newf" -o "$out/z.zst"; zm=$(nsub "$T"); zmm=$M
    N=$APPLY_RUNS measure zstd -d --long=27 -f -q --patch-from="$oldf" "$out/z.zst" -o "$out/z.out"; za=$(nsub "$T"); zam=$M
    cmp -s "$out/z.out" "$newf" || echo "zstd result differs" >&2

    declare -A size make apply peakm peaka
    for w in landed current; do
        exe=$CUR; [ $w = landed ] && exe=$OLD
        pkg="$out/$w.pkt"
        measure wine "$exe" make "$(winpath "$dir/old")" "$(winpath "$dir/new")" "$(winpath "$pkg")"
        make[$w]=$(sub "$T"); peakm[$w]=$M; size[$w]=$(stat -c %s "$pkg")
        # Each package is applied by its own engine; the landed engine must apply the current
        # package too (checked below).
        clean_applied() { rm -rf "$out/applied"; }
        N=$APPLY_RUNS PRE=clean_applied measure wine "$exe" apply "$(winpath "$dir/old")" "$(winpath "$pkg")" "$(winpath "$out/applied")"
        apply[$w]=$(sub "$T"); peaka[$w]=$M
        diff -r -q "$dir/new" "$out/applied" >/dev/null || echo "$w package: applied folder differs" >&2
    done
    # The current writer with cross-file deltas (block type 5): size, make and apply, and the
    # landed engine must refuse it with code 15 (an unknown block type) and leave nothing.
    cpkg="$out/cross.pkt"
    measure wine "$CUR" make "$(winpath "$dir/old")" "$(winpath "$dir/new")" "$(winpath "$cpkg")" --cross-file
    cmake_=$(sub "$T"); cpeakm=$M; csize=$(stat -c %s "$cpkg")
    N=$APPLY_RUNS PRE=clean_applied measure wine "$CUR" apply "$(winpath "$dir/old")" "$(winpath "$cpkg")" "$(winpath "$out/applied")"
    capply=$(sub "$T"); cpeaka=$M
    diff -r -q "$dir/new" "$out/applied" >/dev/null || echo "cross-file package: applied folder differs" >&2
    rm -rf "$out/applied"
    cread=$( (wine "$CUR" apply "$(winpath "$dir/old")" "$(winpath "$cpkg")" "$(winpath "$out/applied")" 2>/dev/null || true) \
        | tr -d '\r' | sed -n 's/^base bytes read //p')
    rm -rf "$out/applied"
    # (the apply fails on purpose here: its status must not end the script)
    crefuse=$( (wine "$OLD" apply "$(winpath "$dir/old")" "$(winpath "$cpkg")" "$(winpath "$out/applied")" 2>&1 || true) \
        | tr -d '\r' | sed -n 's/.*apply failed with code \([0-9]*\).*/refuses it with code \1/p')
    if [ -z "$crefuse" ]; then
        # No type-5 block was worth it: the package is one the landed engine applies.
        diff -r -q "$dir/new" "$out/applied" >/dev/null && crefuse="applies it (no type-5 block)" || crefuse="FAILS on it"
    elif [ -e "$out/applied" ]; then
        crefuse="$crefuse but LEFT a folder"
    fi
    rm -rf "$out/applied"

    # How much of the base the current engine reads (its apply prints the figure).
    rm -rf "$out/applied"
    baseread=$( (wine "$CUR" apply "$(winpath "$dir/old")" "$(winpath "$out/current.pkt")" "$(winpath "$out/applied")" 2>/dev/null || true) \
        | tr -d '\r' | sed -n 's/^base bytes read //p')
    basesize=$(find "$dir/old" -type f -printf '%s\n' | awk '{s+=$1} END{print s+0}')
    rm -rf "$out/applied"
    wine "$OLD" apply "$(winpath "$dir/old")" "$(winpath "$out/current.pkt")" "$(winpath "$out/applied")" >/dev/null 2>&1 \
        && diff -r -q "$dir/new" "$out/applied" >/dev/null && compat=yes || compat=NO

    xs=$(stat -c %s "$out/x.vcdiff"); zs=$(stat -c %s "$out/z.zst")
    printf '%-18s %-12s %12s %9s %9s %9s\n' "$name" "xdelta3 -9" "$xs" "$xm" "$xa" "$(mib $((xmm > xam ? xmm : xam))*1024)"
    printf '%-18s %-12s %12s %9s %9s %9s\n' "" "zstd -19" "$zs" "$zm" "$za" "$(mib $((zmm > zam ? zmm : zam))*1024)"
    printf '%-18s %-12s %12s %9s %9s %9s\n' "" "landed" "${size[landed]}" "${make[landed]}" "${apply[landed]}" "$(mib ${peaka[landed]}*1024)"
    printf '%-18s %-12s %12s %9s %9s %9s\n' "" "quelodiff" "${size[current]}" "${make[current]}" "${apply[current]}" "$(mib ${peaka[current]}*1024)"
    echo "  quelodiff vs landed: size $(ratio ${size[current]} ${size[landed]}), make $(ratio ${make[current]} ${make[landed]}); vs xdelta3 -9: size $(ratio ${size[current]} $xs), make $(ratio ${make[current]} $xm), apply $(ratio ${apply[current]} $xa); vs zstd: size $(ratio ${size[current]} $zs)"
    echo "  apply peak $(mib $((peaka[current] * 1024))) MiB, over floor $(mib $(( (peaka[current] - floorm) * 1024 ))) MiB, bound package + 1.5 x largest new file = $(mib $(( size[current] + largest * 3 / 2 ))) MiB; make peak $(mib $((peakm[current] * 1024))) MiB; landed engine applies the new package: $compat"
    echo "  base bytes read by the apply ${baseread:-?} of ${basesize} ($(ratio "${baseread:-0}" "$basesize") x the base)"
    printf '%-18s %-12s %12s %9s %9s %9s\n' "" "--cross-file" "$csize" "$cmake_" "$capply" "$(mib ${cpeaka}*1024)"
    echo "  --cross-file: size vs without $(ratio "$csize" "${size[current]}"), vs xdelta3 -9 $(ratio "$csize" "$xs"), vs zstd $(ratio "$csize" "$zs"); make vs xdelta3 -9 $(ratio "$cmake_" "$xm"); apply vs xdelta3 -d $(ratio "$capply" "$xa"); apply peak over floor $(mib $(( (cpeaka - floorm) * 1024 ))) MiB; make peak $(mib $((cpeakm * 1024))) MiB; base bytes read ${cread:-?} ($(ratio "${cread:-0}" "$basesize") x); the landed engine ${crefuse}"
done
