#!/bin/sh
# Search speed while analysing, Velkoran beside the XBoard engines of Debian (hoichess,
# gnuchess, fairymax, phalanx: apt-get install -y hoichess gnuchess fairymax phalanx), in one
# run: each engine analyses each of five positions for a few seconds, and the nodes and time of
# its last thinking line (or HoiChess's and Phalanx's stat01 line) give its nodes per second.
# Engines that are not installed are left out.
# Usage: tools/engine-nps.sh [-t SECONDS] [-c CPU] [-e VELKORAN] [-r REPS]
set -e
cd "$(dirname "$0")/.."
seconds=8
cpu=""
velkoran=$(pwd)/build/velkoran
reps=1
while getopts t:c:e:r: opt; do
    case $opt in
        t) seconds=$OPTARG ;;
        c) cpu=$OPTARG ;;
        e) velkoran=$(cd "$(dirname "$OPTARG")" && pwd)/$(basename "$OPTARG") ;;
        r) reps=$OPTARG ;;
        *) echo "usage: $0 [-t SECONDS] [-c CPU] [-e VELKORAN] [-r REPS]"; exit 2 ;;
    esac
done
[ -x "$velkoran" ] || { echo "$velkoran is missing: build first (make build)"; exit 1; }
PATH=$PATH:/usr/games
pin=""
[ -n "$cpu" ] && pin="taskset -c $cpu"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name|FEN: the start, Kiwipete, two middlegames, a rook endgame
positions='start|rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1
kiwipete|r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1
middle1|r1bq1rk1/pp2bppp/2n1pn2/2pp4/3P4/2PBPN2/PP1N1PPP/R1BQ1RK1 w - - 0 8
middle2|r3r1k1/2p2ppp/p1p1bn2/8/1q2P3/2NPQN2/PPP3PP/R4RK1 b - - 0 1
rook-end|8/5pk1/6p1/1R5p/7P/6P1/r4PK1/8 w - - 0 40'

# Fairy-Max has no setboard: its edit mode places the pieces, and a first move hands the
# move to Black.
edit_commands() {
    echo "$1" | awk '{
        if ($2 == "b") print "a2a3";
        print "edit"; print "#";
        n = split($1, ranks, "/");
        for (colour = 0; colour < 2; ++colour) {
            if (colour == 1) print "c";
            for (r = 1; r <= n; ++r) {
                file = 0;
                for (i = 1; i <= length(ranks[r]); ++i) {
                    ch = substr(ranks[r], i, 1);
                    if (ch ~ /[1-8]/) { file += ch; continue; }
                    white = ch ~ /[A-Z]/;
                    if (white == (colour == 0))
                        printf "%s%c%d\n", toupper(ch), 97 + file, 9 - r;
                    ++file;
                }
            }
        }
        print ".";
    }'
}

# Feeds one engine the protocol lines and keeps its output.
analyse() {  # engine command, FEN, output file
    {
        printf 'xboard\nprotover 2\n'
        sleep 1
        printf 'new\nforce\npost\n'
        case $1 in
            fairymax*) edit_commands "$2" ;;
            *) printf 'setboard %s\n' "$2" ;;
        esac
        sleep 0.5
        printf 'analyze\n'
        sleep "$seconds"
        printf 'exit\n'
        sleep 0.5
        printf 'quit\n'
    } | (cd "$work" && $pin $1 >"$3" 2>&1) || true
}

# Nodes per second from the last line that carries a time (centiseconds) and a node count.
rate() {
    awk '
        $1 == "stat01:" && $2 > 0 { t = $2; n = $3; next }
        $1 ~ /^[0-9]+$/ && $2 ~ /^[-+]?[0-9]+$/ && $3 ~ /^[0-9]+$/ && $4 ~ /^[0-9]+$/ && $3 > 0 {
            t = $3; n = $4 }
        END { if (t > 0) printf "%.2f", n / t / 10000; else printf "-" }' "$1"
}

# One engine command a line; Phalanx without its book (it answers the start position from
# there even when analysing) and without writing its learning file.
engines="$velkoran"
for e in hoichess gnuchess fairymax phalanx; do
    if command -v $e >/dev/null 2>&1; then
        [ $e = phalanx ] && e="phalanx -b- -l-"
        engines="$engines
$e"
    fi
done

printf '%-10s' "M nodes/s"
echo "$positions" | while IFS='|' read -r name fen; do printf ' %9s' "$name"; done
echo
echo "$engines" | while read -r e; do
    label=$(basename "${e%% *}")
    printf '%-10s' "$label"
    echo "$positions" | while IFS='|' read -r name fen; do
        best=""
        i=0
        while [ $i -lt "$reps" ]; do
            analyse "$e" "$fen" "$work/out"
            r=$(rate "$work/out")
            best="$best $r"
            i=$((i + 1))
        done
        # the median of the repetitions
        printf ' %9s' "$(echo $best | tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')"
    done
    echo
done
