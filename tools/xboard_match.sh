#!/bin/sh
# Plays a match between Velkoran and one of Debian's engines (fairymax unless -O says another),
# or another copy of Velkoran itself, under a headless xboard and summarises the PGN: score,
# Elo difference, result reasons, and anything that points at a fault (illegal moves, time
# forfeits, crashes, hangs). See tools/README.md.
#
#   tools/xboard_match.sh [-g games] [-o outdir] [-e engine] [-O opponent] [-t seconds] [-u]
#                         [-b K] [-c cores] [-C cores] [-f options] [-s options] [-E elo]
#                         [-p binary] [-w] [-- xboard options...]
#
# -w plays the Windows build under Wine: -e names velkoran.exe (default build-windows/), which
# runs in a Wine prefix of the output folder.
# -u runs Velkoran as a UCI engine, through Debian's polyglot adapter (xboard's -fUCI).
# -b K plays the games from 4-move openings of scid's ECO file (every fourth distinct line,
# from the K-th, K 0 to 3, so that matches with another K play other openings), each opening
# twice with the colours reversed. -f and -s are option settings for Velkoran and for the opponent, as
# xboard's -firstOptions/-secondOptions take them ("Number of Threads=1"). -c and -C set the
# threads of Velkoran and of a Velkoran opponent apart: xboard's -smpCores sends one count to
# both, so a filter in front of each engine rewrites its "cores" line (and, under polyglot,
# its "setoption name Threads"). -E plays Velkoran at that rating (ELO in its velkoran.ini).
# -p gives a Velkoran opponent another binary (an older build), so a change plays the code
# without it.
# MATCH_PAUSE in the environment sets xboard's pause between games in milliseconds (0).
# Example: tools/xboard_match.sh -g 20 -o /tmp/match1 -- -mps 40 -tc 1:00 -ponder
set -eu

games=20
out=""
engine="$(cd "$(dirname "$0")/.." && pwd)/build/velkoran"
limit=""
opponent=fairymax
uci=""
openings=""
first_options=""
second_options=""
first_cores=""
second_cores=""
elo=""
opponent_engine=""
wine=""
while getopts g:o:e:O:t:ub:f:s:c:C:E:p:w opt; do
    case "$opt" in
    g) games="$OPTARG" ;;
    o) out="$OPTARG" ;;
    e) engine="$OPTARG" ;;
    O) opponent="$OPTARG" ;;
    t) limit="$OPTARG" ;;
    u) uci=polyglot ;;
    b) openings="$OPTARG" ;;
    f) first_options="$OPTARG" ;;
    s) second_options="$OPTARG" ;;
    c) first_cores="$OPTARG" ;;
    C) second_cores="$OPTARG" ;;
    E) elo="$OPTARG" ;;
    p) opponent_engine="$OPTARG" ;;
    w) wine=yes ;;
    *) sed -n '6,23p' "$0"; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || set -- -mps 40 -tc 1:00 -xponder
# Milliseconds between games. Velkoran answers xboard's "ping", so xboard itself knows a move
# that comes too late for the game it was meant for; a pause is only needed for an opponent
# that does not.
pause="${MATCH_PAUSE:-0}"
[ -n "$limit" ] || limit=$((games * 600))
[ -z "$wine" ] || [ "$engine" != "$(cd "$(dirname "$0")/.." && pwd)/build/velkoran" ] ||
    engine="$(cd "$(dirname "$0")/.." && pwd)/build-windows/velkoran.exe"
[ -n "$opponent_engine" ] || opponent_engine="$engine"
if [ "$opponent_engine" != "$engine" ] && [ "$opponent" != velkoran ]; then
    echo "-p needs -O velkoran" >&2
    exit 2
fi

# UCI opponents play through polyglot; Velkoran as the opponent speaks what Velkoran speaks.
opponent_uci=""
opponent_tool="$opponent"
case "$opponent" in
fairymax | phalanx | gnuchess | hoichess) ;;
toga2 | stockfish) opponent_uci=polyglot ;;
velkoran) opponent_uci="$uci"; opponent_tool="" ;;
*) echo "unknown opponent $opponent (fairymax, phalanx, gnuchess, hoichess, toga2, stockfish" \
        "or velkoran)" >&2; exit 2 ;;
