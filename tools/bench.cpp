// Search benchmark: a fixed-depth search of every position of tests/data/bench.epd by one
// fresh engine with default tables. The node total is the search's signature: a
// depth-limited search reads neither the clock nor the input, so it changes only when the
// search, the move ordering or the evaluation changes.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "engine/engine.h"

namespace {

constexpr int BENCH_DEPTH   = 7;
constexpr int MAX_POSITIONS = 64;

// Keeps the first four fields of an EPD line (placement, side, castling, en passant); the
// operations after them are not part of the position.
void epd_position(const char* line, char* out, int size) {
    int fields    = 0;
    int n         = 0;
    bool in_field = false;
    for (const char* p = line; *p != '\0' && *p != '\n' && *p != '\r' && n < size - 1; ++p) {
        const bool blank = *p == ' ' || *p == '\t';
        if (!blank && !in_field) {
            if (fields == 4) {
                break;
            }
            ++fields;
            in_field = true;
        } else if (blank) {
            in_field = false;
        }
        out[n++] = *p;
    }
    while (n > 0 && (out[n - 1] == ' ' || out[n - 1] == '\t')) {
        --n;
    }
    out[n] = '\0';
}

}  // namespace

// Optional arguments, for profiling other positions: an EPD file and a depth.
int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    const char* path = argc > 1 ? argv[1] : VELKORAN_TEST_DATA "/bench.epd";
    const int depth  = argc > 2 ? atoi(argv[2]) : BENCH_DEPTH;
    if (depth < 1 || depth > MAX_PLY) {
        printf("depth %s is not 1 to %d\n", argv[2], MAX_PLY);
        return 1;
    }
    FILE* file       = fopen(path, "r");
    if (file == nullptr) {
        printf("cannot open %s\n", path);
        return 1;
    }
    static char positions[MAX_POSITIONS][LINE_SIZE];
    int count = 0;
    char line[1024];
    while (count < MAX_POSITIONS && fgets(line, sizeof line, file) != nullptr) {
        epd_position(line, positions[count], LINE_SIZE);
        if (positions[count][0] != '\0' && positions[count][0] != '#') {
            ++count;
        }
    }
    fclose(file);

    std::unique_ptr<Engine> engine(new (std::nothrow) Engine());
    if (!engine) {
        printf("out of memory\n");
        return 1;
    }
    init_attack_tables();
    engine->init_recognizers();
    engine->allocate_hash();
    engine->allocate_pawn_hash();
    engine->new_game();

    uint64_t total      = 0;
    const int32_t start = clock_ms();
    for (int i = 0; i < count; ++i) {
        engine->set_fen(positions[i]);
        engine->reset_history();
        engine->limit_mode  = LIMIT_DEPTH;
        engine->depth_limit = depth;
        engine->think(0);
        printf("position %d: %" PRIu64 "\n", i + 1, engine->stats.nodes);
        total += engine->stats.nodes;
    }
    const int32_t ms =
        static_cast<int32_t>(static_cast<uint32_t>(clock_ms()) - static_cast<uint32_t>(start));
    const uint64_t nps = ms > 0 ? total * 1000 / static_cast<uint64_t>(ms) : 0;
    printf("bench nodes: %" PRIu64 "  time: %d ms  nps: %" PRIu64 "\n", total, ms, nps);
    return 0;
}
