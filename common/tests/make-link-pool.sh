#!/bin/sh
# Fills a pool of folder trees holding unix symbolic links, for the folder-tree tests. Under
# Wine a program cannot make a link itself (CreateSymbolicLinkW succeeds without creating one),
# and renaming a link from Windows moves its target instead, so whole trees are made here, on
# the host side, before the test program runs. A test claims a tree by renaming its (real)
# top folder; the pool is made afresh before every run. Under Wine each link shows as an entry
# with FILE_ATTRIBUTE_REPARSE_POINT.
#   make-link-pool.sh <pool folder> [count]
# Tree n:  trees/n/a.txt, trees/n/sub/b.txt,
#          trees/n/sub/folderlink -> targets/folder<n>  (holding sentinel.txt and inner/deep.txt)
# Only folder links: Wine shows a link to a file as a plain file, and deleting it deletes the
# file it points at, which no program can tell apart.
set -eu
pool="$1"
count="${2:-64}"
# rm -rf removes links as links; nothing of the targets goes.
rm -rf "$pool/claimed" "$pool/trees" "$pool/links"
mkdir -p "$pool/trees" "$pool/targets" "$pool/claimed"
i=0
while [ "$i" -lt "$count" ]; do
    target="$pool/targets/folder$i"
    mkdir -p "$target/inner"
    echo "keep me" > "$target/sentinel.txt"
    echo "keep me too" > "$target/inner/deep.txt"
    tree="$pool/trees/$i"
    mkdir -p "$tree/sub"
    echo a > "$tree/a.txt"
    echo b > "$tree/sub/b.txt"
    ln -s "$target" "$tree/sub/folderlink"
    i=$((i + 1))
done
