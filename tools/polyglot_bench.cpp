// Polyglot book speed: the time to open a book and the time of one probe, on positions of the
// book itself. From the start position it walks N times through up to 10 of the book's moves,
// each drawn by weight, probing every position on the way; only the probes are timed.
//
//   polyglot_bench BOOK.bin [WALKS]       (default 1000 walks)
//
// Its memory is best read from outside: /usr/bin/time -v build/polyglot_bench BOOK.bin.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "engine/engine.h"

namespace {

constexpr int WALK_PLIES = 10;

double since_us(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        printf("usage: polyglot_bench BOOK.bin [WALKS]\n");
        return 2;
    }
    const long walks = argc > 2 ? strtol(argv[2], nullptr, 10) : 1000;
    auto engine      = std::make_unique<Engine>();
    engine->start_bare();
    seed_random(1);

    const auto opening = std::chrono::steady_clock::now();
    if (!engine->open_polyglot_book(argv[1])) {
        return 1;
    }
    const double open_us = since_us(opening);

    uint64_t probes  = 0;
    uint64_t entries = 0;
    double probe_us  = 0;
    for (long w = 0; w < walks; ++w) {
        engine->new_game();
        for (int ply = 0; ply < WALK_PLIES; ++ply) {
            PolyglotEntry found[MAX_MOVES];
            const auto start = std::chrono::steady_clock::now();
            const int count  = engine->probe_polyglot(found, MAX_MOVES);
            probe_us += since_us(start);
            ++probes;
            if (count <= 0) {
                break;
            }
            entries += static_cast<uint64_t>(count);
            PlyRecord& root = engine->ply_records[0];
            root.move_count = 0;
            engine->generate_legal_moves(root.moves, root.move_count);
            const Move move = engine->choose_polyglot_move();
            if (is_empty_move(move)) {
                break;
            }
            engine->play_move(move);
        }
    }
    printf("%s: %" PRIu64 " entries, opened in %.1f us\n", argv[1], engine->polyglot_entries,
           open_us);
    printf("%" PRIu64 " probes (%" PRIu64 " entries found): %.2f us a probe\n", probes, entries,
           probes > 0 ? probe_us / static_cast<double>(probes) : 0.0);
    return 0;
}
