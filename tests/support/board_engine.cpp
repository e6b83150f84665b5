/*
 * Builds engines on the heap for tests in growing stages, and looks up moves by their text. The
 * two board builders first fill the attack tables, then set a position and reset the history. The
 * searching builder starts from such a board engine and adds the hash tables, the recognizers and
 * a depth limit.
 */
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace test {

std::unique_ptr<Engine> board_engine(const char* fen) {
    init_attack_tables();
    auto engine = std::make_unique<Engine>();
    engine->set_fen(fen);
    engine->reset_history();
    return engine;
}

std::unique_ptr<Engine> chess960_engine(const char* fen) {
    init_attack_tables();
    auto engine      = std::make_unique<Engine>();
    // The flag goes in before set_fen, so that the castling field is read under Chess960 rules.
    engine->chess960 = 1;
    engine->set_fen(fen);
    engine->reset_history();
    return engine;
}

std::unique_ptr<Engine> searching_engine(const char* fen, int depth) {
    auto engine = board_engine(fen);
    // Holds back whatever the two allocations print; text() below ends the capture and drops the
    // result.
    StdoutCapture quiet;
    engine->allocate_hash();
    engine->allocate_pawn_hash();
    quiet.text();
    engine->init_recognizers();
    engine->limit_mode  = LIMIT_DEPTH;
    engine->depth_limit = depth;
    return engine;
}

Move find_move(Engine& engine, const char* text) {
    Move list[MAX_MOVES];
    int count = 0;
    // Both generators share list and count, so the loop below sees captures and quiet moves in one
    // run.
    engine.generate_captures(list, count);
    engine.generate_noncaptures(list, count);
    for (int i = 0; i < count; ++i) {
        char buf[8];
        Engine::move_to_text(list[i], buf);
        if (std::strcmp(buf, text) == 0) {
            return list[i];
        }
    }
    // ADD_FAILURE is not fatal: the test is marked failed but runs on, so the caller still
    // receives an empty move.
    ADD_FAILURE() << "no move " << text;
    return Move{};
}

// The header's extern declaration gives this const array external linkage; without it the name
// would be local to this file.
const char START_DIAGRAM[] = "\n"
                             "       +---+---+---+---+---+---+---+---+\n"
                             "    8  | *R| *N| *B| *Q| *K| *B| *N| *R|\n"
                             "       +---+---+---+---+---+---+---+---+\n"
                             "    7  | *P| *P| *P| *P| *P| *P| *P| *P|\n"
                             "       +---+---+---+---+---+---+---+---+\n"
                             "    6  |   |   |   |   |   |   |   |   |\n"
                             "       +---+---+---+---+---+---+---+---+\n"
                             "    5  |   |   |   |   |   |   |   |   |\n"
                             "       +---+---+---+---+---+---+---+---+\n"
                             "    4  |   |   |   |   |   |   |   |   |\n"
                             "       +---+---+---+---+---+---+---+---+\n"
                             "    3  |   |   |   |   |   |   |   |   |\n"
                             "       +---+---+---+---+---+---+---+---+\n"
                             "    2  | P | P | P | P | P | P | P | P |\n"
                             "       +---+---+---+---+---+---+---+---+\n"
                             "    1  | R | N | B | Q | K | B | N | R |\n"
                             "       +---+---+---+---+---+---+---+---+\n"
                             "         a   b   c   d   e   f   g   h\n"
                             "\n";

}  // namespace test
