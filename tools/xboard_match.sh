#!/bin/sh
# Plays a match between Velkoran and one of Debian's engines (fairymax unless -O says another)
# under a headless xboard and summarises the PGN: score, result reasons, and anything that
# points at a fault (illegal moves, time forfeits, crashes, hangs). See tools/README.md.
#
#   tools/xboard_match.sh [-g games] [-o outdir] [-e engine] [-O opponent] [-t seconds] [-u]
#                         [-- xboard options...]
#
# -u runs Velkoran as a UCI engine, through Debian's polyglot adapter (xboard's -fUCI).
# Example: tools/xboard_match.sh -g 20 -o /tmp/match1 -- -mps 40 -tc 1:00 -ponder
set -eu

games=20
out=""
engine="$(cd "$(dirname "$0")/.." && pwd)/build/velkoran"
limit=""
opponent=fairymax
uci=""
while getopts g:o:e:O:t:u opt; do
    case "$opt" in
    g) games="$OPTARG" ;;
    o) out="$OPTARG" ;;
    e) engine="$OPTARG" ;;
    O) opponent="$OPTARG" ;;
    t) limit="$OPTARG" ;;
    u) uci=polyglot ;;
    *) sed -n '5,9p' "$0"; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || set -- -mps 40 -tc 1:00 -xponder
[ -n "$limit" ] || limit=$((games * 600))

case "$opponent" in
fairymax | phalanx | gnuchess | hoichess) ;;
*) echo "unknown opponent $opponent (fairymax, phalanx, gnuchess or hoichess)" >&2; exit 2 ;;
esac
for tool in xboard Xvfb "$opponent" $uci; do
    if ! PATH="$PATH:/usr/games" command -v "$tool" >/dev/null; then
        echo "missing $tool: apt-get install -y xboard xvfb $opponent" >&2
        exit 2
    fi
done
[ -x "$engine" ] || { echo "no engine binary at $engine (build it first)" >&2; exit 2; }

[ -n "$out" ] || out="$(mktemp -d /tmp/velkoran-match-XXXXXX)"
mkdir -p "$out/home" "$out/engine" "$out/opponent"
out="$(cd "$out" && pwd)"
# A private copy, so that rebuilding during the match does not swap the binary under xboard.
cp "$engine" "$out/engine/velkoran"
rm -f "$out/games.pgn" "$out/xboard.debug" "$out/display.txt"
# Debian's fairymax 5.0b now and then crashes (seen as "Error writing to second chess
# program"), most often after the "computer" command that xboard sends in engine matches, and
# also at the start of a later game. The opponent runs behind a filter that drops "computer"
# (it only says that the opponent is a program) and "memory" (it keeps its own hash size).
# The other opponents play as Debian ships them, phalanx without its learning file and
# gnuchess in its xboard mode.
program="$(PATH="$PATH:/usr/games" command -v "$opponent")"
case "$opponent" in
fairymax)
    cat >"$out/opponent.sh" <<EOF
#!/bin/sh
trap '' INT
grep --line-buffered -v -e '^computer\$' -e '^memory ' | exec "$program"
EOF
    ;;
phalanx) printf '#!/bin/sh\nexec "%s" -l-\n' "$program" >"$out/opponent.sh" ;;
gnuchess) printf '#!/bin/sh\nexec "%s" -x\n' "$program" >"$out/opponent.sh" ;;
*) printf '#!/bin/sh\nexec "%s"\n' "$program" >"$out/opponent.sh" ;;
esac
chmod +x "$out/opponent.sh"

. "$(dirname "$0")/headless_display.sh"
start_display "$out"

status=0
HOME="$out/home" DISPLAY=":$(cat "$out/display.txt")" PATH="$PATH:/usr/games" \
    timeout "$limit" xboard -fcp "$out/engine/velkoran" -fd "$out/engine" ${uci:+-fUCI} \
    -scp "$out/opponent.sh" -sd "$out/opponent" \
    -mg "$games" -matchPause 1000 "$@" \
    -sgf "$out/games.pgn" -debug -nameOfDebugFile "$out/xboard.debug" -engineDebugOutput 1 \
    -noGUI -xexit -popupMoveErrors false -saveSettingsOnExit false -autoCallFlag true \
    -pgnExtendedInfo true -soundProgram "" >"$out/xboard.out" 2>&1 || status=$?
[ "$status" -ne 124 ] || echo "xboard did not finish within $limit s" >&2

pgn="$out/games.pgn"
[ -f "$pgn" ] || { echo "no PGN written; see $out/xboard.out" >&2; exit 1; }
echo "PGN: $pgn"
awk '
    /^\[White "/ { white = $0; sub(/^\[White "/, "", white); sub(/"\]$/, "", white) }
    /^\[Result "/ {
        r = $0; sub(/^\[Result "/, "", r); sub(/"\]$/, "", r)
        n++
        mine = (white ~ /elkoran/ || white ~ /VELKORAN/) ? "white" : "black"
        if (r == "1/2-1/2") { score += 0.5; draws++ }
        else if ((r == "1-0" && mine == "white") || (r == "0-1" && mine == "black")) { score++; wins++ }
        else if (r == "1-0" || r == "0-1") losses++
    }
    END {
        printf "games %d  Velkoran +%d -%d =%d  score %.1f/%d\n", n, wins, losses, draws, score, n
    }' "$pgn"
echo "result reasons:"
grep -o '{[^}]*}[[:space:]]*\(1-0\|0-1\|1/2-1/2\|\*\)[[:space:]]*$' "$pgn" \
    | sed 's/[[:space:]]*\(1-0\|0-1\|1\/2-1\/2\|\*\)[[:space:]]*$/ \1/' | sort | uniq -c | sort -rn
echo "suspicious comments (illegal, time, crash, disconnect, stall):"
grep -i -o '{[^}]*\(illegal\|time\|forfeit\|crash\|disconnect\|exited\|stall\|false\)[^}]*}' "$pgn" \
    | sort | uniq -c || echo "  none"
exit "$status"
