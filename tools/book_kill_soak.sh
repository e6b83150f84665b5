#!/bin/sh
# Kills Velkoran (SIGKILL) during "book save" in the middle of games under xboard, one game a
# round, and checks after each kill that the book still loads and is the book it was. The save
# goes to a temporary file that is renamed over the book, so a kill must leave the old file or
# the new one (here both hold the same records), never a part. See tools/README.md.
#
#   tools/book_kill_soak.sh [-r rounds] [-o outdir] [-e engine] [-O opponent]
set -eu

rounds=20
out=""
engine="$(cd "$(dirname "$0")/.." && pwd)/build/velkoran"
opponent=fairymax
while getopts r:o:e:O: opt; do
    case "$opt" in
    r) rounds="$OPTARG" ;;
    o) out="$OPTARG" ;;
    e) engine="$OPTARG" ;;
    O) opponent="$OPTARG" ;;
    *) sed -n '7p' "$0"; exit 2 ;;
    esac
done
tools="$(cd "$(dirname "$0")" && pwd)"
[ -x "$engine" ] || { echo "no engine binary at $engine (build it first)" >&2; exit 2; }
command -v python3 >/dev/null || { echo "missing python3" >&2; exit 2; }
[ -n "$out" ] || out="$(mktemp -d /tmp/velkoran-kill-XXXXXX)"
mkdir -p "$out/ref"
out="$(cd "$out" && pwd)"
cp "$engine" "$out/velkoran"

# A book of about 1.6 million records (25 MB), so that a save takes tens of milliseconds:
# random records read in by the engine and saved by it, the reference every round must keep.
cd "$out/ref"
printf 'BOOK_CACHE 64\n' >velkoran.ini
python3 - <<'PY'
import random, struct
random.seed(13)
count = 1000000
with open("raw.dat", "wb") as f:
    f.write(struct.pack("<II", count, count))
    for _ in range(2 * count):
        f.write(struct.pack("<IIHHHH", random.getrandbits(32), random.getrandbits(32),
                            random.randint(1, 9), random.randint(0, 9), random.randint(0, 9), 100))
PY
printf 'book load raw.dat\nbook save book.dat\nquit\n' | "$out/velkoran" >/dev/null
rm -f raw.dat velkoran.log
[ -s book.dat ] || { echo "could not make the reference book" >&2; exit 1; }

failures=0
left_behind=0
round=1
while [ "$round" -le "$rounds" ]; do
    dir="$out/round-$round"
    mkdir -p "$dir/engine"
    cp "$out/ref/book.dat" "$out/ref/velkoran.ini" "$dir/engine/"
    # Every other round with pondering, so that the save also interrupts a ponder search.
    ponder=-xponder
    [ $((round % 2)) -eq 0 ] || ponder=-ponder
    VELKORAN_REAL="$out/velkoran" KILL_AFTER_MOVES=$((5 + round % 20)) KILL_DELAY_MAX_MS=100 \
        KILL_LOG="$dir/kill.log" "$tools/xboard_match.sh" -g 1 -t 300 -O "$opponent" \
        -e "$tools/book_kill_wrapper.py" -o "$dir" -- -tc 0:10 -inc 0.1 "$ponder" \
        >"$dir/match.txt" 2>&1 || true

    cd "$dir/engine"
    temps="$(ls | grep -c '^book\.dat\..' || true)"
    left_behind=$((left_behind + temps))
    printf 'quit\n' | "$out/velkoran" >reload.txt 2>&1 || true
    verdict=ok
    if [ ! -s "$dir/kill.log" ]; then
        verdict="FAIL: not killed (the game ended first?)"
    elif grep -q -e "damaged" -e "Can't find" reload.txt; then
        verdict="FAIL: the book does not load"
    elif ! cmp -s book.dat "$out/ref/book.dat"; then
        verdict="FAIL: the book changed"
    fi
    [ "$verdict" = ok ] || failures=$((failures + 1))
    echo "round $round ($ponder): $(cat "$dir/kill.log" 2>/dev/null | tail -1);" \
        "temporary files left: $temps; $verdict"
    rm -f book.dat.??????
    round=$((round + 1))
done
echo "rounds $rounds, failures $failures, kills that left a temporary file $left_behind"
[ "$failures" -eq 0 ]
