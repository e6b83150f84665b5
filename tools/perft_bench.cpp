// Perft speed: one fresh engine with only the board tables counts perft 6 of the start
// position and perft 5 of Kiwipete, and prints leaves, time and leaves per second of each.
// The totals double as a check: a wrong count means the move machinery is broken.
//
// "perft_bench chess960" counts a sample of Chess960 positions to depths 5 and 6 the same way;
// "perft_bench chess960 FILE DEPTH [FIRST [COUNT]]" counts the lines of a perft file
// ("FEN ;D1 n ;D2 n ...", castling fields in X-FEN or Shredder-FEN) from line FIRST (0 the first)
// at DEPTH against their totals, and sums up.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Lines of the Chess960 perft table of the tests (tests/data/chess960_perft.epd), by index.
constexpr BenchPosition CHESS960_SAMPLE[] = {
    {"960 l0", "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf -", 5, 8146062ULL},
    {"960 l1", "2nnrbkr/p1qppppp/8/1ppb4/6PP/3PP3/PPP2P2/BQNNRBKR w HEhe -", 5, 16253601ULL},
    {"960 l2", "b1q1rrkb/pppppppp/3nn3/8/P7/1PPP4/4PPPP/BQNNRKRB w GE -", 5, 6417013ULL},
    {"960 l518", "rn1qkbnr/p1p1pp1p/bp4p1/3p4/1P6/4P3/P1PP1PPP/RNBQKBNR w HAha -", 5,
     21657601ULL},
    {"960 l0", "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf -", 6, 227689589ULL},
    {"960 l2", "b1q1rrkb/pppppppp/3nn3/8/P7/1PPP4/4PPPP/BQNNRKRB w GE -", 6, 177654692ULL},
};

int32_t elapsed_ms(int32_t start) {
    return static_cast<int32_t>(static_cast<uint32_t>(clock_ms()) - static_cast<uint32_t>(start));
}

double rate(uint64_t leaves, int32_t ms) {
    return ms > 0 ? static_cast<double>(leaves) * 1000.0 / ms : 0.0;
}

uint64_t count(Engine& engine, const char* fen, int depth, bool chess960) {
    engine.chess960 = chess960 ? 1 : 0;
    engine.set_fen(fen);
    engine.reset_history();
    return engine.perft_walk(depth, -1);
}

int run_table(Engine& engine, const BenchPosition* positions, size_t n, bool chess960) {
    int failures = 0;
    for (size_t i = 0; i < n; ++i) {
        const BenchPosition& p = positions[i];
        const int32_t start    = clock_ms();
        const uint64_t leaves  = count(engine, p.fen, p.depth, chess960);
        const int32_t ms       = elapsed_ms(start);
        printf("%-9s perft %d: %" PRIu64 " leaves  %d ms  %.0f leaves/s%s\n", p.name, p.depth,
               leaves, ms, rate(leaves, ms), leaves == p.expected ? "" : "  WRONG TOTAL");
        if (leaves != p.expected) {
            ++failures;
        }
    }
    return failures;
}

// Every line of a perft file from `first` on, `limit` of them at most, at `depth`.
int run_file(Engine& engine, const char* path, int depth, long first, long limit) {
    FILE* file = fopen(path, "r");
    if (file == nullptr) {
        printf("cannot open %s\n", path);
        return 1;
    }
    char line[512];
    char key[8];
    snprintf(key, sizeof key, ";D%d ", depth);
    long index = -1;
    long done  = 0;
    long wrong = 0;
    uint64_t total  = 0;
    int64_t all_ms  = 0;
    while (done < limit && fgets(line, sizeof line, file) != nullptr) {
        char* cut = strchr(line, ';');
        if (cut == nullptr || ++index < first) {
            continue;
        }
        const char* field = strstr(line, key);
        if (field == nullptr) {
            printf("line %ld has no depth %d total\n", index, depth);
            ++wrong;
            continue;
        }
        const uint64_t expected = strtoull(field + strlen(key), nullptr, 10);
        *cut                    = '\0';
        const int32_t start     = clock_ms();
        const uint64_t leaves   = count(engine, line, depth, true);
        const int32_t ms        = elapsed_ms(start);
        total += leaves;
        all_ms += ms;
        ++done;
        if (leaves != expected || engine.castling_problem[0] != '\0') {
            printf("line %ld: %" PRIu64 " leaves, expected %" PRIu64 " %s\n", index, leaves,
                   expected, engine.castling_problem);
            ++wrong;
        }
    }
    fclose(file);
    printf("%ld positions from line %ld, perft %d: %" PRIu64 " leaves  %" PRId64
           " ms  %.0f leaves/s  %ld wrong\n",
           done, first, depth, total, all_ms,
           all_ms > 0 ? static_cast<double>(total) * 1000.0 / static_cast<double>(all_ms) : 0.0,
           wrong);
    return wrong == 0 && done > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    init_attack_tables();
    Engine* engine = new (std::nothrow) Engine;
    if (engine == nullptr) {
        printf("cannot allocate the engine\n");
        return 1;
    }
    int failures = 0;
    if (argc == 1) {
        failures = run_table(*engine, POSITIONS, sizeof POSITIONS / sizeof POSITIONS[0], false);
    } else if (strcmp(argv[1], "chess960") == 0 && argc == 2) {
        failures = run_table(*engine, CHESS960_SAMPLE,
                             sizeof CHESS960_SAMPLE / sizeof CHESS960_SAMPLE[0], true);
    } else if (strcmp(argv[1], "chess960") == 0 && argc >= 4 && argc <= 6) {
        const int depth   = atoi(argv[3]);
        const long first  = argc > 4 ? atol(argv[4]) : 0;
        const long limit  = argc > 5 ? atol(argv[5]) : 960;
        failures          = depth >= 1 && depth <= 8 ? run_file(*engine, argv[2], depth, first, limit)
                                                     : 1;
    } else {
        printf("usage: perft_bench [chess960 [FILE DEPTH [FIRST [COUNT]]]]\n");
        failures = 1;
    }
    delete engine;
    return failures == 0 ? 0 : 1;
}
