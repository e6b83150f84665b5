#!/bin/sh
# Runs Velkoran in xboard's "Analyze File" mode on a PGN under a headless xboard, as
# xboard_match.sh runs matches, and lists for each move xboard sent during the analysis how
# long the first thinking line took, how many followed it and the last of them; and the
# features xboard accepted and rejected. See tools/README.md.
#
#   tools/xboard_analysis.sh [-o outdir] [-e engine] [-d seconds] [-t seconds] [-s] game.pgn
#
# -d: seconds xboard spends on each position (default 2); -t: give up after (default: enough
# for 60 positions); -s: with xboard's windows (on the headless display), and a screenshot of
# them at the end in outdir/screen.png (needs ImageMagick's import).
set -eu

out=""
engine="$(cd "$(dirname "$0")/.." && pwd)/build/velkoran"
delay=2
limit=""
gui=""
nogui=-noGUI
while getopts o:e:d:t:s opt; do
    case "$opt" in
    o) out="$OPTARG" ;;
    e) engine="$OPTARG" ;;
    d) delay="$OPTARG" ;;
    t) limit="$OPTARG" ;;
    s) gui=yes nogui="" ;;
    *) sed -n '7,12p' "$0"; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || { sed -n '7,12p' "$0"; exit 2; }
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
display=":$(cat "$out/display.txt")"
if [ -n "$gui" ]; then
    # The screenshot is taken a second before the time limit ends xboard.
    (sleep $((limit - 1)); DISPLAY="$display" import -window root "$out/screen.png") &
    shot=$!
fi
HOME="$out/home" DISPLAY="$display" PATH="$PATH:/usr/games" \
    timeout "$limit" xboard -fcp "$out/engine/velkoran" -fd "$out/engine" \
    -initialMode AnalyzeFile -lgf "$pgn" -lgi 1 -timeDelay "$delay" \
    -debug -nameOfDebugFile "$out/xboard.debug" -engineDebugOutput 1 $nogui \
    -popupMoveErrors false -saveSettingsOnExit false -soundProgram "" \
    >"$out/xboard.out" 2>&1 || status=$?
[ -z "$gui" ] || wait "$shot" || true

echo "debug log: $out/xboard.debug, annotated game: $out/games.pgn"
# The debug log stamps every line with xboard's milliseconds.
awk '
    / >first : (accepted|rejected) / { features[$4] = features[$4] " " $5; next }
    / >first : [a-h][1-8][a-h][1-8][qrbn]?$/ {
        if (analysing) report()
        position = "after " $NF; count = 0; sent = $1; next
    }
    / >first : analyze$/ {
        analysing = 1; sent = $1; if (position == "") position = "start position"; next
    }
    analysing && / >first : exit$/ { report(); analysing = 0; next }
    analysing && / <first : [0-9]+ -?[0-9]+ [0-9]+ [0-9]+ / {
        if (count == 0) first = $1 - sent
        count++; last = $0; sub(/^[0-9]+ <first : /, "", last)
    }
    function report() {
        if (count) {
            printf "%-22s first line after %5d ms, %3d thinking lines, last: %s\n", position, first, count, last
            if (first > slowest) slowest = first
        } else {
            printf "%-22s no thinking line\n", position; silent++
        }
        positions++; last = ""
    }
    END {
        if (analysing) report()
        printf "features accepted:%s\nfeatures rejected:%s\n", features["accepted"], features["rejected"]
        printf "%d positions, %d without a thinking line, slowest first line %d ms\n", positions, silent, slowest
    }' "$out/xboard.debug"
[ "$status" -eq 0 ] || [ "$status" -eq 124 ] || exit "$status"
