#!/bin/sh
# Calibrates the playing strength: Velkoran at a rating against Stockfish at a UCI_Elo (the same
# rating unless a second one is given), one thread each, under a headless xboard, from the
# openings of tools/openings.pgn with the colours alternating. Prints the score and the Elo
# difference with its 95% interval (see tools/README.md).
#
#   tools/strength_match.sh [-g games] [-o outdir] [-e engine] [-u] elo [stockfish-elo]
#                           [-- xboard options...]
#
# The time control is 10 s + 0.1 s a move unless xboard options after -- give another.
# Example: taskset -c 0 tools/strength_match.sh -g 100 -o /tmp/elo1400 1400
set -eu

here="$(cd "$(dirname "$0")" && pwd)"
games=100
set_out=""
set_engine=""
uci=""
while getopts g:o:e:u opt; do
    case "$opt" in
    g) games="$OPTARG" ;;
    o) set_out="$OPTARG" ;;
    e) set_engine="$OPTARG" ;;
    u) uci=-u ;;
    *) sed -n '7,11p' "$0"; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { sed -n '7,11p' "$0"; exit 2; }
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
echo "Velkoran at $elo against Stockfish at UCI_Elo $opponent_elo, $games games"
exec "$here/xboard_match.sh" -g "$games" ${set_out:+-o "$set_out"} ${set_engine:+-e "$set_engine"} \
    $uci -O stockfish -s "Threads=1,UCI_LimitStrength=1,UCI_Elo=$opponent_elo" -E "$elo" \
    -- -lgf "$here/openings.pgn" -lgi -2 -rewindIndex "$openings" "$@"
