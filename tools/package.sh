#!/usr/bin/env bash
# Makes the release archive quavely-<version>-linux-x86_64.tar.gz from a built program:
# one folder `quavely/` holding the launcher `quavely` (what users start), the program
# in libexec/, the libraries a Debian 12 desktop does not have already in lib/, and the
# marker that makes the folder an installed copy the updater may replace. With
# MINISIGN_KEY=<secret key file>, also signs it (<archive>.minisig).
#   tools/package.sh <launcher> <program> <version> <output folder> [extra file...]
# Extra files go into the folder too (tests use them to make a package of a given size).
set -euo pipefail

launcher=$1
program=$2
version=$3
out=$4
shift 4

name="quavely-$version-linux-x86_64"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folder="$work/quavely"
mkdir -p "$folder/lib" "$folder/libexec" "$out"

strip -o "$folder/quavely" "$launcher"
strip -o "$folder/libexec/quavely" "$program"
chmod 0755 "$folder/quavely" "$folder/libexec/quavely"
# Found through the program's run path ($ORIGIN/../lib); the rest (GTK, WebKitGTK, libcurl,
# ICU, lz4, Brotli) comes with the desktop's own packages. The launcher needs only GLib's.
bundled='libspdlog|libfmt|libsodium|libargon2|libkissfft-float|libarchive'
ldd "$program" | awk '$3 ~ /^\// {print $3}' | grep -E "/($bundled)\.so" | while read -r lib; do
  cp -L "$lib" "$folder/lib/"
done
# The program must find what it brings from libexec/, whatever the environment says.
if env -i ldd "$folder/libexec/quavely" | grep -E "($bundled)\.so" |
  grep -Ev " => $folder/(libexec/\.\./)?lib/"; then
  echo "package: the program does not find the libraries above in $folder/lib" >&2
  exit 1
fi
printf 'quavely %s linux-x86_64\n' "$version" >"$folder/.quavely-package"
cat >"$folder/README.txt" <<TEXT
quavely $version for Linux (x86_64)

Run ./quavely from this folder; the folder may live anywhere you can write to
(the program updates itself by replacing this folder). ./quavely starts the
program in libexec/, or hands its command line to the one already running.
It needs the Debian 12 packages libgtk-3-0, libwebkit2gtk-4.1-0, libcurl4,
liblz4-1, libbrotli1 and libicu72.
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
