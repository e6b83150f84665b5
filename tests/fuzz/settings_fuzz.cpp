// The settings file "velkoran.ini" with arbitrary contents. Every value must land in its
// documented range and every path stay a terminated string; the real reader, table sizing
// included, must agree with its lines applied one by one.
#include <cstring>
#include <new>

#include "engine/engine.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Two engines rebuilt in place for every input: fresh allocations of this size would cost
// more than the reading itself under the address sanitizer.
alignas(Engine) unsigned char storage[2][sizeof(Engine)];
Engine* engines[2] = {};

Engine& fresh_engine(int i) {
    if (engines[i] != nullptr) {
        engines[i]->~Engine();
    }
    engines[i] = new (storage[i]) Engine;
    return *engines[i];
}

// A larger book budget is skipped for the real reader: the tables are allocated and cleared,
// which at megabytes costs more than the rest of the input, and at gigabytes tests the machine.
constexpr int LARGEST_BOOK_MB = 1;

bool terminated(const char* field) {
    return std::memchr(field, '\0', LINE_SIZE) != nullptr;
}

void check_ranges(const Engine& e) {
    FUZZ_CHECK(e.hash_table.size_mb >= 1 && e.hash_table.size_mb <= 4095);
    FUZZ_CHECK(e.pawn_hash.size_mb >= 1 && e.pawn_hash.size_mb <= 4095);
    FUZZ_CHECK(e.book_cache_mb >= 1 && e.book_cache_mb <= 8191);
    FUZZ_CHECK(e.resign_value <= 0 && e.resign_value >= -100000 && e.resign_value % 100 == 0);
    FUZZ_CHECK(e.book_enabled == 0 || e.book_enabled == 1);
    FUZZ_CHECK(e.tb_enabled == 0 || e.tb_enabled == 1);
    FUZZ_CHECK(terminated(e.book_path) && terminated(e.tb_path));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silence_stdout();
    fuzz::enter_scratch_dir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::write_file("velkoran.ini", data, size);

    // The lines as the reader cuts them, without its allocation at the end.
    // A new Engine holds the same defaults as the reader starts from.
    Engine& by_lines = fresh_engine(0);
    FILE* file       = std::fopen("velkoran.ini", "r");
    FUZZ_CHECK(file != nullptr);
    char line[LINE_SIZE];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        by_lines.apply_setting_line(line);
    }
    std::fclose(file);
    check_ranges(by_lines);
    if (by_lines.book_cache_mb > LARGEST_BOOK_MB) {
        return 0;
    }

    Engine& real = fresh_engine(1);
    real.read_settings();
    check_ranges(real);
    FUZZ_CHECK(real.hash_table.size_mb == by_lines.hash_table.size_mb);
    FUZZ_CHECK(real.pawn_hash.size_mb == by_lines.pawn_hash.size_mb);
    FUZZ_CHECK(real.book_cache_mb == by_lines.book_cache_mb);
    FUZZ_CHECK(real.resign_value == by_lines.resign_value);
    FUZZ_CHECK(real.egtb_cache_mb == by_lines.egtb_cache_mb);
    FUZZ_CHECK(std::strcmp(real.book_path, by_lines.book_path) == 0);
    FUZZ_CHECK(std::strcmp(real.tb_path, by_lines.tb_path) == 0);
    FUZZ_CHECK(real.book_tables[0] != nullptr && real.book_tables[1] != nullptr);
    FUZZ_CHECK(((real.book_mask + 1) & real.book_mask) == 0);
    return 0;
}
