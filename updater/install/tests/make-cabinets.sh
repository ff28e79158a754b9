#!/usr/bin/env bash
# Makes the installer tests' cabinets with Debian's gcab into the folder given: each tree
# once stored (plain) and once MSZIP-compressed (".z.cab").
set -euo pipefail
OUT="$1"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/quelo-cabs.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$OUT"
both() { # name, then the members relative to the current folder
    local name="$1"; shift
    rm -f "$OUT/$name.cab" "$OUT/$name.z.cab"
    gcab -c "$OUT/$name.cab" "$@"
    gcab -c -z "$OUT/$name.z.cab" "$@"
}

# A member stored as ".\bin\a.dll" with a known local time, and one at the top.
mkdir -p "$WORK/tree/bin"
cd "$WORK/tree"
printf 'library bytes\n' > bin/a.dll
printf 'top file\n' > top.txt
touch -d "2021-03-04 12:00:00" bin/a.dll
both dotted ./bin/a.dll top.txt

# One member whose stored name the tests rewrite into escaping forms, beside a harmless one.
mkdir -p "$WORK/hostile/abcdefgh"
cd "$WORK/hostile"
printf 'first\n' > first.txt
printf 'escaped\n' > abcdefgh/evil.txt
both hostile first.txt abcdefgh/evil.txt

# Two cabinets of one version: a program and its data.
mkdir -p "$WORK/v1/data"
cd "$WORK/v1"
printf 'program v2\n' > app.dll
printf 'data v2\n' > data/table.dat
md5() { md5sum "$1" | cut -d' ' -f1; }
cat > updateverify.xml <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Verify DataVer="1">
  <Summary ProductName="Quelo" ProductVersion="5.1.0.2" VersionPath="5.1.0.2" VerifyRange="1" VerifyMethod="MD5" LastUpdate="2026-12-01"/>
  <FileList>
    <Item FileName="app.dll" Path="%VERSION%" MD5="$(md5 app.dll)"/>
    <Item FileName="table.dat" Path="%VERSION%/data" MD5="$(md5 data/table.dat)"/>
  </FileList>
</Verify>
XML
both part1 app.dll
both part2 data/table.dat updateverify.xml
