#!/bin/sh
# Compiles the Unix locales zh_CN.UTF-8 and en_US.UTF-8 into a folder of the build (once),
# for tests that run a Wine process under a given ANSI code page: Wine takes the code page
# from the process's LC_CTYPE locale (zh_CN gives 936, en_US gives 1252), and only a locale
# that exists keeps the Unix file names UTF-8. The tests point LOCPATH at the folder, so the
# machine's own locales are left alone. Needs localedef and the sources of Debian's "locales".
# Usage: make-test-locales.sh <folder>
set -eu
out="$1"
mkdir -p "$out"
for name in zh_CN en_US; do
    if [ ! -f "$out/$name.UTF-8/LC_CTYPE" ]; then
        localedef --no-archive -i "$name" -f UTF-8 "$out/$name.UTF-8"
    fi
done
