// The search benchmark: a fixed-depth search of a fixed set of positions from fresh searches.
// The node total is the search's signature: a depth-limited search reads neither the clock
// nor the input, so it changes only when the search, the move ordering or the evaluation does.
#include <cinttypes>

#include "engine/engine.h"

namespace {

// Openings, middle games with both castling wings, promotions, checks and endings.
constexpr const char* BENCH_FENS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
    "rnbqkbnr/pp1ppppp/8/2p5/4P3/8/PPPP1PPP/RNBQKBNR w KQkq c6",
    "r1bqkbnr/pppp1ppp/2n5/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R b KQkq -",
    "rnbqkb1r/ppp2ppp/4pn2/3p4/2PP4/2N5/PP2PPPP/R1BQKBNR w KQkq -",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1BBPPP/R2QK2R w KQ -",
    "r3k2r/pppq1ppp/2npbn2/2b1p3/2B1P3/2NPBN2/PPPQ1PPP/R3K2R b KQkq -",
    "2kr3r/ppp2ppp/2n1bn2/2b1p1B1/4P3/2NP1N2/PPP1BPPP/R2QK2R w KQ -",
    "r1b2rk1/pp1nqppp/2p1pn2/3p4/2PP4/2NBPN2/PPQ2PPP/R4RK1 b - -",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -",
    "3r1rk1/pp3ppp/2q5/8/3P4/P4Q2/1P3PPP/R4RK1 w - -",
    "r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq -",
    "rnbqk1nr/pppp1ppp/8/4p3/1b1P4/8/PPP1PPPP/RNBQKBNR w KQkq -",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -",
    "8/P7/8/8/8/8/6kp/K7 w - -",
    "1K1k4/1P6/8/8/8/8/r7/2R5 w - -",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
    "8/8/4k3/8/8/3r4/8/3QK3 w - -",
    "8/5pk1/6p1/2B4p/7P/6P1/3b1PK1/8 w - -",
    "8/p4k2/1p6/8/1P2K3/8/P7/8 w - -",
    "8/8/8/4k3/8/8/4P3/4K3 w - -",
};

}  // namespace

uint64_t Engine::bench(int depth, const char* const* positions, int count) {
    if (positions == nullptr) {
        positions = BENCH_FENS;
        count     = static_cast<int>(sizeof BENCH_FENS / sizeof BENCH_FENS[0]);
    }
    uint64_t total      = 0;
    const int32_t start = clock_ms();
    for (int i = 0; i < count; ++i) {
        set_fen(positions[i]);
        reset_history();
        limit_mode  = LIMIT_DEPTH;
        depth_limit = depth;
        think(0);
        printf("position %d: %" PRIu64 "\n", i + 1, stats.nodes);
        total += stats.nodes;
    }
    const int32_t ms =
        static_cast<int32_t>(static_cast<uint32_t>(clock_ms()) - static_cast<uint32_t>(start));
    const uint64_t nps = ms > 0 ? total * 1000 / static_cast<uint64_t>(ms) : 0;
    printf("bench nodes: %" PRIu64 "  time: %d ms  nps: %" PRIu64 "\n", total, ms, nps);
    return total;
}
