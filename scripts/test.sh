#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test under Wine.
# Usage: scripts/test.sh [extra ctest arguments, e.g. -R Xml]
# QUELO_BUILD_DIR chooses the build folder (default: build/); each build folder has a Wine
# prefix and display of its own, so several runs may go on at once.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${QUELO_BUILD_DIR:-$ROOT/build}"
start=$(date +%s)
bash "$ROOT/scripts/build.sh" "$BUILD"
source "$ROOT/scripts/wine-env.sh"
quelo_wine_up "$BUILD/run"
trap quelo_wine_down EXIT
jobs="${QUELO_TEST_JOBS:-$(( $(nproc) > 8 ? 8 : $(nproc) ))}"
rc=0
ctest --test-dir "$BUILD" --output-on-failure --timeout 300 -j "$jobs" "$@" || rc=$?
echo "test.sh: wall time $(( $(date +%s) - start )) s"
exit $rc
