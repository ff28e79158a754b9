#!/usr/bin/env bash
# Builds bzip2, liblzma, libmspack, libdivsufsort and libsodium for i686-w64-mingw32 from Debian's source packages into a
# cache folder outside the source tree. Does nothing when the libraries are already there.
set -euo pipefail
PREFIX="${QUELO_DEPS_DIR:-$HOME/.cache/quelo/deps}"
# Each library is built only when it is missing, so a machine that has the older ones gains a new
# one without rebuilding (and rewriting) the rest.
missing=()
for pair in bz2:bzip2 lzma:xz-utils mspack:libmspack divsufsort:libdivsufsort sodium:libsodium; do
    [ -f "$PREFIX/lib/lib${pair%%:*}.a" ] || missing+=("${pair#*:}")
done
[ ${#missing[@]} -gt 0 ] || exit 0
need() { case " ${missing[*]} " in *" $1 "*) return 0 ;; esac; return 1; }
HOST=i686-w64-mingw32
export CC=$HOST-gcc-posix AR=$HOST-gcc-ar-posix RANLIB=$HOST-gcc-ranlib-posix
WORK="$(mktemp -d "${TMPDIR:-/tmp}/quelo-deps.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$PREFIX/lib" "$PREFIX/include"
cd "$WORK"
echo "build-deps: fetching Debian sources"
apt-get source -qq "${missing[@]}" >/dev/null 2>&1 || apt-get source "${missing[@]}"

# bzip2: just the library objects.
need bzip2 && ( cd bzip2-*/
  for f in blocksort huffman crctable randtable compress decompress bzlib; do
      $CC -O2 -D_FILE_OFFSET_BITS=64 -c $f.c -o $f.o
  done
  rm -f libbz2.a; $AR rcs libbz2.a blocksort.o huffman.o crctable.o randtable.o compress.o decompress.o bzlib.o
  cp libbz2.a "$PREFIX/lib/"; cp bzlib.h "$PREFIX/include/" )

# liblzma only, static, without the tools.
need xz-utils && ( cd xz-utils-*/
  ./configure -q --host=$HOST --prefix="$PREFIX" --enable-static --disable-shared --enable-threads=vista \
      --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo --disable-lzma-links \
      --disable-scripts --disable-doc --disable-nls >/dev/null
  make -s -C src/liblzma -j"$(nproc)" >/dev/null
  make -s -C src/liblzma install >/dev/null )

# libmspack.
need libmspack && ( cd libmspack-*/
  ./configure -q --host=$HOST --prefix="$PREFIX" --enable-static --disable-shared >/dev/null
  make -s -j"$(nproc)" libmspack.la >/dev/null 2>&1 || make -s -j"$(nproc)" >/dev/null
  cp .libs/libmspack.a "$PREFIX/lib/"; cp mspack/mspack.h "$PREFIX/include/" )
# libdivsufsort (suffix arrays for the diff package writer), static. A cross configure cannot
# run the malloc(0) probe and would route malloc through a missing rpl_malloc.
need libdivsufsort && ( cd libdivsufsort-*/
  ./configure -q --host=$HOST --prefix="$PREFIX" --enable-static --disable-shared \
      ac_cv_func_malloc_0_nonnull=yes CFLAGS="-O2 -DNDEBUG" >/dev/null
  make -s -C lib -j"$(nproc)" >/dev/null 2>&1
  make -s -C include >/dev/null
  cp lib/.libs/libdivsufsort.a "$PREFIX/lib/"; cp include/divsufsort.h "$PREFIX/include/" )
# libsodium (Ed25519 signatures and SHA-256 of signed releases), static. Debian's source has no
# configure script; autogen.sh would try to download, so autoreconf makes it.
need libsodium && ( cd libsodium-*/
  autoreconf -i -f >/dev/null 2>&1
  ./configure -q --host=$HOST --prefix="$PREFIX" --enable-static --disable-shared CC=$CC >/dev/null
  make -s -C src/libsodium -j"$(nproc)" >/dev/null 2>&1
  make -s -C src/libsodium install >/dev/null )
echo "build-deps: done in $PREFIX"
