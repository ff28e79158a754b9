#!/usr/bin/env bash
# Checks what the release build ships: builds the three programs in a release build folder of
# its own (configured once, then rebuilt incrementally) and fails when quelolauncher carries
# sanitizer traps in our code, has no split-off symbols, imports a mingw runtime DLL or holds a
# test seam's setting name (scripted dialog answers, server settings, the HTTP silence limit),
# or when a program is not large-address aware.
#   check-release-image.sh <source root> <release build folder>
set -euo pipefail
ROOT="$1"
BUILD="$2"
if ! grep -q '^QUELO_RELEASE:BOOL=ON$' "$BUILD/CMakeCache.txt" 2>/dev/null; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw-i686.cmake" \
        -DQUELO_RELEASE=ON >/dev/null
fi
cmake --build "$BUILD" --target quelolauncher Quelo4 Uninstall >/dev/null
exe="$BUILD/bin/quelolauncher.exe"
objdump=i686-w64-mingw32-objdump
fail=0

# Trapping UBSan puts a ud2 behind every check; the checked build has thousands in our
# functions. The runtime's own cold paths keep a few, which are not ours.
ours=$("$objdump" -d --no-show-raw-insn -C "$exe" \
    | awk '/^[0-9a-f]+ <.*>:$/ { fn = $0 } /\tud2/ && fn ~ /quelo::|wWinMain/ { n++ } END { print n + 0 }')
all=$("$objdump" -d --no-show-raw-insn "$exe" | grep -c $'\tud2' || true)
echo "release quelolauncher.exe: $ours trap(s) in our functions, $all in all"
if [ "$ours" -ne 0 ] || [ "$all" -gt 100 ]; then
    echo "FAIL: the release program carries sanitizer traps"; fail=1
fi

dlls=$("$objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p')
echo "imports: $(echo $dlls)"
if echo "$dlls" | grep -Eiq 'libstdc|libgcc|libwinpthread|libssp|libgomp'; then
    echo "FAIL: the release program imports a mingw runtime DLL"; fail=1
fi

if ! "$objdump" -h "$exe" | grep -q '\.gnu_debuglink' || [ ! -s "$exe.debug" ]; then
    echo "FAIL: the symbols are not split off into quelolauncher.exe.debug"; fail=1
fi
if "$objdump" -h "$exe" | grep -q '\.debug_info'; then
    echo "FAIL: the release program still holds its debug information"; fail=1
fi
# A test build reads its seams from the environment (scripted dialog answers, the server
# settings, a shorter HTTP silence limit); their names are UTF-16 literals there. What ships
# names none of them.
seams=$(i686-w64-mingw32-strings -el "$exe" \
    | grep -E '^QUELO_(UI_ANSWERS|UI_RECORD|UPDATE_HOST|RULE_HOST|PRODUCT_SITE|VERIFY_KEY|HTTP_SILENCE_MS)$' || true)
if [ -n "$seams" ]; then
    echo "FAIL: the release program reads test seams from the environment: $(echo $seams)"; fail=1
fi

# 4 GiB of address space under a 64-bit Windows, not 2.
for program in quelolauncher Quelo4 Uninstall; do
    headers=$("$objdump" -p "$BUILD/bin/$program.exe")
    if ! grep -q 'large address aware' <<<"$headers"; then
        echo "FAIL: $program.exe is not large-address aware"; fail=1
    fi
done
echo "large address aware: quelolauncher Quelo4 Uninstall checked"
exit $fail
