#!/bin/sh
# Calibrates the playing strength: Velkoran at a rating against Stockfish at a UCI_Elo (the same
# rating unless a second one is given), one thread each, under a headless xboard, from the
# openings of tools/openings.pgn with the colours alternating. Prints the score and the Elo
# difference with its 95% interval (see tools/README.md).
#
#   tools/strength_match.sh [-g games] [-o outdir] [-e engine] [-u] [-r K] elo [stockfish-elo]
#                           [-- xboard options...]
#
# The time control is 10 s + 0.1 s a move unless xboard options after -- give another. -r K
# starts from the (K+1)-th opening, so that matches of one setting run side by side play other
# openings.
# Example: taskset -c 0 tools/strength_match.sh -g 100 -o /tmp/elo1400 1400
set -eu

here="$(cd "$(dirname "$0")" && pwd)"
games=100
set_out=""
set_engine=""
uci=""
rotate=0
while getopts g:o:e:ur: opt; do
    case "$opt" in
    g) games="$OPTARG" ;;
    o) set_out="$OPTARG" ;;
    e) set_engine="$OPTARG" ;;
    u) uci=-u ;;
    r) rotate="$OPTARG" ;;
    *) sed -n '7,13p' "$0"; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { sed -n '7,13p' "$0"; exit 2; }
case "$rotate" in
'' | *[!0-9]*) echo "-r needs a number of openings" >&2; exit 2 ;;
esac
elo="$1"
shift
opponent_elo="$elo"
if [ $# -ge 1 ] && [ "$1" != "--" ]; then
    opponent_elo="$1"
    shift
fi
[ "${1:-}" != "--" ] || shift
[ $# -gt 0 ] || set -- -tc 0:10 -inc 0.1 -xponder
openings=$(grep -c '^\[Event ' "$here/openings.pgn")
book="$here/openings.pgn"
if [ "$rotate" -gt 0 ]; then
    book="$(mktemp /tmp/velkoran-openings-XXXXXX)"
    trap 'rm -f "$book"' EXIT
    # The openings from the (K+1)-th on, then the first K.
    awk -v k="$((rotate % openings))" '
        /^\[Event / { n++ }
        n > k { print; next }
        { head = head $0 "\n" }
        END { printf "%s", head }' "$here/openings.pgn" >"$book"
fi
echo "Velkoran at $elo against Stockfish at UCI_Elo $opponent_elo, $games games"
"$here/xboard_match.sh" -g "$games" ${set_out:+-o "$set_out"} ${set_engine:+-e "$set_engine"} \
    $uci -O stockfish -s "Threads=1,UCI_LimitStrength=1,UCI_Elo=$opponent_elo" -E "$elo" \
    -- -lgf "$book" -lgi -2 -rewindIndex "$openings" "$@"
