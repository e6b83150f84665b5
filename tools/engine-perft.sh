#!/bin/sh
# Runs the engine's own perft command and prints its result line. The engine stops a perft
# when a line waits on its input, so "quit" is sent only once the count is done.
# Usage: tools/engine-perft.sh ENGINE DEPTH [FEN]
set -e
engine=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
depth=$2
fen=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=$work/out
: >"$out"
{
    [ -n "$fen" ] && printf 'setboard %s\n' "$fen"
    printf 'perft %s\n' "$depth"
    i=0
    until grep -q -e '^searched' -e 'stopped' "$out" || [ $i -ge 6000 ]; do
        sleep 0.1
        i=$((i + 1))
    done
    printf 'quit\n'
} | (cd "$work" && $PIN "$engine" >"$out")
grep '^searched' "$out" || { tail -n 3 "$out"; exit 1; }
