// Polyglot books: the input is the book file. An opened book is walked from the start position
// through up to twelve of its moves, each drawn by weight and probed, shown and chosen on the
// way: every move it gives must be legal, no probe may return more entries than asked, and a
// refused or damaged book must leave the engine with no book open.
#include <cstring>

#include "engine/engine.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr const char* BOOK = "book.bin";
constexpr int WALK_PLIES   = 12;

Engine* engine = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silence_stdout();
    fuzz::enter_scratch_dir();
    engine = new Engine;
    engine->start_bare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::write_file(BOOK, data, size);
    engine->new_game();
    seed_random(static_cast<uint32_t>(size));
    if (!engine->open_polyglot_book(BOOK)) {
        FUZZ_CHECK(engine->polyglot_file == nullptr);
        return 0;
    }
    FUZZ_CHECK(engine->polyglot_entries == size / POLYGLOT_ENTRY_BYTES);
    for (int ply = 0; ply < WALK_PLIES && engine->polyglot_file != nullptr; ++ply) {
        constexpr int ASKED = 8;
        PolyglotEntry found[ASKED];
        const int count = engine->probe_polyglot(found, ASKED);
        FUZZ_CHECK(count >= -1 && count <= ASKED);
        if (count < 0) {
            FUZZ_CHECK(engine->polyglot_file == nullptr);
            break;
        }
        for (int i = 0; i < count; ++i) {
            const Move move = engine->polyglot_move(found[i].move);
            FUZZ_CHECK(is_empty_move(move) || fuzz::in_legal_list(*engine, move));
        }
        engine->show_polyglot_moves();
        PlyRecord& root = engine->ply_records[0];
        root.move_count = 0;
        engine->generate_legal_moves(root.moves, root.move_count);
        engine->polyglot_best = static_cast<int16_t>(ply & 1);
        const Move move       = engine->choose_polyglot_move();
        if (is_empty_move(move)) {
            break;
        }
        FUZZ_CHECK(fuzz::in_legal_list(*engine, move));
        engine->play_move(move);
    }
    engine->open_polyglot_book("");
    return 0;
}
