#!/usr/bin/env bash
# Installs what building and testing needs on a fresh Debian 12 (amd64) machine.
# Idempotent: when everything is present it returns in about a second.
set -euo pipefail

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

need_pkgs=(g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix wine wine32:i386 xvfb xauth gcab
           fonts-wine fonts-wqy-microhei imagemagick python3 python3-pil fonts-dejavu-core xcompmgr
           cmake ninja-build dpkg-dev googletest nginx-light curl
           autoconf automake libtool python3-nacl locales
           gunicorn python3-matplotlib python3-psycopg2 postgresql chromium wrk)

missing=()
for p in "${need_pkgs[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

added_src=0
# apt-get source needs deb-src entries for the same mirror and suites as the deb entries.
if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/ ; then
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        $SUDO sed -e 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
            | $SUDO tee /etc/apt/sources.list.d/quelo-deb-src.sources >/dev/null
    else
        grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' \
            | $SUDO tee /etc/apt/sources.list.d/quelo-deb-src.list >/dev/null
    fi
    added_src=1
fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
    added_src=1
fi

if [ ${#missing[@]} -gt 0 ] || [ $added_src = 1 ]; then
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
echo "setup: system packages present"
