#!/bin/sh
# Builds the libFuzzer targets of tests/fuzz with clang (ASan+UBSan, in build-fuzz) and runs one
# of them in fork mode, then reports executions, coverage and findings. See tools/README.md.
#
#   tools/fuzz.sh [-j workers] [-t seconds] [-o outdir] target
#
# Example: tools/fuzz.sh -j 2 -t 600 -o /tmp/fuzz-fen fen
set -eu

workers=1
seconds=60
out=""
while getopts j:t:o: opt; do
    case "$opt" in
    j) workers="$OPTARG" ;;
    t) seconds="$OPTARG" ;;
    o) out="$OPTARG" ;;
    *) sed -n '5,7p' "$0"; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || { sed -n '5,7p' "$0"; exit 2; }
target="$1"
root="$(cd "$(dirname "$0")/.." && pwd)"
seeds="$root/tests/fuzz/corpus/$target"
[ -d "$seeds" ] || { echo "no target $target (no $seeds)" >&2; exit 2; }
command -v clang++ >/dev/null || { echo "missing clang: apt-get install -y clang" >&2; exit 2; }

build="$root/build-fuzz"
if [ ! -f "$build/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVELKORAN_FUZZ=ON -DVELKORAN_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j 4 --target "${target}_fuzz" >/dev/null

[ -n "$out" ] || out="$(mktemp -d /tmp/velkoran-fuzz-$target-XXXXXX)"
mkdir -p "$out/corpus" "$out/artifacts"
out="$(cd "$out" && pwd)"  # the targets change directory, so every path must be absolute
# The file-writing targets run several times faster on a tmpfs.
[ -n "${TMPDIR:-}" ] || { [ -w /dev/shm ] && export TMPDIR=/dev/shm; } || true

# A session of the command loop runs searches: its inputs are kept shorter.
max_len=1024
[ "$target" != command ] || max_len=512

"$build/${target}_fuzz" -fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -timeout=10 -max_len="$max_len" -max_total_time="$seconds" \
    -artifact_prefix="$out/artifacts/" "$out/corpus" "$seeds" >"$out/fuzz.log" 2>&1 || true

echo "target $target: $(grep '^#[0-9]*: cov' "$out/fuzz.log" | tail -1)"
# Coverage of the corpus as one process counts it (fork mode counts differently).
"$build/${target}_fuzz" -runs=0 -max_len="$max_len" "$out/corpus" 2>&1 \
    | grep -o 'INITED cov: [0-9]* ft: [0-9]*' | sed 's/^INITED/corpus/' || true
findings="$(ls "$out/artifacts")"
if [ -n "$findings" ]; then
    echo "findings in $out/artifacts:"
    echo "$findings"
else
    echo "no findings"
fi
