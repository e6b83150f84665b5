// Perft speed: one fresh engine with only the board tables counts perft 6 of the start
// position and perft 5 of Kiwipete, and prints leaves, time and leaves per second of each.
// The totals double as a check: a wrong count means the move machinery is broken.
#include <cinttypes>
#include <cstdio>
#include <new>

#include "engine/engine.h"

namespace {

struct BenchPosition {
    const char* name;
    const char* fen;
    int depth;
    uint64_t expected;
};

constexpr BenchPosition POSITIONS[] = {
    {   "start",                                                          START_FEN, 6,119060324ULL    },
    {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 5,
     193690690ULL},
};

}  // namespace

int main() {
    setvbuf(stdout, nullptr, _IONBF, 0);
    init_attack_tables();
    Engine* engine = new (std::nothrow) Engine;
    if (engine == nullptr) {
        printf("cannot allocate the engine\n");
        return 1;
    }

    int failures = 0;
    for (const BenchPosition& p : POSITIONS) {
        engine->set_fen(p.fen);
        engine->reset_history();
        const int32_t start   = clock_ms();
        const uint64_t leaves = engine->perft_walk(p.depth, -1);
        const int32_t ms =
            static_cast<int32_t>(static_cast<uint32_t>(clock_ms()) - static_cast<uint32_t>(start));
        const double rate = ms > 0 ? static_cast<double>(leaves) * 1000.0 / ms : 0.0;
        printf("%-9s perft %d: %" PRIu64 " leaves  %d ms  %.0f leaves/s%s\n", p.name, p.depth,
               leaves, ms, rate, leaves == p.expected ? "" : "  WRONG TOTAL");
        if (leaves != p.expected) {
            ++failures;
        }
    }
    delete engine;
    return failures == 0 ? 0 : 1;
}
