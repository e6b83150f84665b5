// set_fen on arbitrary text. Whatever it reads, the position's incremental state must equal a
// fresh rebuild and print safely; a position the engine accepts for play must survive a FEN
// round trip and every legal move made and unmade.
#include <cstring>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

Engine* engine = nullptr;
Engine* reread = nullptr;

void check_moves(Engine& e) {
    char before[128];
    e.get_fen(before);
    Move list[MAX_MOVES];
    int count = 0;
    e.generate_legal_moves(list, count);
    FUZZ_CHECK(count >= 0 && count <= MAX_MOVES);
    for (int i = 0; i < count; ++i) {
        e.make_move(list[i]);
        FUZZ_CHECK(e.check_position());
        e.unmake_move(list[i]);
        char after[128];
        e.get_fen(after);
        FUZZ_CHECK(std::strcmp(before, after) == 0);
    }
    e.prepare_evaluation();
    e.evaluate(-10000, 10000);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silence_stdout();
    init_attack_tables();
    engine = new Engine;
    reread = new Engine;
    engine->allocate_pawn_hash();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Engine& e = *engine;
    e.set_fen(text.c_str());
    FUZZ_CHECK(e.check_position());
    e.display_board(stdout);
    char fen[128];
    e.get_fen(fen);
    FUZZ_CHECK(std::strlen(fen) < 100);

    e.drop_unplayable_rights();
    FUZZ_CHECK(e.check_position());
    if (e.position_problem() != nullptr) {
        return 0;
    }
    e.reset_history();
    e.get_fen(fen);
    reread->set_fen(fen);
    char again[128];
    reread->get_fen(again);
    FUZZ_CHECK(std::strcmp(fen, again) == 0);
    check_moves(e);
    return 0;
}
