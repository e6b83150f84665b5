#!/bin/sh
# Writes an opening book from the ECO classification file of Debian's scid-data package: the
# file is turned into opening lines (eco_to_lines.sh), and the engine itself builds the book
# from them with "book cline" and writes it with "book save". Installs scid-data when it is
# missing (as root; otherwise it names the package and stops).
#
#   tools/make_book.sh [engine binary] [book file]     (defaults: build/velkoran, book.dat)
set -e
cd "$(dirname "$0")/.."
engine=$(realpath "${1:-build/velkoran}")
target=${2:-book.dat}
eco=/usr/share/scid/data/scid.eco

if [ ! -f "$eco" ]; then
    if [ "$(id -u)" = "0" ]; then
        echo "Installing: scid-data"
        apt-get update -q
        DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q scid-data
    else
        echo "Missing package: scid-data"
        echo "Install it with: sudo apt-get install -y scid-data"
        exit 1
    fi
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sh tools/eco_to_lines.sh "$eco" > "$work/eco-lines.txt"
# The book is built in the tables the engine plays with here (the BOOK_CACHE of this folder's
# velkoran.ini, else the default): a file with more positions than they hold would lose the
# extra ones as soon as learning rewrites it.
grep -i '^[[:space:]]*BOOK_CACHE' velkoran.ini 2>/dev/null | tail -n 1 > "$work/velkoran.ini" || true
(cd "$work" && printf 'book cline eco-lines.txt\nbook save book.dat\nquit\n' | "$engine" > engine.out)
if grep -q "wrong book line\|Can't open book\|Can't find book source" "$work/engine.out" || [ ! -s "$work/book.dat" ]; then
    echo "make_book.sh: the engine could not build the book:" >&2
    grep -A1 "wrong book line\|Can't open book\|Can't find book source" "$work/engine.out" >&2 || true
    exit 1
fi
mv "$work/book.dat" "$target"
echo "$target: $(wc -l < "$work/eco-lines.txt") opening lines, $((($(wc -c < "$target") - 8) / 16)) positions"
