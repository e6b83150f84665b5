#!/bin/sh
# Chess960 games under a headless xboard ("variant fischerandom") between Velkoran and
# Stockfish through polyglot (UCI_Chess960), each game from another start position, and a
# summary of what matters for the variant: illegal moves, time losses, and every castling each
# side played, checked against what the engines sent. See tools/README.md.
#
#   tools/chess960_match.sh [-g games] [-o outdir] [-e engine] [-k first] [-u] [-- xboard options]
#
# -u runs Velkoran as a UCI engine through polyglot as well, so the games go over UCI. The
# start positions are numbers first, first + 47, first + 94, ... modulo 960 (47 and 960 have no
# common factor, so up to 960 games all start apart), set up by the engine's own "chess960"
# command. The xboard options default to 10 s + 0.1 s a game without pondering.
# Example: taskset -c 2,3 tools/chess960_match.sh -g 20 -o /tmp/frc-xboard
set -eu

games=20
out=""
engine="$(cd "$(dirname "$0")/.." && pwd)/build/velkoran"
first=7
uci=""
while getopts g:o:e:k:u opt; do
    case "$opt" in
    g) games="$OPTARG" ;;
    o) out="$OPTARG" ;;
    e) engine="$OPTARG" ;;
    k) first="$OPTARG" ;;
    u) uci=-u ;;
    *) sed -n '7,14p' "$0"; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || set -- -tc 0:10 -inc 0.1 -xponder
[ -x "$engine" ] || { echo "no engine binary at $engine (build it first)" >&2; exit 2; }
[ -n "$out" ] || out="$(mktemp -d /tmp/velkoran-chess960-XXXXXX)"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

# The start positions as FENs, one a line, in the order xboard plays them.
numbers=""
i=0
while [ "$i" -lt "$games" ]; do
    numbers="$numbers $(((first + 47 * i) % 960))"
    i=$((i + 1))
done
for n in $numbers; do printf 'chess960 %s\n' "$n"; done | (cd "$out" && "$engine") |
    sed -n 's/.*Chess960 start position [0-9]*: //p' >"$out/positions.fen"
[ "$(wc -l <"$out/positions.fen")" -eq "$games" ] || {
    echo "the engine gave no start positions; see $out/positions.fen" >&2
    exit 1
}
echo "start positions:$numbers"

status=0
sh "$(dirname "$0")/xboard_match.sh" -g "$games" -o "$out" -e "$engine" -O stockfish $uci -- \
    -variant fischerandom -lpf "$out/positions.fen" -lpi -1 "$@" || status=$?

# Castlings per side from the PGN's moves (comments and tags left out), and the castling
# moves Velkoran sent: under xboard as O-O and O-O-O, under polyglot as the king onto its rook.
pgn="$out/games.pgn"
awk '
    /^\[Event / { ply = 0; next }
    /^\[White "/ { mine = ($0 ~ /elkoran|VELKORAN/) ? 0 : 1; next }
    /^\[/ { next }
    {
        text = ""
        for (i = 1; i <= length($0); i++) {
            c = substr($0, i, 1)
            if (c == "{") depth++
            else if (c == "}") depth--
            else if (depth == 0) text = text c
        }
        n = split(text, w, /[ \t]+/)
        for (i = 1; i <= n; i++) {
            sub(/^[0-9]+\.+/, "", w[i])
            if (w[i] == "" || w[i] ~ /^(1-0|0-1|1\/2-1\/2|\*)$/) continue
            if (w[i] ~ /^O-O/) { if (ply % 2 == mine) ours++; else theirs++ }
            ply++
        }
    }
    END { printf "castlings in the games: Velkoran %d, Stockfish %d\n", ours, theirs }
' "$pgn"
debug="$out/xboard.debug"
echo "castling moves Velkoran sent: $(grep -c -E '<first : move (O-O|O-O-O)$' "$debug" || true)"
echo "illegal-move reports in the debug file: $(grep -c -i 'illegal move' "$debug" || true)"
exit "$status"
