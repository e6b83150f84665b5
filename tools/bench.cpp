// Search benchmark: the engine's bench (as "velkoran bench" runs it) by one fresh engine with
// default tables, or a fixed-depth search of the positions of an EPD file, for profiling.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "engine/engine.h"

namespace {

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
    const int depth = argc > 2 ? atoi(argv[2]) : BENCH_DEPTH;
    if (depth < 1 || depth > MAX_PLY) {
        printf("depth %s is not 1 to %d\n", argv[2], MAX_PLY);
        return 1;
    }
    static char positions[MAX_POSITIONS][LINE_SIZE];
    static const char* fens[MAX_POSITIONS];
    int count = 0;
    if (argc > 1) {
        FILE* file = fopen(argv[1], "r");
        if (file == nullptr) {
            printf("cannot open %s\n", argv[1]);
            return 1;
        }
        char line[1024];
        while (count < MAX_POSITIONS && fgets(line, sizeof line, file) != nullptr) {
            epd_position(line, positions[count], LINE_SIZE);
            if (positions[count][0] != '\0' && positions[count][0] != '#') {
                fens[count] = positions[count];
                ++count;
            }
        }
        fclose(file);
    }

    std::unique_ptr<Engine> engine(new (std::nothrow) Engine());
    if (!engine) {
        printf("out of memory\n");
        return 1;
    }
    engine->start_bare();
    engine->bench(depth, argc > 1 ? fens : nullptr, count);
    return 0;
}