esac
for tool in xboard Xvfb $opponent_tool $uci $opponent_uci ${wine:+wine}; do
    if ! PATH="$PATH:/usr/games" command -v "$tool" >/dev/null; then
        echo "missing $tool: apt-get install -y xboard xvfb $opponent" >&2
        exit 2
    fi
done
[ -x "$engine" ] || [ -n "$wine" ] && [ -f "$engine" ] ||
    { echo "no engine binary at $engine (build it first)" >&2; exit 2; }

[ -n "$out" ] || out="$(mktemp -d /tmp/velkoran-match-XXXXXX)"
mkdir -p "$out/home" "$out/engine" "$out/opponent"
out="$(cd "$out" && pwd)"
# A private copy, so that rebuilding during the match does not swap the binary under xboard.
cp "$engine" "$out/engine/velkoran"
rm -f "$out/engine/velkoran.ini"
[ -z "$elo" ] || printf 'ELO %s\n' "$elo" >"$out/engine/velkoran.ini"
rm -f "$out/games.pgn" "$out/xboard.debug" "$out/display.txt"
# Debian's fairymax 5.0b now and then crashes (seen as "Error writing to second chess
# program"), most often after the "computer" command that xboard sends in engine matches, and
# also at the start of a later game. The opponent runs behind a filter that drops "computer"
# (it only says that the opponent is a program) and "memory" (it keeps its own hash size).
# The other opponents play as Debian ships them, phalanx without its learning file and
# gnuchess in its xboard mode.
program="$(PATH="$PATH:/usr/games" command -v "$opponent" || true)"
case "$opponent" in
fairymax)
    cat >"$out/opponent.sh" <<EOF
#!/bin/sh
trap '' INT
grep --line-buffered -v -e '^computer\$' -e '^memory ' | exec "$program"
EOF
    ;;
phalanx) printf '#!/bin/sh\nexec "%s" -l-\n' "$program" >"$out/opponent.sh" ;;
velkoran)
    # Another copy, so the two engines never share a binary, a folder or a settings file.
    cp "$opponent_engine" "$out/opponent/velkoran"
    printf '#!/bin/sh\nexec "%s"\n' "$out/opponent/velkoran" >"$out/opponent.sh"
    ;;
gnuchess) printf '#!/bin/sh\nexec "%s" -x\n' "$program" >"$out/opponent.sh" ;;
*) printf '#!/bin/sh\nexec "%s"\n' "$program" >"$out/opponent.sh" ;;
esac
chmod +x "$out/opponent.sh"

# An engine command behind a filter that gives it its own thread count (see -c). The filter
# ignores SIGINT as the engine does, since xboard sends one with every move.
with_cores() { # command cores script
    cat >"$3" <<EOF
#!/bin/sh
trap '' INT
sed -u -e 's/^cores [0-9]*\$/cores $2/' \\
    -e 's/^setoption name Threads value [0-9]*\$/setoption name Threads value $2/' | exec "$1"
EOF
    chmod +x "$3"
}
first_command="$out/engine/velkoran"
if [ -n "$wine" ]; then
    # The engine command is "wine velkoran.exe" in a prefix whose server and services run
    # apart from xboard's pipes (tools/wine-prefix.sh).
    mv "$out/engine/velkoran" "$out/engine/velkoran.exe"
    sh "$(dirname "$0")/wine-prefix.sh" "$out/wineprefix"
    printf '#!/bin/sh\nWINEPREFIX="%s" WINEDEBUG=-all exec wine "%s"\n' "$out/wineprefix" \
        "$out/engine/velkoran.exe" >"$out/engine/velkoran"
    chmod +x "$out/engine/velkoran"
fi
if [ -n "$first_cores" ]; then
    with_cores "$out/engine/velkoran" "$first_cores" "$out/engine.sh"
    first_command="$out/engine.sh"
