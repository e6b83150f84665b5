#!/bin/sh
# Speed of the current build against a plain -O3 build of the same sources, in one run so that
# both meet the same machine load: the search bench's nodes/s and the engine's own "perft 6"
# from the start position in leaves/s, run alternately, medians of the repetitions and their
# ratio. The plain build is made (or brought up to date) in build-o3.
# Usage: tools/speed-compare.sh [-n REPS] [-c CPU] [-b BUILD]
set -e
cd "$(dirname "$0")/.."
reps=5
cpu=""
current=build
while getopts n:c:b: opt; do
    case $opt in
        n) reps=$OPTARG ;;
        c) cpu=$OPTARG ;;
        b) current=$OPTARG ;;
        *) echo "usage: $0 [-n REPS] [-c CPU] [-b BUILD]"; exit 2 ;;
    esac
done
plain=build-o3
for f in "$current/bench" "$current/velkoran"; do
    [ -x "$f" ] || { echo "$f is missing: build first (make build)"; exit 1; }
done
cmake -S . -B "$plain" -DCMAKE_BUILD_TYPE=Release -DVELKORAN_TESTS=OFF -DVELKORAN_LTO=OFF \
    -DVELKORAN_PROFILE= >/dev/null
cmake --build "$plain" -j 4 --target velkoran bench >/dev/null

pin=""
[ -n "$cpu" ] && pin="taskset -c $cpu"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bench_nps() {  # nodes/s of one bench run
    $pin "$1/bench" | sed -n 's/^bench nodes: .* nps: \([0-9]*\)$/\1/p'
}
perft_rate() {  # leaves/s printed by the engine's own perft 6
    PIN=$pin sh tools/engine-perft.sh "$1/velkoran" 6 |
        sed -n 's/.* at a rate of \([0-9]*\) moves\/sec$/\1/p'
}
median() {
    sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

i=0
while [ $i -lt "$reps" ]; do
    bench_nps "$current" >>"$work/bench.current"
    bench_nps "$plain" >>"$work/bench.plain"
    perft_rate "$current" >>"$work/perft.current"
    perft_rate "$plain" >>"$work/perft.plain"
    i=$((i + 1))
done

report() {  # label, file stem, unit
    c=$(median <"$work/$2.current")
    p=$(median <"$work/$2.plain")
    awk -v l="$1" -v c="$c" -v p="$p" -v u="$3" 'BEGIN {
        printf "%-16s %12d %12d  %s  ratio %.3f\n", l, c, p, u, (p > 0 ? c / p : 0) }'
}
echo "medians of $reps runs    $(printf '%12s %12s' "$current" "$plain")"
report "bench" bench "nodes/s"
report "perft 6 (start)" perft "leaves/s"
