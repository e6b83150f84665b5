#!/bin/sh
# Makes the Windows archive velkoran-<version>-windows-x86_64.zip in the Windows build folder:
# velkoran.exe, the README, licence and manual page as text with Windows line ends, an example
# velkoran.ini and a book.dat built from the ECO openings (by the Linux binary: the book file is
# the same on both systems).
#   tools/dist-windows.sh LINUX_BUILD WINDOWS_BUILD        (make dist-windows)
set -e
cd "$(dirname "$0")/.."
linux=$(realpath "$1")
windows=$(realpath "$2")
version=$(sed -n 's/^set(VELKORAN_VERSION \(.*\))$/\1/p' CMakeLists.txt)
name=velkoran-$version-windows-x86_64
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/$name"
as_windows_text() { sed 's/\r*$/\r/' "$1" > "$2"; }

cp "$windows/velkoran.exe" "$work/$name/velkoran.exe"
as_windows_text README.md "$work/$name/README.txt"
as_windows_text LICENSE "$work/$name/LICENSE.txt"
LC_ALL=C MANWIDTH=80 man -P cat -l "$linux/packaging/velkoran.6" 2>/dev/null |
    col -bx > "$work/manual.txt"
[ -s "$work/manual.txt" ] || { echo "dist-windows.sh: the manual page did not render" >&2; exit 1; }
as_windows_text "$work/manual.txt" "$work/$name/MANUAL.txt"
as_windows_text packaging/velkoran.ini "$work/$name/velkoran.ini"
sh tools/make_book.sh "$linux/velkoran" "$work/$name/book.dat"

archive=$windows/$name.zip
rm -f "$archive"
(cd "$work" && zip -q -X -r "$archive" "$name")
echo "$archive: $(unzip -Z1 "$archive" | grep -v '/$' | sed "s|^$name/||" | tr '\n' ' ')"
