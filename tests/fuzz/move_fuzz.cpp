// Move text (coordinates or SAN) on a few positions chosen by the first byte. The move
// parser must read any text safely; the typed move it yields must be a legal move of the
// position, play and take back cleanly, and be found again from its own SAN and coordinates.
#include <cstring>
#include <string>

#include "engine/engine.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Castling both ways, promotions with and without capture, en passant, check and a pinned
// piece: the positions where move text is hardest to read.
constexpr const char* POSITIONS[] = {
    START_FEN,
    "r3k2r/pppq1ppp/2n2n2/1B1pp1B1/1b1PP1b1/2N2N2/PPPQ1PPP/R3K2R w KQkq -",
    "r3k2r/pppq1ppp/2n2n2/1B1pp1B1/1b1PP1b1/2N2N2/PPPQ1PPP/R3K2R b KQkq -",
    "1n2k3/P1P5/8/3pP3/8/8/5p1p/4K1N1 w - d6",
    "1n2k3/P1P5/8/8/3pP3/8/5p1p/4K1N1 b - e3",
    "4k3/8/8/8/1b6/8/3N4/4K3 w - -",
    "4k3/8/8/3R1R2/8/8/N3N3/4K3 w - -",
    "7k/8/8/8/8/8/8/R3K2R w KQ -",
};
constexpr int POSITION_COUNT = static_cast<int>(sizeof POSITIONS / sizeof POSITIONS[0]);

Engine* engines[POSITION_COUNT] = {};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silence_stdout();
    init_attack_tables();
    for (int i = 0; i < POSITION_COUNT; ++i) {
        engines[i] = new Engine;
        engines[i]->set_fen(POSITIONS[i]);
        engines[i]->reset_history();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    Engine& e = *engines[data[0] % POSITION_COUNT];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    char before[128];
    e.get_fen(before);

    Move parsed;
    e.parse_move(text.c_str(), parsed);
    const Move move = e.read_user_move(text.c_str());
    if (is_empty_move(move)) {
        return 0;
    }
    FUZZ_CHECK(fuzz::in_legal_list(e, move));

    char san[32];
    char coordinates[8];
    e.move_to_san(move, san);
    Engine::move_to_text(move, coordinates);
    FUZZ_CHECK(same_move(e.read_user_move(san), move));
    FUZZ_CHECK(same_move(e.read_user_move(coordinates), move));

    e.play_move(move);
    FUZZ_CHECK(e.check_position());
    e.take_back();
    FUZZ_CHECK(e.check_position());
    char after[128];
    e.get_fen(after);
    FUZZ_CHECK(std::strcmp(before, after) == 0);
    return 0;
}
