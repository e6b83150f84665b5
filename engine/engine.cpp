// Start-up after construction, and setting up a new game.
#include "engine/engine.h"

void Engine::start_up() {
    initialise();
    new_game();
    if (!load_book(book_path)) {
        book_enabled = 0;
    }
    if (!init_tablebases()) {
        tb_enabled = 0;
    }
    printf("\n");
}

void Engine::start_bare() {
    init_attack_tables();
    init_recognizers();
    allocate_hash();
    allocate_pawn_hash();
    new_game();
}

void Engine::new_game() {
    set_fen(START_FEN);
    reset_history();
}
