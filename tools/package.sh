#!/usr/bin/env bash
# Makes the release archive quavely-<version>-linux-x86_64.tar.gz from a built program:
# one folder `quavely/` holding the program, the libraries a Debian 12 desktop does not
# have already, and the marker that makes the folder an installed copy the updater may
# replace. With MINISIGN_KEY=<secret key file>, also signs it (<archive>.minisig).
#   tools/package.sh <program> <version> <output folder> [extra file...]
# Extra files go into the folder too (tests use them to make a package of a given size).
set -euo pipefail

program=$1
version=$2
out=$3
shift 3

name="quavely-$version-linux-x86_64"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folder="$work/quavely"
mkdir -p "$folder/lib" "$out"

strip -o "$folder/quavely" "$program"
chmod 0755 "$folder/quavely"
# Found through the program's run path ($ORIGIN/lib); the rest (GTK, WebKitGTK, libcurl, ICU,
# lz4, Brotli) comes with the desktop's own packages.
bundled='libspdlog|libfmt|libsodium|libargon2|libkissfft-float|libarchive'
ldd "$program" | awk '$3 ~ /^\// {print $3}' | grep -E "/($bundled)\.so" | while read -r lib; do
  cp -L "$lib" "$folder/lib/"
done
printf 'quavely %s linux-x86_64\n' "$version" >"$folder/.quavely-package"
cat >"$folder/README.txt" <<TEXT
quavely $version for Linux (x86_64)

Run ./quavely from this folder; the folder may live anywhere you can write to
(the program updates itself by replacing this folder). It needs the Debian 12
packages libgtk-3-0, libwebkit2gtk-4.1-0, libcurl4, liblz4-1, libbrotli1 and libicu72.
TEXT
for extra in "$@"; do cp "$extra" "$folder/"; done

archive="$out/$name.tar.gz"
tar -C "$work" --owner=0 --group=0 --numeric-owner -czf "$archive.part" quavely
mv "$archive.part" "$archive"
rm -f "$archive.minisig"
if [ -n "${MINISIGN_KEY:-}" ]; then
  minisign -S -s "$MINISIGN_KEY" -m "$archive" -x "$archive.minisig" \
    -t "quavely $version linux-x86_64"
fi
echo "$archive"
