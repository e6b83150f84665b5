#!/bin/sh
# Runs Velkoran in xboard's "Analyze File" mode on a PGN under a headless xboard, as
# xboard_match.sh runs matches, and lists for each move xboard sent during the analysis how
# many thinking lines followed it and the last of them. See tools/README.md.
#
#   tools/xboard_analysis.sh [-o outdir] [-e engine] [-d seconds] [-t seconds] game.pgn
#
# -d: seconds xboard spends on each position (default 2); -t: give up after (default: enough
# for 60 positions).
set -eu

out=""
engine="$(cd "$(dirname "$0")/.." && pwd)/build/velkoran"
delay=2
limit=""
while getopts o:e:d:t: opt; do
    case "$opt" in
    o) out="$OPTARG" ;;
    e) engine="$OPTARG" ;;
    d) delay="$OPTARG" ;;
    t) limit="$OPTARG" ;;
    *) sed -n '6,9p' "$0"; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || { sed -n '6,9p' "$0"; exit 2; }
pgn="$1"
[ -f "$pgn" ] || { echo "no PGN at $pgn" >&2; exit 2; }
pgn="$(cd "$(dirname "$pgn")" && pwd)/$(basename "$pgn")"
[ -n "$limit" ] || limit=$((60 * delay + 10))
for tool in xboard Xvfb; do
    PATH="$PATH:/usr/games" command -v "$tool" >/dev/null || { echo "missing $tool: apt-get install -y xboard xvfb" >&2; exit 2; }
done
[ -x "$engine" ] || { echo "no engine binary at $engine (build it first)" >&2; exit 2; }

[ -n "$out" ] || out="$(mktemp -d /tmp/velkoran-analysis-XXXXXX)"
mkdir -p "$out/home" "$out/engine"
out="$(cd "$out" && pwd)"
cp "$engine" "$out/engine/velkoran"
rm -f "$out/xboard.debug" "$out/display.txt"

. "$(dirname "$0")/headless_display.sh"
start_display "$out"

# xboard stays in analysis mode after the last move; the time limit ends it, and xboard then
# sends "quit" itself. On its way out it writes the annotated game to games.pgn in its working
# folder, so it runs in the output folder.
status=0
cd "$out"
HOME="$out/home" DISPLAY=":$(cat "$out/display.txt")" PATH="$PATH:/usr/games" \
    timeout "$limit" xboard -fcp "$out/engine/velkoran" -fd "$out/engine" \
    -initialMode AnalyzeFile -lgf "$pgn" -lgi 1 -timeDelay "$delay" \
    -debug -nameOfDebugFile "$out/xboard.debug" -engineDebugOutput 1 -noGUI \
    -popupMoveErrors false -saveSettingsOnExit false -soundProgram "" \
    >"$out/xboard.out" 2>&1 || status=$?

echo "debug log: $out/xboard.debug, annotated game: $out/games.pgn"
awk '
    / >first : [a-h][1-8][a-h][1-8][qrbn]?$/ {
        if (analysing) report()
        position = "after " $NF; count = 0; next
    }
    / >first : analyze$/ { analysing = 1; if (position == "") position = "start position"; next }
    analysing && / >first : exit$/ { report(); analysing = 0; next }
    analysing && / <first : [0-9]+ -?[0-9]+ [0-9]+ [0-9]+ / {
        count++; last = $0; sub(/^[0-9]+ <first : /, "", last)
    }
    function report() {
        printf "%-22s %3d thinking lines%s%s\n", position, count, count ? ", last: " : "", count ? last : ""
        last = ""
    }
    END { if (analysing) report() }' "$out/xboard.debug"
[ "$status" -eq 0 ] || [ "$status" -eq 124 ] || exit "$status"
