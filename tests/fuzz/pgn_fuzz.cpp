// "book cpgn" and "book cline" on arbitrary source files: the first byte chooses the builder,
// the rest is the file. Whatever the text, the builder must leave the start position with a
// clean game record, and the book it builds must depend on the file alone.
#include <cstring>
#include <memory>

#include "engine/engine.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr const char* SOURCE    = "source.txt";
constexpr uint32_t BOOK_ENTRIES = 256;  // small, so that positions compete for slots
constexpr size_t TABLE_BYTES    = BOOK_ENTRIES * sizeof(BookEntry);

Engine* engine = nullptr;
std::unique_ptr<BookEntry[]> first_build[2];

void build(bool from_pgn) {
    if (from_pgn) {
        engine->build_from_pgn(SOURCE);
    } else {
        engine->build_from_lines(SOURCE);
    }
    FUZZ_CHECK(engine->check_position());
    FUZZ_CHECK(engine->game_ply == 0);
    char fen[128];
    engine->get_fen(fen);
    FUZZ_CHECK(std::strcmp(fen, START_FEN) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silence_stdout();
    fuzz::enter_scratch_dir();
    init_attack_tables();
    engine = new Engine;
    for (int side = 0; side < 2; ++side) {
        engine->book_tables[side].reset(new BookEntry[BOOK_ENTRIES]);
        first_build[side].reset(new BookEntry[BOOK_ENTRIES]);
    }
    engine->book_mask = BOOK_ENTRIES - 1;
    engine->new_game();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool from_pgn = (data[0] & 1) == 0;
    fuzz::write_file(SOURCE, data + 1, size - 1);

    build(from_pgn);
    for (int side = 0; side < 2; ++side) {
        std::memcpy(first_build[side].get(), engine->book_tables[side].get(), TABLE_BYTES);
    }
    // A second build after a game in progress must give the same book.
    Move move = engine->read_user_move("e4");
    FUZZ_CHECK(!is_empty_move(move));
    engine->play_move(move);
    build(from_pgn);
    for (int side = 0; side < 2; ++side) {
        FUZZ_CHECK(std::memcmp(first_build[side].get(), engine->book_tables[side].get(),
                               TABLE_BYTES) == 0);
    }
    return 0;
}
