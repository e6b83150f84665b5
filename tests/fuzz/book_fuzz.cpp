// Book files through "book load", "book save" and "book merge". The input is two files: two
// bytes give the length of the first, the rest is the second. A refused file must leave the
// tables exactly as they were; a loaded one must come back unchanged through a save and a
// load; a merge must never read or write outside the tables.
#include <cstring>
#include <memory>

#include "engine/engine.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr const char* FIRST     = "first.dat";
constexpr const char* SECOND    = "second.dat";
constexpr const char* SAVED     = "saved.dat";
constexpr uint32_t BOOK_ENTRIES = 256;

Engine* engine = nullptr;
std::unique_ptr<BookEntry[]> snapshot[2];

bool in_use(const BookEntry& entry) {
    return entry.wins != 0 || entry.losses != 0 || entry.draws != 0;
}

bool same_entry(const BookEntry& a, const BookEntry& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void take_snapshot() {
    for (int side = 0; side < 2; ++side) {
        std::memcpy(snapshot[side].get(), engine->book_tables[side].get(),
                    (engine->book_mask + 1) * sizeof(BookEntry));
    }
}

bool unchanged() {
    for (int side = 0; side < 2; ++side) {
        if (std::memcmp(snapshot[side].get(), engine->book_tables[side].get(),
                        (engine->book_mask + 1) * sizeof(BookEntry)) != 0) {
            return false;
        }
    }
    return true;
}

// A save writes the records in use and drops the rest, which a load then finds cleared.
bool same_records_in_use() {
    for (int side = 0; side < 2; ++side) {
        for (uint32_t i = 0; i <= engine->book_mask; ++i) {
            const BookEntry& now = engine->book_tables[side][i];
            const BookEntry& was = snapshot[side][i];
            if (in_use(was) ? !same_entry(now, was) : in_use(now)) {
                return false;
            }
        }
    }
    return true;
}

// A recognisable record, so that a refused file that cleared the tables shows.
void mark_tables() {
    engine->clear_book();
    BookEntry& marker = engine->book_tables[1][5 & engine->book_mask];
    marker.key_low    = 5;
    marker.key_high   = 0xfeedbeef;
    marker.wins       = 3;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silence_stdout();
    fuzz::enter_scratch_dir();
    // Small tables, so that records share slots and every input is quick to check.
    engine = new Engine;
    for (auto& table : engine->book_tables) {
        table.reset(new BookEntry[BOOK_ENTRIES]);
    }
    engine->book_mask = BOOK_ENTRIES - 1;
    for (auto& table : snapshot) {
        table.reset(new BookEntry[engine->book_mask + 1]);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const size_t rest = size - 2;
    const size_t first =
        (static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8) % (rest + 1);
    fuzz::write_file(FIRST, data + 2, first);
    fuzz::write_file(SECOND, data + 2 + first, rest - first);

    // Load, then the same tables through a save and a load.
    mark_tables();
    take_snapshot();
    const bool first_loads = engine->load_book(FIRST);
    if (!first_loads) {
        FUZZ_CHECK(unchanged());
    } else {
        take_snapshot();
        engine->save_book(SAVED);
        FUZZ_CHECK(engine->load_book(SAVED));
        FUZZ_CHECK(same_records_in_use());
    }
    const bool second_loads = engine->load_book(SECOND);

    // Merge, which refuses before it changes anything when either file is unusable.
    mark_tables();
    take_snapshot();
    engine->merge_books(FIRST, SECOND);
    if (!first_loads || !second_loads) {
        FUZZ_CHECK(unchanged());
    }
    engine->merge_books(SECOND, FIRST);
    return 0;
}
