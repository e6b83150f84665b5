#include "tests/support/test_support.h"

namespace test {

std::unique_ptr<Engine> board_engine(const char* fen) {
    init_attack_tables();
    auto engine = std::make_unique<Engine>();
    engine->set_fen(fen);
    engine->reset_history();
    return engine;
}

}  // namespace test
