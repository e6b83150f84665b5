// Evaluation speed: evaluations per second over the positions one legal move away from a
// fixed set, once with the full window and once with a window so far above every score that
// the lazy exit ends each evaluation early. The score sums tell the runs apart from a
// changed evaluation.
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include "engine/engine.h"

namespace {

constexpr int ROUNDS = 4000;

constexpr const char* POSITIONS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
    "rnbqkbnr/ppp2ppp/4p3/3p4/3PP3/8/PPP2PPP/RNBQKBNR w KQkq -",
    "r1bqkb1r/pp2pppp/2np1n2/8/3NP3/2N5/PPP2PPP/R1BQKB1R w KQkq -",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N2N2/PP2BPPP/R2QKB1R w KQ -",
    "2kr3r/ppp2ppp/2n5/3q4/3P4/5N2/PP3PPP/R2Q1RK1 b - -",
    "5rk1/p1pq1ppp/2n5/1p6/6PP/5N2/PPP1QP2/2KR4 w - -",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -",
    "2r3k1/pp3ppp/4p3/3n4/3P4/P4N2/1P3PPP/2R3K1 b - -",
    "3r2k1/1RQ2p1p/6p1/8/8/8/5PPP/6K1 w - -",
    "6k1/6pp/8/8/8/6P1/1r1B1r1P/7K b - -",
    "8/5pk1/6p1/3P4/2P5/6PK/8/8 w - -",
    "8/8/2K5/8/P6p/8/4k3/8 w - -",
    "8/1p2k2K/8/5PP1/8/8/8/8 b - -",
    "r7/8/5k2/P7/8/5K2/8/R7 w - -",
    "4r1k1/pp3ppp/8/3b4/8/2B5/PP3PPP/4R1K1 w - -",
};

struct RunResult {
    int64_t evaluations = 0;
    int64_t score_sum   = 0;
    int64_t cuts        = 0;
    double seconds      = 0;
};

// Each position after each of its legal moves, ROUNDS times over; the pawn hash keeps its
// entries across rounds as it does across a search. With evaluate off, the same loop only
// makes and unmakes the moves, which gives the share of the time that is not evaluation.
RunResult run(Engine& engine, int alpha, int beta, bool evaluate) {
    RunResult result;
    double seconds = 0;
    for (const char* fen : POSITIONS) {
        engine.set_fen(fen);
        engine.reset_history();
        engine.prepare_evaluation();
        engine.select_stage_tables();
        Move moves[MAX_MOVES];
        int count = 0;
        engine.generate_legal_moves(moves, count);

        const auto start = std::chrono::steady_clock::now();
        for (int round = 0; round < ROUNDS; ++round) {
            for (int i = 0; i < count; ++i) {
                engine.make_move(moves[i]);
                engine.side_to_move = static_cast<int8_t>(engine.side_to_move ^ 1);
                if (evaluate) {
                    result.score_sum += engine.evaluate(alpha, beta);
                }
                engine.side_to_move = static_cast<int8_t>(engine.side_to_move ^ 1);
                engine.unmake_move(moves[i]);
            }
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        result.evaluations += int64_t{count} * ROUNDS;
        result.cuts += engine.eval_cuts;
    }
    result.seconds = seconds;
    return result;
}

void report(const char* name, const RunResult& r) {
    printf("%-5s positions: %" PRId64 "  lazy exits: %" PRId64 "  score sum: %" PRId64
           "  time: %.0f ms  per second: %.0f\n",
           name, r.evaluations, r.cuts, r.score_sum, r.seconds * 1000,
           r.seconds > 0 ? static_cast<double>(r.evaluations) / r.seconds : 0.0);
}

}  // namespace

int main() {
    setvbuf(stdout, nullptr, _IONBF, 0);
    init_attack_tables();
    std::unique_ptr<Engine> engine(new (std::nothrow) Engine);
    if (!engine) {
        printf("Couldn't allocate the engine\n");
        return 1;
    }
    engine->allocate_pawn_hash();
    report("moves", run(*engine, -10000, 10000, false));
    report("full", run(*engine, -10000, 10000, true));
    report("lazy", run(*engine, 9000, 9001, true));
    return 0;
}