fi
if [ -n "$second_cores" ]; then
    mv "$out/opponent.sh" "$out/opponent-plain.sh"
    with_cores "$out/opponent-plain.sh" "$second_cores" "$out/opponent.sh"
fi

# Openings: the first four moves of every fourth distinct ECO line with at least that many,
# as numbered PGN games; xboard plays each twice (-lgi -2), once with either engine White.
if [ -n "$openings" ]; then
    sh "$(dirname "$0")/eco_to_lines.sh" | awk -v k="$openings" '
        NF >= 8 {
            line = ""
            for (i = 1; i <= 8; i++) line = line (i % 2 ? " " int((i + 1) / 2) ". " : " ") $i
            if (!(line in seen)) { seen[line] = 1; if (n++ % 4 == k % 4) print line }
        }' | awk '{ printf "[Event \"opening %d\"]\n[Result \"*\"]\n\n%s *\n\n", NR, $0 }' \
        >"$out/openings.pgn"
    set -- -lgf "$out/openings.pgn" -lgi -2 "$@"
fi
# Both sides named apart in the PGN, so that a match against itself can be scored.
names=""
[ "$opponent" != velkoran ] || names=yes

. "$(dirname "$0")/headless_display.sh"
start_display "$out"

status=0
HOME="$out/home" DISPLAY=":$(cat "$out/display.txt")" PATH="$PATH:/usr/games" \
    timeout "$limit" xboard -fcp "$first_command" -fd "$out/engine" ${uci:+-fUCI} \
    -scp "$out/opponent.sh" -sd "$out/opponent" ${opponent_uci:+-sUCI} \
    ${first_options:+-firstOptions "$first_options"} \
    ${second_options:+-secondOptions "$second_options"} \
    ${names:+-fn Velkoran -sn Velkoran-opponent} \
    -mg "$games" -matchPause "$pause" "$@" \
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
        mine = ((white ~ /elkoran/ || white ~ /VELKORAN/) && white !~ /opponent/) ? "white" : "black"
        if (r == "1/2-1/2") { score += 0.5; draws++ }
        else if ((r == "1-0" && mine == "white") || (r == "0-1" && mine == "black")) { score++; wins++ }
        else if (r == "1-0" || r == "0-1") losses++
        if (r == "1-0" || r == "0-1" || r == "1/2-1/2") {
            s = (r == "1/2-1/2") ? 0.5 : ((r == "1-0") == (mine == "white")) ? 1 : 0
            played++; sum += s; squares += s * s
        }
    }
    function elo(p) { return -400 * log(1 / p - 1) / log(10) }
    END {
        printf "games %d  Velkoran +%d -%d =%d  score %.1f/%d\n", n, wins, losses, draws, score, n
        # Elo from the mean score, with a 95% interval from the spread of the game scores.
        if (played > 1) {
            p = sum / played
            sd = sqrt((squares / played - p * p) / played)
            lo = p - 1.96 * sd; hi = p + 1.96 * sd
            if (p > 0 && p < 1 && lo > 0 && hi < 1) {
                printf "Elo %+.0f  (95%%: %+.0f to %+.0f, +/- %.0f)\n", elo(p), elo(lo), elo(hi),
                    (elo(hi) - elo(lo)) / 2
            } else {
                printf "Elo beyond measure: score %.3f over %d games\n", p, played
            }
        }
    }' "$pgn"
echo "result reasons:"
grep -o '{[^}]*}[[:space:]]*\(1-0\|0-1\|1/2-1/2\|\*\)[[:space:]]*$' "$pgn" \
    | sed 's/[[:space:]]*\(1-0\|0-1\|1\/2-1\/2\|\*\)[[:space:]]*$/ \1/' | sort | uniq -c | sort -rn
echo "suspicious comments (illegal, time, crash, disconnect, stall):"
grep -i -o '{[^}]*\(illegal\|time\|forfeit\|crash\|disconnect\|exited\|stall\|false\)[^}]*}' "$pgn" \
    | sort | uniq -c || echo "  none"
exit "$status"
