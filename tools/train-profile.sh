#!/bin/sh
# Training run of a profile-generating build: the search bench and the engine's own perft
# (start position and Kiwipete) write their counts into the profile folder. Clang's raw
# profiles are then merged into the one file its -fprofile-use reads.
# Usage: tools/train-profile.sh BUILD_DIR PROFILE_DIR
set -e
build=$(cd "$1" && pwd)
profile=$2
here=$(dirname "$0")
"$build/bench" | tail -n 1
sh "$here/engine-perft.sh" "$build/velkoran" 5
sh "$here/engine-perft.sh" "$build/velkoran" 4 \
    'r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -'
if ls "$profile"/*.profraw >/dev/null 2>&1; then
    profdata=$(command -v llvm-profdata || ls /usr/bin/llvm-profdata-* | head -n 1)
    "$profdata" merge -o "$profile/velkoran.profdata" "$profile"/*.profraw
fi
echo "profile written to $profile"
