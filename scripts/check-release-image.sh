#!/usr/bin/env bash
# Checks what the release build ships: builds quelolauncher in a release build folder of its
# own (configured once, then rebuilt incrementally) and fails when the program carries
# sanitizer traps in our code, has no split-off symbols, imports a mingw runtime DLL, or still
# reads a test seam (scripted dialog answers, server settings) from the environment.
#   check-release-image.sh <source root> <release build folder>
set -euo pipefail
ROOT="$1"
BUILD="$2"
if ! grep -q '^QUELO_RELEASE:BOOL=ON$' "$BUILD/CMakeCache.txt" 2>/dev/null; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw-i686.cmake" \
        -DQUELO_RELEASE=ON >/dev/null
fi
cmake --build "$BUILD" --target quelolauncher >/dev/null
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
# The seams' variable names are UTF-16 literals in a build that reads them.
seams=$(i686-w64-mingw32-strings -el "$exe" | grep -E '^QUELO_(UI_ANSWERS|UI_RECORD|UPDATE_HOST|RULE_HOST|PRODUCT_SITE|VERIFY_KEY)$' || true)
if [ -n "$seams" ]; then
    echo "FAIL: the release program reads test seams from the environment: $(echo $seams)"; fail=1
fi
exit $fail
